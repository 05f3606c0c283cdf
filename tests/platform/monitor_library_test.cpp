// The debug monitor of the shipped library: a copy of libVadeVudez_o64.so
// is loaded from a directory of its own, with or without a "VEDAZ.INI"
// beside it, under an Xvfb server of the test's own, and its window is
// looked at from outside as a person would.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/monitor_support.h"
#include "support/testkit.h"
#include "vadevudez.h"

using vvtest::Image;
using vvtest::WindowInfo;

namespace {

const char kLibraryName[] = "libVadeVudez_o64.so";

// One load of a copy of the library in a directory of its own, with the
// INI text beside it (null: no INI), unloaded when the object dies.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* ini) : path_(dir_.file(kLibraryName)) {
        std::filesystem::copy_file(VV_SHARED_LIBRARY, path_);
        if (ini) {
            std::string text = ini;
            vvtest::writeFile(dir_.file("VEDAZ.INI"), {text.begin(), text.end()});
        }
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~LoadedLibrary() { unload(); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    bool loaded() const { return handle_ != nullptr; }
    // False when the loader keeps the library in memory all the same (it
    // does for some C++ objects), so that it is never detached.
    bool unload() {
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
        void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!still) return true;
        dlclose(still);
        return false;
    }
    // A flat function of this copy; null while the library lacks it.
    template <typename Fn>
    Fn* function(const char* name) const {
        return reinterpret_cast<Fn*>(dlsym(handle_, name));
    }

private:
    vvtest::TempDir dir_;
    std::string path_;
    void* handle_ = nullptr;
};

class MonitorLibraryTest : public vvtest::MonitorScreenTest {
protected:
    // Loads the library with this INI text (null: none) and DISPLAY naming
    // the test's server, or unset.
    std::unique_ptr<LoadedLibrary> load(const char* ini, bool withDisplay = true) {
        vvtest::DisplayVariable env(withDisplay ? server.display() : "");
        auto lib = std::make_unique<LoadedLibrary>(ini);
        EXPECT_TRUE(lib->loaded()) << dlerror();
        return lib;
    }

    vvtest::TempDir dir;
};

const char kOn[] = "[VEDAZ]\nDebugWnd=1\n";

