// What only the Win32 backend does: the debug monitor window, the DLL's
// attach and detach with "VEDAZ.INI" beside it, thread references.  These
// tests look at windows and threads through the Win32 API itself.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/ddz_bytes.h"
#include "platform/platform.h"
#include "support/testkit.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// ---------------------------------------------------------------- painting

// The pixels of a white client area of w x h after `draw` painted into it.
template <typename Draw>
std::vector<std::uint32_t> pixels(int w, int h, Draw draw) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // The negative height makes the bitmap top-down, so element 0 of the result is the top left
    // pixel. At 32 bits a pixel the rows need no padding, and w * h words cover the image exactly.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all{0, 0, w, h};
    // A new bitmap is not white by itself. Without this fill, the background would count as ink
    // and the text would be drawn on black.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    draw(dc);
    // GDI may batch drawing calls. The pixels are read straight from memory below, so the batch
    // has to be finished first.
    GdiFlush();
    // The memory behind bits belongs to the bitmap and goes with it, so the pixels are copied out
    // before DeleteObject.
    std::vector<std::uint32_t> out(static_cast<const std::uint32_t*>(bits),
                                   static_cast<const std::uint32_t*>(bits) + w * h);
    // A bitmap cannot be deleted properly while it is selected into a device context, so the old
    // one goes back in first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return out;
}

// Counts the pixels that are not white. The top byte carries no colour and is masked off:
// 0x00FFFFFF and 0xFFFFFFFF are both white, 0x00000000 is ink.
std::size_t inkOf(const std::vector<std::uint32_t>& px) {
    std::size_t n = 0;
    for (auto p : px) n += (p & 0xFFFFFF) != 0xFFFFFF;
    return n;
}

// What the monitor window draws into its client area.
std::vector<std::uint32_t> monitorPixels(HWND w) {
    RECT rc;
    GetClientRect(w, &rc);
    return pixels(rc.right, rc.bottom, [&](HDC dc) {
        // The window draws into our device context instead of the screen, so the result does not
        // depend on the window being visible or uncovered. The message is sent, not posted, so the
        // drawing is done when the call returns.
        SendMessageA(w, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    });
}

// The six lines as the monitor should draw them: ANSI variable font, on a
// transparent background, from (v/4, v/4) one dialog unit height v apart.
std::vector<std::uint32_t> expectedPixels(HWND w, const std::vector<std::string>& lines) {
    RECT rc;
    GetClientRect(w, &rc);
    // The high word is the height unit. With v = 16 the text starts at x = 4 and the lines at y =
    // 4, 20, 36, 52, 68 and 84.
    int v = HIWORD(GetDialogBaseUnits());
    return pixels(rc.right, rc.bottom, [&](HDC dc) {
        SetBkMode(dc, TRANSPARENT);
        SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        for (std::size_t i = 0; i < lines.size(); ++i)
            TextOutA(dc, v / 4, v / 4 + static_cast<int>(i) * v, lines[i].c_str(),
                     static_cast<int>(lines[i].size()));
    });
}

// The tests compare rendered pixels, so these texts must match the window's own letter for letter,
// spelling included.
std::vector<std::string> counterLines(long dicts, long dbs, long disk, long objs, long atts, long ahms) {
    return {"Allocated dictionarys: " + std::to_string(dicts),
            "Allocated databases: " + std::to_string(dbs),
            "Open diskfiles: " + std::to_string(disk),
            "Allocated objects: " + std::to_string(objs),
            "Allocated attributes: " + std::to_string(atts),
            "Allocated attachments: " + std::to_string(ahms)};
}

// ---------------------------------------------------------------- the window

struct FakeEngine {
    // The state is static because MonitorSource takes plain function pointers, which carry no
    // object. It is therefore shared by all tests of the process, and the fixture resets it.
    static inline int formats = 0;
    static inline int closes = 0;
    static inline long objects = 0;
    static void format(char lines[6][64]) {
        ++formats;
        auto l = counterLines(1, 2, 3, objects, 5, 6);
        // Each line has 64 bytes, so a text is cut after 63 characters and is always terminated.
        for (int i = 0; i < 6; ++i) std::snprintf(lines[i], 64, "%s", l[i].c_str());
    }
    static void closed() { ++closes; }
};

const plat::MonitorSource kFake = {&FakeEngine::format, &FakeEngine::closed};

// Runs each test against a window that is really shown. Headless mode is a process-wide switch: it
// goes off before the window is created and back on afterwards, for the tests that count on it.
class MonitorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before the window exists, because creating a visible window can already cause a
        // paint.
        FakeEngine::formats = FakeEngine::closes = 0;
        FakeEngine::objects = 4;
        plat::setMonitorHeadless(false);
        window = static_cast<HWND>(plat::monitorCreate(&kFake));
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // A test may have closed the window itself, and then there is nothing left to destroy.
        if (IsWindow(window)) plat::monitorDestroy(window);
        plat::setMonitorHeadless(true);
    }
    HWND window = nullptr;
};

