/*
 * Stands in for a list or combo box by passing the reset and add messages it receives to the
 * recorder's rows. On Windows a message-only window does this, and its procedure finds the
 * recorder through the window's user data. Elsewhere a ZnListSink carries the recorder's address
 * and a callback. Both keep that address, so the recorder must outlive any use of its window.
 */
#include "support/list_recorder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "vadevudez.h"
#endif

namespace vvtest {

#ifdef _WIN32

namespace {

LRESULT CALLBACK recordProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<ListRecorder*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    switch (msg) {
    case CB_RESETCONTENT:
    case CB_ADDSTRING:
    case LB_RESETCONTENT:
    case LB_ADDSTRING:
        if (self) self->record(msg, reinterpret_cast<const char*>(lp));
        return 0;
    default:
        return DefWindowProcA(w, msg, wp, lp);
    }
}

const char* listClass() {
    static const char* name = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &recordProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "VVTEST_LIST";
        RegisterClassA(&wc);
        return "VVTEST_LIST";
    }();
    return name;
}

}  // namespace

ListRecorder::ListRecorder() {
    HWND w = CreateWindowExA(0, listClass(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    // CreateWindowExA already sends messages before this pointer is set, so recordProc has to
    // allow for a null self.
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_ = w;
}

ListRecorder::~ListRecorder() { DestroyWindow(static_cast<HWND>(window_)); }

#else

namespace {
void sinkMessage(void* ctx, unsigned msg, const char* text) {
    static_cast<ListRecorder*>(ctx)->record(msg, text);
}
}  // namespace

ListRecorder::ListRecorder() { window_ = new ZnListSink{this, &sinkMessage}; }

ListRecorder::~ListRecorder() { delete static_cast<ZnListSink*>(window_); }

#endif

}  // namespace vvtest