TEST(MonitorLibrary, NeedsNoX11ToLoad) {
    int status = 0;
    std::string dynamic = vvtest::runCommand(std::string("readelf -d '") + VV_SHARED_LIBRARY + "'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(dynamic.find("(NEEDED)"), std::string::npos);
    EXPECT_EQ(dynamic.find("libX11"), std::string::npos) << dynamic;
}

TEST_F(MonitorLibraryTest, LoadingWithDebugWndOpensTheWindowAndUnloadingClosesIt) {
    auto lib = load(kOn);
    WindowInfo w;
    ASSERT_TRUE(monitorWindow(&w)) << "no monitor window";
    EXPECT_EQ(w.x, 5);
    EXPECT_EQ(w.y, 50);
    EXPECT_EQ(vvtest::inkBands(grab(w)).size(), 6u) << "one band of text for each counter line";
    // A picture for a person to look at, when asked for.
    if (const char* png = std::getenv("VV_MONITOR_SCREENSHOT")) {
        EXPECT_TRUE(vvtest::saveScreenshot(server.display(), w, png));
    }
    if (!lib->unload()) GTEST_SKIP() << "the loader keeps this build in memory";
    EXPECT_FALSE(monitorWindow(&w));
}

TEST_F(MonitorLibraryTest, CountersFollowDictionaries) {
    auto lib = load(kOn);
    auto create = lib->function<decltype(ddz_createdatabase)>("ddz_createdatabase");
    auto release = lib->function<decltype(ddz_releasedatabase)>("ddz_releasedatabase");
    if (!create || !release) GTEST_SKIP() << "this build has no dictionaries yet";
    WindowInfo w;
    ASSERT_TRUE(monitorWindow(&w));
    Image none = grab(w);
    auto bands = vvtest::inkBands(none);
    ASSERT_EQ(bands.size(), 6u);

    std::int16_t a = create("monitor", 1024, 0, ZN_KEYORDER_CLASS_OBJ, 4, 10, 0);
    ASSERT_GE(a, 0);
    Image one = grab(w);
    EXPECT_EQ(vvtest::changedBands(none, one, bands), std::vector<int>{0});
    std::int16_t b = create("monitor", 1024, 0, ZN_KEYORDER_CLASS_OBJ, 4, 10, 0);
    ASSERT_GE(b, 0);
    Image two = grab(w);
    EXPECT_EQ(vvtest::changedBands(one, two, bands), std::vector<int>{0});
    release(b);
    EXPECT_TRUE(grab(w) == one);
    release(a);
    EXPECT_TRUE(grab(w) == none);
}

TEST_F(MonitorLibraryTest, CountersFollowDataFilesAndRecords) {
    auto lib = load(kOn);
    auto createDict = lib->function<decltype(ddz_createdatabase)>("ddz_createdatabase");
    auto releaseDict = lib->function<decltype(ddz_releasedatabase)>("ddz_releasedatabase");
    auto initFile = lib->function<decltype(ddz_initfile)>("ddz_initfile");
    auto createFile = lib->function<decltype(zncreatefile)>("zncreatefile");
    auto openFile = lib->function<decltype(znopenfile)>("znopenfile");
    auto endQuick = lib->function<decltype(znendquick)>("znendquick");
    auto releaseFile = lib->function<decltype(znreleasefile)>("znreleasefile");
    auto createRec = lib->function<decltype(zncreaterec)>("zncreaterec");
    auto releaseRec = lib->function<decltype(znreleaserec)>("znreleaserec");
    if (!createDict || !releaseDict || !initFile || !createFile || !openFile || !endQuick ||
        !releaseFile || !createRec || !releaseRec)
        GTEST_SKIP() << "this build has no data files or records yet";
    WindowInfo w;
    ASSERT_TRUE(monitorWindow(&w));

    std::int16_t d = createDict("monitor", 1024, 0, ZN_KEYORDER_CLASS_OBJ, 4, 10, 0);
    ASSERT_GE(d, 0);
    Image dictOnly = grab(w);
    auto bands = vvtest::inkBands(dictOnly);
    ASSERT_EQ(bands.size(), 6u);

    std::int16_t f = initFile(d, dir.file("monitor.dat").c_str(), 2);
    ASSERT_GE(f, 0);
    ASSERT_EQ(createFile(f), 0);
    Image withFile = grab(w);
    EXPECT_EQ(vvtest::changedBands(dictOnly, withFile, bands), std::vector<int>{1});

    ASSERT_EQ(openFile(f, ZN_OPEN_UPDATE), 0);
    Image held = grab(w);
    EXPECT_EQ(vvtest::changedBands(withFile, held, bands), std::vector<int>{2});
    EXPECT_EQ(endQuick(f), 0);
    EXPECT_TRUE(grab(w) == withFile);

    void* rec = createRec(f, "ABCD", "object    ");
    ASSERT_NE(rec, nullptr);
    Image withRec = grab(w);
    EXPECT_EQ(vvtest::changedBands(withFile, withRec, bands), std::vector<int>{3});
    releaseRec(rec);
    EXPECT_TRUE(grab(w) == withFile);

    EXPECT_EQ(releaseFile(f), 0);
    EXPECT_TRUE(grab(w) == dictOnly);
    releaseDict(d);
}

// Without the INI file, with the switch off or without a display the
// library opens no window.  (That the engine then counts nothing is shown
// in the engine's and the in-process monitor tests.)
TEST_F(MonitorLibraryTest, NoWindowWithoutIniSwitchOrDisplay) {
    struct {
        const char* ini;
        bool display;
    } cases[] = {{nullptr, true}, {"[VEDAZ]\nDebugWnd=0\n", true}, {kOn, false}};
    for (auto c : cases) {
        auto lib = load(c.ini, c.display);
        auto create = lib->function<decltype(ddz_createdatabase)>("ddz_createdatabase");
        auto release = lib->function<decltype(ddz_releasedatabase)>("ddz_releasedatabase");
        if (create && release) release(create("monitor", 1024, 0, ZN_KEYORDER_CLASS_OBJ, 4, 10, 0));
        WindowInfo w;
        EXPECT_FALSE(monitorWindow(&w)) << (c.ini ? c.ini : "(no VEDAZ.INI)") << " display " << c.display;
    }
}

}  // namespace
