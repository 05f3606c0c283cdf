// The few Xlib calls that the debug monitor makes, reached through a table
// filled at run time.
//
// The library is not linked against libX11: a machine without X must load
// it all the same.  The types below repeat Xlib's own declarations (only the
// members we touch, in Xlib's order and with Xlib's types, so the layouts
// match on every ABI that Xlib supports); the X protocol and this part of
// the Xlib ABI have not changed in decades.
#pragma once

namespace vv::plat::x11 {

using XID = unsigned long;
using Window = XID;
using Drawable = XID;
using Pixmap = XID;
using Font = XID;
using Atom = unsigned long;
using Bool = int;
using Status = int;

struct Display;         // opaque
struct GCRecord;        // opaque
using GC = GCRecord*;

// XFontStruct: only its leading members are read.
struct FontStruct {
    void* extData;
    Font fid;
};

struct CharStruct {
    short lbearing, rbearing, width, ascent, descent;
    unsigned short attributes;
};

struct AnyEvent {
    int type;
    unsigned long serial;
    Bool sendEvent;
    Display* display;
    Window window;
};

struct ClientMessageEvent {
    int type;
    unsigned long serial;
    Bool sendEvent;
    Display* display;
    Window window;
    Atom messageType;
    int format;
    union {
        char b[20];
        short s[10];
        long l[5];
    } data;
};

struct DestroyWindowEvent {
    int type;
    unsigned long serial;
    Bool sendEvent;
    Display* display;
    Window event;
    Window window;
};

// XEvent: Xlib pads the union to 24 longs.
union Event {
    int type;
    AnyEvent any;
    ClientMessageEvent client;
    DestroyWindowEvent destroy;
    long pad[24];
};

struct ErrorEvent {
    int type;
    Display* display;
    XID resourceId;
    unsigned long serial;
    unsigned char errorCode, requestCode, minorCode;
};

struct SizeHints {
    long flags;
    int x, y, width, height;
    int minWidth, minHeight, maxWidth, maxHeight;
    int widthInc, heightInc;
    struct { int x, y; } minAspect, maxAspect;
    int baseWidth, baseHeight, winGravity;
};

struct ClassHint {
    char* resName;
    char* resClass;
};

using ErrorHandler = int (*)(Display*, ErrorEvent*);
using IoErrorHandler = int (*)(Display*);
using IoErrorExitHandler = void (*)(Display*, void*);

// Event types, masks and flags of X.h and Xutil.h.
inline constexpr int kDestroyNotify = 17;
inline constexpr int kClientMessage = 33;
inline constexpr long kStructureNotifyMask = 1L << 17;
inline constexpr long kNoEventMask = 0;
inline constexpr long kUSPosition = 1L << 0;
inline constexpr long kPPosition = 1L << 2;
inline constexpr long kPSize = 1L << 3;
inline constexpr long kPMinSize = 1L << 4;
inline constexpr long kPMaxSize = 1L << 5;
inline constexpr Atom kAtomAtom = 4;   // XA_ATOM
inline constexpr int kPropModeReplace = 0;

struct Xlib {
    Display* (*OpenDisplay)(const char*);
    int (*CloseDisplay)(Display*);
    int (*DefaultScreen)(Display*);
    Window (*RootWindow)(Display*, int);
    int (*DefaultDepth)(Display*, int);
    unsigned long (*BlackPixel)(Display*, int);
    unsigned long (*WhitePixel)(Display*, int);
    Window (*CreateSimpleWindow)(Display*, Window, int, int, unsigned, unsigned, unsigned,
                                 unsigned long, unsigned long);
    int (*DestroyWindow)(Display*, Window);
    int (*StoreName)(Display*, Window, const char*);
    int (*SetClassHint)(Display*, Window, ClassHint*);
    void (*SetWMNormalHints)(Display*, Window, SizeHints*);
    Status (*SetWMProtocols)(Display*, Window, Atom*, int);
    Atom (*InternAtom)(Display*, const char*, Bool);
    int (*ChangeProperty)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    int (*SelectInput)(Display*, Window, long);
    int (*MapWindow)(Display*, Window);
    Pixmap (*CreatePixmap)(Display*, Drawable, unsigned, unsigned, unsigned);
    int (*FreePixmap)(Display*, Pixmap);
    int (*SetWindowBackgroundPixmap)(Display*, Window, Pixmap);
    int (*ClearWindow)(Display*, Window);
    GC (*CreateGC)(Display*, Drawable, unsigned long, void*);
    int (*FreeGC)(Display*, GC);
    int (*SetForeground)(Display*, GC, unsigned long);
    int (*SetFont)(Display*, GC, Font);
    FontStruct* (*LoadQueryFont)(Display*, const char*);
    int (*FreeFont)(Display*, FontStruct*);
    int (*TextWidth)(FontStruct*, const char*, int);
    int (*TextExtents)(FontStruct*, const char*, int, int*, int*, int*, CharStruct*);
    int (*FillRectangle)(Display*, Drawable, GC, int, int, unsigned, unsigned);
    int (*DrawString)(Display*, Drawable, GC, int, int, const char*, int);
    int (*Flush)(Display*);
    int (*Sync)(Display*, Bool);
    int (*Pending)(Display*);
    int (*NextEvent)(Display*, Event*);
    Status (*SendEvent)(Display*, Window, Bool, long, Event*);
    ErrorHandler (*SetErrorHandler)(ErrorHandler);
    IoErrorHandler (*SetIOErrorHandler)(IoErrorHandler);
    // libX11 1.7 and later; null before.  Without it a lost X server ends
    // the process whatever the handlers do, as Xlib always did.
    void (*SetIOErrorExitHandler)(Display*, IoErrorExitHandler, void*);
};

// Loads `soname` and fills the table; false (and nothing kept loaded) when
// the library or any required call is missing.
bool loadXlib(const char* soname, Xlib* out);

// The process's libX11, loaded on first use and kept; null without it.
const Xlib* xlib();

}  // namespace vv::plat::x11
