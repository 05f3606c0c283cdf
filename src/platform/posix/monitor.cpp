// The debug monitor on POSIX: a small X11 window with the engine's six
// counter lines.
//
// libX11 is loaded when a monitor opens (see xlib.h): without it, or without
// a display, there is simply no monitor and the engine counts nothing.
//
// The engine runs no event loop, so everything happens inside the engine's
// own calls.  Each repaint request first looks at the events that have
// arrived (never waiting for one) and then draws at once.  The lines are
// drawn into a pixmap that is also the window's background: the X server
// then repaints uncovered parts of the window by itself, without an Expose
// round to us, and the window stays readable while the application is busy
// elsewhere.  The close button, a window destroyed from outside and a lost
// X server all end the monitor the same way: the window goes and the engine
// is told, so that counting stops.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/xlib.h"

namespace vv::plat {
namespace {

using namespace x11;

constexpr char kTitle[] = "Vedaz - Debug monitor";
constexpr char kClassName[] = "ZNDEBWND";
constexpr int kLeft = 5, kTop = 50;
constexpr int kLines = 6;
// Width kept beyond the widest line at opening, so that growing counts fit.
constexpr char kCountRoom[] = "000000";

struct Monitor {
    const MonitorSource* src;
    char lines[kLines][64];
    const Xlib* x;          // null: the headless window
    Display* dpy;
    Window win;
    Pixmap pixmap;
    GC gc;
    FontStruct* font;
    Atom protocols, deleteWindow;
    unsigned long ink, paper;
    int width, height, margin, lineHeight, ascent;
    bool lost;              // the connection to the X server broke
    Monitor* next;          // the open windows, for the error handlers
};

bool gHeadless = false;
Monitor* gOpen = nullptr;
ErrorHandler gOuterError = nullptr;
IoErrorHandler gOuterIoError = nullptr;

bool ours(Display* dpy) {
    for (Monitor* m = gOpen; m; m = m->next)
        if (m->dpy == dpy) return true;
    return false;
}

// Xlib's error handlers are one per process, and its default ones end the
// application.  A failure on our own connection must not do that: a
// request on a window that another client destroyed a moment ago is
// harmless, and a lost server only ends the monitor.  Failures on the
// application's own connections go to the handlers that were there before.
int onXError(Display* dpy, ErrorEvent* ev) {
    if (ours(dpy)) return 0;
    return gOuterError ? gOuterError(dpy, ev) : 0;
}

// Returning from here lets Xlib go on to the connection's exit handler
// below instead of ending the process.
int onXIoError(Display* dpy) {
    if (ours(dpy)) return 0;
    return gOuterIoError ? gOuterIoError(dpy) : 0;
}

void onConnectionLost(Display*, void* monitor) { static_cast<Monitor*>(monitor)->lost = true; }

void enlist(Monitor* m) {
    const Xlib& x = *m->x;
    if (!gOpen) {
        gOuterError = x.SetErrorHandler(&onXError);
        // Without an exit handler, Xlib exits after any I/O error handler.
        if (x.SetIOErrorExitHandler) gOuterIoError = x.SetIOErrorHandler(&onXIoError);
    }
    if (x.SetIOErrorExitHandler) x.SetIOErrorExitHandler(m->dpy, &onConnectionLost, m);
    m->next = gOpen;
    gOpen = m;
}

void delist(Monitor* m) {
    for (Monitor** p = &gOpen; *p; p = &(*p)->next)
        if (*p == m) {
            *p = m->next;
            break;
        }
    if (gOpen) return;
    // Hand the handlers back, unless someone installed others meanwhile.
    const Xlib& x = *m->x;
    ErrorHandler error = x.SetErrorHandler(gOuterError);
    if (error != &onXError) x.SetErrorHandler(error);
    if (x.SetIOErrorExitHandler) {
        IoErrorHandler io = x.SetIOErrorHandler(gOuterIoError);
        if (io != &onXIoError) x.SetIOErrorHandler(io);
    }
    gOuterError = nullptr;
    gOuterIoError = nullptr;
}

void draw(Monitor* m) {
    m->src->formatLines(m->lines);
    if (!m->x) return;
    const Xlib& x = *m->x;
    x.SetForeground(m->dpy, m->gc, m->paper);
    x.FillRectangle(m->dpy, m->pixmap, m->gc, 0, 0, m->width, m->height);
    x.SetForeground(m->dpy, m->gc, m->ink);
    for (int i = 0; i < kLines; ++i) {
        m->lines[i][63] = 0;
        x.DrawString(m->dpy, m->pixmap, m->gc, m->margin,
                     m->margin + i * m->lineHeight + m->ascent, m->lines[i],
                     static_cast<int>(std::strlen(m->lines[i])));
    }
    // Setting the background again is what makes the server use the new
    // contents; drawing into a pixmap already set has no defined effect.
    x.SetWindowBackgroundPixmap(m->dpy, m->win, m->pixmap);
    x.ClearWindow(m->dpy, m->win);
    x.Flush(m->dpy);
}

// Reads the events that have arrived.  False when the window is to end.
bool stillWanted(Monitor* m) {
    const Xlib& x = *m->x;
    bool wanted = true;
    Event ev;
    while (!m->lost && x.Pending(m->dpy) > 0) {
        x.NextEvent(m->dpy, &ev);
        if (ev.type == kClientMessage && ev.client.window == m->win &&
            ev.client.messageType == m->protocols &&
            static_cast<Atom>(ev.client.data.l[0]) == m->deleteWindow) {
            wanted = false;
        } else if (ev.type == kDestroyNotify && ev.destroy.window == m->win) {
            m->win = 0;
            wanted = false;
        }
    }
    return wanted && !m->lost;
}

// Also right for a lost connection: Xlib then drops the requests and only
// frees its side.
void release(Monitor* m) {
    if (m->x) {
        const Xlib& x = *m->x;
        if (m->gc) x.FreeGC(m->dpy, m->gc);
        if (m->pixmap) x.FreePixmap(m->dpy, m->pixmap);
        if (m->win) x.DestroyWindow(m->dpy, m->win);
        if (m->font) x.FreeFont(m->dpy, m->font);
        x.CloseDisplay(m->dpy);
        delist(m);
    }
    delete m;
}

void setWindowManagerHints(Monitor* m) {
    const Xlib& x = *m->x;
    x.StoreName(m->dpy, m->win, kTitle);
    char name[] = "vedaz", cls[sizeof kClassName];
    std::memcpy(cls, kClassName, sizeof cls);
    ClassHint hint = {name, cls};
    x.SetClassHint(m->dpy, m->win, &hint);

    // At (5, 50) and of a fixed size: the pixmap covers exactly this.
    SizeHints size{};
    size.flags = kUSPosition | kPPosition | kPSize | kPMinSize | kPMaxSize;
    size.x = kLeft;
    size.y = kTop;
    size.width = size.minWidth = size.maxWidth = m->width;
    size.height = size.minHeight = size.maxHeight = m->height;
    x.SetWMNormalHints(m->dpy, m->win, &size);

    m->protocols = x.InternAtom(m->dpy, "WM_PROTOCOLS", 0);
    m->deleteWindow = x.InternAtom(m->dpy, "WM_DELETE_WINDOW", 0);
    x.SetWMProtocols(m->dpy, m->win, &m->deleteWindow, 1);

    // A tool window, kept out of the task bar.
    long type = static_cast<long>(x.InternAtom(m->dpy, "_NET_WM_WINDOW_TYPE_UTILITY", 0));
    x.ChangeProperty(m->dpy, m->win, x.InternAtom(m->dpy, "_NET_WM_WINDOW_TYPE", 0), kAtomAtom,
                     32, kPropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    long state = static_cast<long>(x.InternAtom(m->dpy, "_NET_WM_STATE_SKIP_TASKBAR", 0));
    x.ChangeProperty(m->dpy, m->win, x.InternAtom(m->dpy, "_NET_WM_STATE", 0), kAtomAtom, 32,
                     kPropModeReplace, reinterpret_cast<unsigned char*>(&state), 1);
}

// Sizes the window for six lines in the font and opens it.
bool openWindow(Monitor* m) {
    const Xlib& x = *m->x;
    int screen = x.DefaultScreen(m->dpy);
    // "fixed" is built into every X server.
    m->font = x.LoadQueryFont(m->dpy, "fixed");
    if (!m->font) return false;
    int direction = 0, ascent = 0, descent = 0;
    CharStruct overall{};
    x.TextExtents(m->font, "0", 1, &direction, &ascent, &descent, &overall);
    m->ascent = ascent;
    m->lineHeight = ascent + descent;
    m->margin = m->lineHeight / 4;

    m->src->formatLines(m->lines);
    int widest = 0;
    for (auto& line : m->lines) {
        line[63] = 0;
        int w = x.TextWidth(m->font, line, static_cast<int>(std::strlen(line)));
        if (w > widest) widest = w;
    }
    m->width = 2 * m->margin + widest + x.TextWidth(m->font, kCountRoom, sizeof kCountRoom - 1);
    m->height = 2 * m->margin + kLines * m->lineHeight;
    m->ink = x.BlackPixel(m->dpy, screen);
    m->paper = x.WhitePixel(m->dpy, screen);

    m->win = x.CreateSimpleWindow(m->dpy, x.RootWindow(m->dpy, screen), kLeft, kTop,
                                  static_cast<unsigned>(m->width), static_cast<unsigned>(m->height),
                                  0, m->ink, m->paper);
    if (!m->win) return false;
    setWindowManagerHints(m);
    x.SelectInput(m->dpy, m->win, kStructureNotifyMask);
    m->pixmap = x.CreatePixmap(m->dpy, m->win, static_cast<unsigned>(m->width),
                               static_cast<unsigned>(m->height),
                               static_cast<unsigned>(x.DefaultDepth(m->dpy, screen)));
    m->gc = x.CreateGC(m->dpy, m->pixmap, 0, nullptr);
    if (!m->pixmap || !m->gc) return false;
    x.SetFont(m->dpy, m->gc, m->font->fid);
    draw(m);
    x.MapWindow(m->dpy, m->win);
    x.Flush(m->dpy);
    return !m->lost;
}

}  // namespace

void setMonitorHeadless(bool on) { gHeadless = on; }

void* monitorCreate(const MonitorSource* src) {
    if (!src || !src->formatLines) return nullptr;
    if (gHeadless) {
        auto* m = new Monitor{};
        m->src = src;
        draw(m);
        return m;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    const Xlib* x = xlib();
    if (!x) return nullptr;
    Display* dpy = x->OpenDisplay(display);
    if (!dpy) return nullptr;

    auto* m = new Monitor{};
    m->src = src;
    m->x = x;
    m->dpy = dpy;
    enlist(m);
    if (!openWindow(m)) {
        release(m);
        return nullptr;
    }
    return m;
}

void monitorRepaint(void* window) {
    auto* m = static_cast<Monitor*>(window);
    if (!m) return;
    if (!m->x) {
        draw(m);
        return;
    }
    if (stillWanted(m)) {
        draw(m);
        if (!m->lost) return;
    }
    // Closed by the user, destroyed from outside or the server lost.
    const MonitorSource* src = m->src;
    release(m);
    if (src->onClosed) src->onClosed();
}

void monitorDestroy(void* window) {
    if (window) release(static_cast<Monitor*>(window));
}

}  // namespace vv::plat
