// The debug monitor window: a small tool window in the top left corner of
// the screen that paints the engine's six counter lines.
//
// The engine runs no message loop, so a repaint request paints at once
// (InvalidateRect, then UpdateWindow sends WM_PAINT straight to the window)
// when it comes from the thread that owns the window; from any other thread
// it only invalidates, because a synchronous paint would wait for the owner
// to take messages while the caller may hold the engine lock it waits for.
#include "platform/platform.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/module.h"

namespace vv::plat {
namespace {

const char kClassName[] = "ZNDEBWND";
const char kTitle[] = "Vedaz - Debug monitor";
bool gClassRegistered = false;
bool gHeadless = false;

const MonitorSource* sourceOf(HWND w) {
    return reinterpret_cast<const MonitorSource*>(GetWindowLongPtrA(w, GWLP_USERDATA));
}

void paintLines(HWND w, HDC dc) {
    const MonitorSource* src = sourceOf(w);
    if (!src || !src->formatLines) return;
    char lines[6][64];
    std::memset(lines, 0, sizeof lines);
    src->formatLines(lines);
    int v = HIWORD(GetDialogBaseUnits());
    int oldMode = SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    for (int i = 0; i < 6; ++i)
        TextOutA(dc, v / 4, v / 4 + i * v, lines[i], static_cast<int>(std::strlen(lines[i])));
    SelectObject(dc, oldFont);
    SetBkMode(dc, oldMode);
}

LRESULT CALLBACK monitorProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
        SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        break;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        paintLines(w, dc);
        EndPaint(w, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        // Lets the window be drawn into another device context (PrintWindow).
        paintLines(w, reinterpret_cast<HDC>(wp));
        return 0;
    case WM_NCACTIVATE:
        // The caption always looks active.
        return DefWindowProcA(w, msg, TRUE, lp);
    case WM_DESTROY: {
        // Destroyed without the engine asking (monitorDestroy forgets the
        // source first): the engine stops counting.
        const MonitorSource* src = sourceOf(w);
        SetWindowLongPtrA(w, GWLP_USERDATA, 0);
        if (src && src->onClosed) src->onClosed();
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

bool registerClass() {
    if (gClassRegistered) return true;
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &monitorProc;
    wc.hInstance = thisModule();
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    gClassRegistered = true;
    return true;
}

bool ownedByCaller(HWND w) { return GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId(); }

}  // namespace

// The headless window is the same window, never shown: it does everything
// but appear on a screen.
void setMonitorHeadless(bool on) { gHeadless = on; }

void* monitorCreate(const MonitorSource* src) {
    if (!src || !src->formatLines || !registerClass()) return nullptr;
    LONG units = GetDialogBaseUnits();
    int h = LOWORD(units);
    int v = HIWORD(units);
    int width = 25 * h + 2 * GetSystemMetrics(SM_CXBORDER);
    int height = GetSystemMetrics(SM_CYSMCAPTION) + 8 * v + 2 * GetSystemMetrics(SM_CYBORDER);
    // WS_SYSMENU gives the close box through which the user ends counting.
    DWORD style = WS_CAPTION | WS_SYSMENU | (gHeadless ? 0 : WS_VISIBLE);
    HWND w = CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, kTitle, style, 5, 50, width, height,
                             nullptr, nullptr, thisModule(), const_cast<MonitorSource*>(src));
    if (!w) return nullptr;
    if (!gHeadless) ShowWindow(w, SW_SHOWNORMAL);
    return w;
}

void monitorRepaint(void* window) {
    HWND w = static_cast<HWND>(window);
    if (!w) return;
    InvalidateRect(w, nullptr, TRUE);
    if (ownedByCaller(w)) UpdateWindow(w);
}

void monitorDestroy(void* window) {
    HWND w = static_cast<HWND>(window);
    if (!w || !IsWindow(w)) return;
    SetWindowLongPtrA(w, GWLP_USERDATA, 0);  // the engine knows it is going
    if (ownedByCaller(w)) {
        DestroyWindow(w);
    } else {
        // Only the owner may destroy it; ask the owner to close it.
        DWORD_PTR ignored;
        SendMessageTimeoutA(w, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored);
    }
}

}  // namespace vv::plat