TEST_F(MonitorWindow, IsASmallToolWindowAtTheTopLeft) {
    char text[64];
    GetClassNameA(window, text, sizeof text);
    EXPECT_STREQ(text, "ZNDEBWND");
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "Vedaz - Debug monitor");
    LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_VISIBLE);
    // WS_CAPTION is made of two bits, so a plain truth test would pass with just one of them set.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetParent(window), nullptr);

    LONG units = GetDialogBaseUnits();
    int h = LOWORD(units), v = HIWORD(units);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 50);
    // With base units of 8 by 16 and borders of 1 pixel, the width is 25 * 8 + 2 = 202 and the
    // height is the small caption plus 8 * 16 + 2 = 130.
    EXPECT_EQ(r.right - r.left, 25 * h + 2 * GetSystemMetrics(SM_CXBORDER));
    EXPECT_EQ(r.bottom - r.top,
              GetSystemMetrics(SM_CYSMCAPTION) + 8 * v + 2 * GetSystemMetrics(SM_CYBORDER));

    // The caption stays active whatever it is told.
    EXPECT_TRUE(SendMessageA(window, WM_NCACTIVATE, FALSE, 0));
}

TEST_F(MonitorWindow, RepaintPaintsAtOnceWithoutAMessageLoop) {
    // Only the difference counts, since showing the window may have painted already. No messages
    // are fetched between the two reads, so the extra call must come from within monitorRepaint.
    int before = FakeEngine::formats;
    plat::monitorRepaint(window);
    EXPECT_EQ(FakeEngine::formats, before + 1);
    plat::monitorRepaint(window);
    EXPECT_EQ(FakeEngine::formats, before + 2);
}

TEST_F(MonitorWindow, RepaintFromAnotherThreadLeavesThePaintingToTheOwner) {
    // The owner thread is busy here (joining), as it would be while it waits
    // for the engine lock that the other thread holds: a synchronous paint
    // would hang.
    int before = FakeEngine::formats;
    std::thread other([&] { plat::monitorRepaint(window); });
    other.join();
    EXPECT_EQ(FakeEngine::formats, before);
    // UpdateWindow paints only if part of the window is marked as out of date. The count going up
    // by one therefore also proves that the other thread's request was not lost.
    UpdateWindow(window);  // the owner's next look at its messages
    EXPECT_EQ(FakeEngine::formats, before + 1);
}

TEST_F(MonitorWindow, PaintsTheSixCounterLines) {
    auto shown = monitorPixels(window);
    // Two blank images would be equal too, so make sure first that something was drawn.
    EXPECT_GT(inkOf(shown), 100u);
    EXPECT_EQ(shown, expectedPixels(window, counterLines(1, 2, 3, 4, 5, 6)));
    // One changed digit must make the images differ, or the equality above would prove little.
    EXPECT_NE(shown, expectedPixels(window, counterLines(1, 2, 3, 7, 5, 6)));
    FakeEngine::objects = 7;
    // No repaint is requested: taking the pixels makes the window draw again, with the numbers the
    // source gives now.
    EXPECT_EQ(monitorPixels(window), expectedPixels(window, counterLines(1, 2, 3, 7, 5, 6)));
}

TEST_F(MonitorWindow, ClosingTellsTheEngineOnceDestroyingDoesNot) {
    SendMessageA(window, WM_CLOSE, 0, 0);  // the user's close box
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FakeEngine::closes, 1);

    // A second window is needed because the first is gone. The counter is not reset in between, so
    // it staying at 1 shows that monitorDestroy did not report a close.
    HWND again = static_cast<HWND>(plat::monitorCreate(&kFake));
    ASSERT_NE(again, nullptr);
    plat::monitorDestroy(again);  // the engine's own request
    EXPECT_FALSE(IsWindow(again));
    EXPECT_EQ(FakeEngine::closes, 1);
}

