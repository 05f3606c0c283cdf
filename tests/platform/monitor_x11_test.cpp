// The X11 monitor window, driven through the engine's monitor in this
// process, under an Xvfb server of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/lifecycle.h"
#include "engine/monitor.h"
#include "engine/state.h"
#include "platform/monitor_support.h"
#include "platform/platform.h"
#include "platform/posix/xlib.h"
#include "support/testkit.h"

using namespace vv;
using vvtest::Image;
using vvtest::WindowInfo;

namespace {

class MonitorX11Test : public vvtest::MonitorScreenTest {
protected:
    void SetUp() override {
        MonitorScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        display = std::make_unique<vvtest::DisplayVariable>(server.display());
        plat::setMonitorHeadless(false);
    }
    void TearDown() override {
        monitorClose();
        plat::setMonitorHeadless(true);
        if (client) x()->CloseDisplay(client);
    }

    static const plat::x11::Xlib* x() { return plat::x11::xlib(); }
    // A connection of the test's own, acting as a window manager or another
    // client would.
    plat::x11::Display* other() {
        if (!client) client = x()->OpenDisplay(server.display().c_str());
        return client;
    }
    // Opens the monitor as the engine does at load and finds its window.
    WindowInfo open() {
        monitorOpen();
        EXPECT_TRUE(monitorIsOpen());
        WindowInfo w;
        EXPECT_TRUE(monitorWindow(&w)) << "no monitor window";
        return w;
    }

    std::unique_ptr<vvtest::DisplayVariable> display;
    plat::x11::Display* client = nullptr;
};

TEST_F(MonitorX11Test, WindowShowsSixLinesAndRedrawsOnEachRequest) {
    WindowInfo w = open();
    EXPECT_EQ(w.x, 5);
    EXPECT_EQ(w.y, 50);
    Image start = grab(w);
    std::vector<vvtest::Band> bands = vvtest::inkBands(start);
    ASSERT_EQ(bands.size(), 6u) << "one band of text for each counter line";

    // Each adjustment shows at once, on its own line only; no event loop
    // runs in between.
    struct { void (*adjust)(std::int32_t); int line; } steps[] = {
        {&monitorAdjustObjects, 3}, {&monitorAdjustAttributes, 4}, {&monitorAdjustAttachments, 5}};
    Image before = start;
    for (auto s : steps) {
        s.adjust(1);
        Image after = grab(w);
        EXPECT_EQ(vvtest::changedBands(before, after, bands), std::vector<int>{s.line});
        before = after;
    }
    for (auto s : steps) s.adjust(-1);
    EXPECT_TRUE(grab(w) == start) << "the same counts draw the same picture";

    monitorClose();
    EXPECT_FALSE(monitorWindow(&w));
}

TEST_F(MonitorX11Test, ClosingTheWindowStopsCounting) {
    WindowInfo w = open();
    // What a window manager sends for the close button.
    plat::x11::Event ev{};
    ev.client.type = plat::x11::kClientMessage;
    ev.client.window = w.id;
    ev.client.messageType = x()->InternAtom(other(), "WM_PROTOCOLS", 0);
    ev.client.format = 32;
    ev.client.data.l[0] = static_cast<long>(x()->InternAtom(other(), "WM_DELETE_WINDOW", 0));
    x()->SendEvent(other(), w.id, 0, plat::x11::kNoEventMask, &ev);
    x()->Sync(other(), 0);

    monitorAdjustObjects(1);  // the next request finds the close
    EXPECT_FALSE(monitorIsOpen());
    EXPECT_FALSE(monitorWindow(&w));
    std::int32_t counted = engine().monObjects;
    monitorAdjustObjects(5);
    monitorRecountTables();
    EXPECT_EQ(engine().monObjects, counted);
    monitorClose();
}

TEST_F(MonitorX11Test, WindowDestroyedFromOutsideEndsTheMonitorQuietly) {
    // Destroyed before a repaint sees it: the monitor goes at the next
    // request.
    WindowInfo w = open();
    x()->DestroyWindow(other(), w.id);
    x()->Sync(other(), 0);
    monitorAdjustObjects(1);
    EXPECT_FALSE(monitorIsOpen());

    // Destroyed and then closed by the engine without a repaint between:
    // freeing the window fails on the server, which must not end the
    // process as Xlib's default error handler would.
    w = open();
    x()->DestroyWindow(other(), w.id);
    x()->Sync(other(), 0);
    monitorClose();
    EXPECT_FALSE(monitorIsOpen());
}

TEST_F(MonitorX11Test, LostServerEndsTheMonitorNotTheProcess) {
    if (!x()->SetIOErrorExitHandler) GTEST_SKIP() << "libX11 older than 1.7 exits on a lost server";
    open();
    server.stop();
    monitorAdjustObjects(1);
    EXPECT_FALSE(monitorIsOpen());
}

TEST_F(MonitorX11Test, NoDisplayMeansNoWindowAndNoCounting) {
    vvtest::TempDir dir;
    std::string ini = dir.file("VEDAZ.INI");
    std::string text = "[VEDAZ]\nDebugWnd=1\n";
    vvtest::writeFile(ini, {text.begin(), text.end()});
    // No DISPLAY at all, and one that names no server.
    for (const char* name : {"", ":4093"}) {
        vvtest::DisplayVariable none(name);
        engine().monObjects = 0;
        applyConfiguration(ini.c_str());
        EXPECT_FALSE(monitorIsOpen()) << "DISPLAY=" << name;
        monitorAdjustObjects(3);
        EXPECT_EQ(engine().monObjects, 0) << "DISPLAY=" << name;
    }
    WindowInfo w;
    EXPECT_FALSE(monitorWindow(&w));
}

TEST(Xlib, MissingOrWrongLibraryGivesNoTable) {
    // A library that is not there, and one without Xlib's calls.
    for (const char* name : {"libVvNoSuchX11.so.6", "libm.so.6"}) {
        plat::x11::Xlib table{};
        EXPECT_FALSE(plat::x11::loadXlib(name, &table)) << name;
    }
}

}  // namespace
