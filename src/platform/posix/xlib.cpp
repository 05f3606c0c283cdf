// Loading libX11 at run time for the debug monitor.
#include "platform/posix/xlib.h"

#include <dlfcn.h>

#include <type_traits>

namespace vv::plat::x11 {

// Opens an X library with dlopen and looks up by name each function the table declares, so nothing
// here needs libX11 at link time. A required name that is absent turns the whole load into a
// failure, while an optional one just leaves its entry null. xlib() runs this once for the process
// and hands out the shared table, or null.
bool loadXlib(const char* soname, Xlib* out) {
    // RTLD_NOW resolves the library's own undefined functions here, so a broken dependency fails
    // this call instead of a later Xlib call.
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    bool complete = true;
    auto bind = [&](auto& fn, const char* name, bool required = true) {
        // The cast takes its type from the table's field, so nothing checks that the field's
        // signature matches the real function.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        if (!fn && required) complete = false;
    };
    bind(out->OpenDisplay, "XOpenDisplay");
    bind(out->CloseDisplay, "XCloseDisplay");
    bind(out->DefaultScreen, "XDefaultScreen");
    bind(out->RootWindow, "XRootWindow");
    bind(out->DefaultDepth, "XDefaultDepth");
    bind(out->BlackPixel, "XBlackPixel");
    bind(out->WhitePixel, "XWhitePixel");
    bind(out->CreateSimpleWindow, "XCreateSimpleWindow");
    bind(out->DestroyWindow, "XDestroyWindow");
    bind(out->StoreName, "XStoreName");
    bind(out->SetClassHint, "XSetClassHint");
    bind(out->SetWMNormalHints, "XSetWMNormalHints");
    bind(out->SetWMProtocols, "XSetWMProtocols");
    bind(out->InternAtom, "XInternAtom");
    bind(out->ChangeProperty, "XChangeProperty");
    bind(out->SelectInput, "XSelectInput");
    bind(out->MapWindow, "XMapWindow");
    bind(out->CreatePixmap, "XCreatePixmap");
    bind(out->FreePixmap, "XFreePixmap");
    bind(out->SetWindowBackgroundPixmap, "XSetWindowBackgroundPixmap");
    bind(out->ClearWindow, "XClearWindow");
    bind(out->CreateGC, "XCreateGC");
    bind(out->FreeGC, "XFreeGC");
    bind(out->SetForeground, "XSetForeground");
    bind(out->SetFont, "XSetFont");
    bind(out->LoadQueryFont, "XLoadQueryFont");
    bind(out->FreeFont, "XFreeFont");
    bind(out->TextWidth, "XTextWidth");
    bind(out->TextExtents, "XTextExtents");
    bind(out->FillRectangle, "XFillRectangle");
    bind(out->DrawString, "XDrawString");
    bind(out->Flush, "XFlush");
    bind(out->Sync, "XSync");
    bind(out->Pending, "XPending");
    bind(out->NextEvent, "XNextEvent");
    bind(out->SendEvent, "XSendEvent");
    bind(out->SetErrorHandler, "XSetErrorHandler");
    bind(out->SetIOErrorHandler, "XSetIOErrorHandler");
    // Callers must test this entry for null before using it, even after a successful load.
    bind(out->SetIOErrorExitHandler, "XSetIOErrorExitHandler", false);
    if (!complete) {
        // Entries already bound point into the library being released, so the table must not be
        // used after a false return.
        dlclose(lib);
        return false;
    }
    // Kept loaded for the life of the process: displays opened through it
    // may outlive any one caller.
    return true;
}

const Xlib* xlib() {
    static Xlib table;
    // A static initializer runs once, even with several threads calling, so a failed load is
    // remembered and not tried again.
    static const bool loaded = loadXlib("libX11.so.6", &table);
    return loaded ? &table : nullptr;
}

}  // namespace vv::plat::x11