TEST(MonitorHeadless, IsTheSameWindowNeverShown) {
    HWND w = static_cast<HWND>(plat::monitorCreate(&kFake));  // tests run headless
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(IsWindowVisible(w));
    char name[16];
    GetClassNameA(w, name, sizeof name);
    EXPECT_STREQ(name, "ZNDEBWND");
    plat::monitorRepaint(w);
    plat::monitorDestroy(w);
    EXPECT_FALSE(IsWindow(w));
}

// ---------------------------------------------------------------- the DLL

// A copy of the DLL in a directory of its own, loaded there.
class LoadedDll {
public:
    // The order matters: the ini file must be in place before LoadLibraryW, since the DLL looks at
    // it while attaching. Loading by full path from a directory of its own gives a module with its
    // own static data and its own ini file.
    LoadedDll(const vvtest::TempDir& dir, const char* ini) {
        wchar_t exe[1024];
        GetModuleFileNameW(nullptr, exe, 1024);
        std::filesystem::path from = std::filesystem::path(exe).parent_path() / "VadeVudez_o64.dll";
        std::filesystem::path to = std::filesystem::path(dir.path()) / "VadeVudez_o64.dll";
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        if (ini) {
            std::vector<std::uint8_t> bytes(ini, ini + std::strlen(ini));
            vvtest::writeFile(dir.file("VEDAZ.INI"), bytes);
        }
        module_ = LoadLibraryW(to.wstring().c_str());
    }
    ~LoadedDll() { unload(); }
    // May be called early and again by the destructor, because the handle is cleared after the
    // first time.
    void unload() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    bool loaded() const { return module_ != nullptr; }
    template <typename Fn>
    Fn fn(const char* name) const {
        // Gives null for a name the DLL does not export, so check the result before calling it.
        // The pointer is valid only until unload().
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_ = nullptr;
};

// The monitor window of this process (tests in other processes have theirs).
HWND findMonitor() {
    HWND found = nullptr;
    for (HWND w = FindWindowExA(nullptr, nullptr, "ZNDEBWND", "Vedaz - Debug monitor"); w;
         w = FindWindowExA(nullptr, w, "ZNDEBWND", "Vedaz - Debug monitor")) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        // Class and title alone could match a monitor of another test process running in parallel,
        // so the owner's process id decides.
        if (pid == GetCurrentProcessId()) found = w;
    }
    return found;
}

TEST(Dll, OpensTheMonitorWhenTheIniBesideItSaysSo) {
    struct { const char* ini; bool opens; } cases[] = {
        {nullptr, false},
        {"[VEDAZ]\r\nDebugWnd=0\r\n", false},
        {"[VEDAZ]\r\nDebugWnd=1\r\n", true},
    };
    for (auto c : cases) {
        vvtest::TempDir dir;
        // Declared after dir and so destroyed before it: Windows does not let the file of a loaded
        // DLL be deleted, and the directory could not be cleared otherwise.
        LoadedDll dll(dir, c.ini);
        ASSERT_TRUE(dll.loaded());
        HWND w = findMonitor();
        EXPECT_EQ(w != nullptr, c.opens) << (c.ini ? c.ini : "(no file)");
        if (w) {
            EXPECT_EQ(monitorPixels(w), expectedPixels(w, counterLines(0, 0, 0, 0, 0, 0)));
        }
        dll.unload();
        EXPECT_EQ(findMonitor(), nullptr);  // detach destroys the window
    }
}

TEST(Dll, MonitorCountsWhatTheEngineAllocates) {
    vvtest::TempDir dir;
    LoadedDll dll(dir, "[VEDAZ]\r\nDebugWnd=1\r\n");
    ASSERT_TRUE(dll.loaded());
    HWND w = findMonitor();
    ASSERT_NE(w, nullptr);
    // Compares whole images, so all six lines have to be right at once. The attribute and
    // attachment counts are expected to stay 0 throughout.
    auto shows = [&](long dicts, long dbs, long disk, long objs) {
        return monitorPixels(w) == expectedPixels(w, counterLines(dicts, dbs, disk, objs, 0, 0));
    };
    // The header's declarations supply only the types here. The calls go through the exported
    // functions, so they reach the state of the loaded copy, which is what its window shows.
    auto createDict = dll.fn<decltype(&ddz_createdatabase)>("ddz_createdatabase");
    auto releaseDict = dll.fn<decltype(&ddz_releasedatabase)>("ddz_releasedatabase");
    auto openDb = dll.fn<decltype(&znopendatabase)>("znopendatabase");
    auto quickRead = dll.fn<decltype(&znbeginquickread)>("znbeginquickread");
    auto endQuick = dll.fn<decltype(&znendquick)>("znendquick");
    auto releaseDb = dll.fn<decltype(&znreleasefile)>("znreleasefile");
    auto createRec = dll.fn<decltype(&zncreaterec)>("zncreaterec");
    auto releaseRec = dll.fn<decltype(&znreleaserec)>("znreleaserec");
    ASSERT_TRUE(createDict && releaseDict && openDb && quickRead && endQuick && releaseDb && createRec &&
                releaseRec);

    std::int16_t a = createDict("A", 1024, 20, 1, 4, 16, 1);
    std::int16_t b = createDict("B", 1024, 20, 1, 4, 16, 1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(shows(2, 0, 0, 0));
    releaseDict(a);
    EXPECT_TRUE(shows(1, 0, 0, 0));

    // A data file with a dictionary of its own; its OS file is open only
    // for the length of a call, or while a quick mode holds it.
    vvtest::writeFile(dir.file("s.ddz"), vvtest::sampleFile12());
    // The dictionary opened along with the data file is counted next to b, which makes two.
    // Releasing the file takes both the database and that dictionary off again.
    std::int16_t f = openDb(dir.file("s.ddz").c_str(), dir.file("s.dat").c_str(), ZN_OPEN_CREATE);
    ASSERT_GE(f, 0);
    EXPECT_TRUE(shows(2, 1, 0, 0));
    ASSERT_EQ(quickRead(f), 0);
    EXPECT_TRUE(shows(2, 1, 1, 0));
    void* rec = createRec(f, "CUST", "4711");
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(shows(2, 1, 1, 1));
    releaseRec(rec);
    EXPECT_EQ(endQuick(f), 0);
    EXPECT_TRUE(shows(2, 1, 0, 0));
    EXPECT_EQ(releaseDb(f), 0);
    EXPECT_TRUE(shows(1, 0, 0, 0));

    // Once the user closed the window, nothing is counted or drawn any more.
    SendMessageA(w, WM_CLOSE, 0, 0);
    // From here w is a dead handle. The last release has to work with no window to update.
    EXPECT_EQ(findMonitor(), nullptr);
    releaseDict(b);
}

TEST(Dll, ExportsPlainNames) {
    vvtest::TempDir dir;
    LoadedDll dll(dir, nullptr);
    ASSERT_TRUE(dll.loaded());
    // GetProcAddress wants the exact name, including case, so an export with any decoration would
    // give null here.
    auto version = dll.fn<std::int32_t (*)(std::int32_t)>("doderavad_a64_direrer_oda");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(2008110), 2008110);
}

// ---------------------------------------------------------------- threads

DWORD WINAPI takeRefAndExit(void* out) {
    *static_cast<plat::ThreadRef*>(out) = plat::currentThread();
    ExitThread(STILL_ACTIVE);  // the one exit code that looks like "running"
}

// Windows reports STILL_ACTIVE, 259, as the exit code of a running thread. A check of the exit
// code alone would take this ended thread for a living one.
TEST(Threads, AThreadThatEndedIsSeenEndedWhateverItsExitCode) {
    plat::ThreadRef self = plat::currentThread();
    EXPECT_FALSE(plat::threadHasEnded(self));
    plat::releaseThread(self);

    plat::ThreadRef ref = nullptr;
    HANDLE t = CreateThread(nullptr, 0, &takeRefAndExit, &ref, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // The thread writes ref, so it may be read only after this wait.
    WaitForSingleObject(t, INFINITE);
    // Closed before the check, so the reference has to identify the thread without help from this
    // handle.
    CloseHandle(t);
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(plat::threadHasEnded(ref));
    plat::releaseThread(ref);
}

}  // namespace

#endif  // _WIN32
