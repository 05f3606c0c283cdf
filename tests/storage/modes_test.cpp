// The quick modes, flushing, closing, releasing and switching, and the
// sharing of a data file between real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/monitor.h"
#include "storage/access.h"
#include "storage_fixture.h"
#include "support/child_process.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#endif

using namespace vv;
using vvtest::Bytes;

namespace {

constexpr int kPs = 512;

class ModesTest : public vvtest::StorageTest {
protected:
    // A new data file of the default layout with its own dictionary, and a
    // handle on it.
    std::int16_t database(const std::string& name = "m.dat") {
        std::string path = dir.file(name);
        if (!plat::fileExists(dir.wfile(name).c_str())) {
            std::int16_t d = ddz_createdatabase("M", kPs, 0, 1, 2, 4, 0);
            std::int16_t h = ddz_initfile(d, path.c_str(), 2);
            EXPECT_EQ(zncreatefile(h), 0);
            znreleasefile(h);
            ddz_releasedatabase(d);
        }
        std::int16_t h = znopendatabase(nullptr, path.c_str(), ZN_OPEN_EXISTING);
        EXPECT_GE(h, 0);
        return h;
    }
    FileControl* fc(std::int16_t h) { return engine().fileTable[h]; }
#ifndef _WIN32
    static std::int64_t accessTime(const std::string& file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return -1;
        return static_cast<std::int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
    }
#endif
    std::int32_t storedRecordCount(const std::string& name = "m.dat") {
        std::vector<std::uint8_t> bytes = vvtest::readFile(dir.file(name));
        return bytes.size() >= 26 ? get32(bytes.data() + 22) : -1;
    }
    // What the file itself holds at an offset while this process has it open
    // for update: Windows lets no other opening in then, so the engine's own
    // handle reads it, past the engine's cache.
    std::vector<std::uint8_t> heldBytes(std::int16_t h, std::int64_t offset, std::int32_t n) {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
        EXPECT_EQ(plat::readAt(fc(h)->osHandle, offset, b.data(), n), n);
        return b;
    }
};

TEST_F(ModesTest, QuickReadRefusesWritesAndQuickUpdateWritesAtTheEnd) {
    std::int16_t h = database();
    ASSERT_EQ(znbeginquickread(h), 0);
    EXPECT_EQ(fc(h)->diskFileOpen, 1);
    EXPECT_EQ(acquireFile(fc(h), kModeUpdate), ZN_E_READ_ONLY);
    EXPECT_EQ(fc(h)->diskFileOpen, 1);  // still open for reading
    EXPECT_EQ(znflush(h), ZN_E_READ_ONLY);
    EXPECT_EQ(znendquick(h), 0);  // the flush's -17 does not reach the result
    EXPECT_EQ(fc(h)->diskFileOpen, 0);

    ASSERT_EQ(znbeginquickupdate(h), 0);
    fc(h)->recordCount = 5;  // as saves would leave it
    fc(h)->headerDirty = 1;
    EXPECT_EQ(get32(heldBytes(h, 22, 4).data()), 0);
    EXPECT_EQ(znendquick(h), 0);
    EXPECT_EQ(storedRecordCount(), 5);

    std::int16_t other = database();
    ASSERT_EQ(znbeginquickread(other), 0);
    EXPECT_EQ(fc(other)->recordCount, 5);
    EXPECT_EQ(znclosefile(other), 0);

    // znopenfile: 1 is update, anything else read.
    ASSERT_EQ(znopenfile(h, 7), 0);
    EXPECT_EQ(fc(h)->openMode, kModeRead);
    ASSERT_EQ(znopenfile(h, 1), 0);  // opening again closes first
    EXPECT_EQ(fc(h)->openMode, kModeUpdate);
    EXPECT_EQ(znclosefile(h), 0);
}

TEST_F(ModesTest, FlushWritesOnlyAFileHeldOpenForUpdate) {
    std::int16_t h = database();
    EXPECT_EQ(znflush(h), ZN_E_NOT_OPEN);
    EXPECT_EQ(zngetlasterror(h), ZN_E_NOT_OPEN);

    ASSERT_EQ(znbeginquickupdate(h), 0);
    int s = fetchDataPage(fc(h), 3, -1);
    ASSERT_GE(s, 0);
    slotsOf(fc(h))[s].buffer[kPs - 1] = 0x99;
    slotsOf(fc(h))[s].dirty = 1;
    fc(h)->lastError = ZN_E_IO;  // left by an earlier call
    EXPECT_EQ(znflush(h), 0);
    EXPECT_EQ(heldBytes(h, 4 * kPs - 1, 1)[0], 0x99);
    EXPECT_EQ(fc(h)->diskFileOpen, 1);
    EXPECT_EQ(znendquick(h), 0);

    std::int16_t d = ddz_createdatabase("M", kPs, 0, 1, 2, 4, 0);
    std::int16_t m = ddz_initfile(d, nullptr, 2);
    ASSERT_EQ(zncreatefile(m), 0);
    EXPECT_EQ(znbeginquickread(m), 0);  // in memory: nothing to open
    EXPECT_EQ(fc(m)->diskFileOpen, 0);
    EXPECT_EQ(znflush(m), 0);
    EXPECT_EQ(znendquick(m), 0);
    EXPECT_EQ(znreleasefile(m), 0);
    ddz_releasedatabase(d);

    notices.clear();
    EXPECT_EQ(znflush(-1), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znbeginquickread(99), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znbeginquickupdate(99), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znopenfile(99, 1), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znendquick(99), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znclosefile(99), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(notices.texts.size(), 6u);
}

TEST_F(ModesTest, ReleaseWritesWhatIsPendingAndFreesEverything) {
    std::int16_t h = database();
    ASSERT_EQ(znbeginquickupdate(h), 0);
    fc(h)->recordCount = 3;
    fc(h)->headerDirty = 1;
    EXPECT_EQ(zngetnzn(), 1);
    EXPECT_EQ(engine().dictCount, 1);
    EXPECT_EQ(znreleasefile(h), 0);
    EXPECT_EQ(storedRecordCount(), 3);
    EXPECT_EQ(zngetnzn(), 0);
    EXPECT_EQ(engine().dictCount, 0);  // the dictionary it owned went with it
    notices.clear();
    EXPECT_EQ(znreleasefile(h), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(notices.texts.size(), 1u);

    // The second name is the same function.
    h = database();
    ASSERT_EQ(znbeginquickupdate(h), 0);
    EXPECT_EQ(znclosedatabase(h), 0);
    EXPECT_EQ(zngetnzn(), 0);
    plat::FileHandle f = plat::openExisting(dir.wfile("m.dat").c_str(), true, 1);
    EXPECT_NE(f, plat::kInvalidFile);  // closed for good
    plat::closeFile(f);
}

TEST_F(ModesTest, SwitchPointsTheHandleAtAnotherFileOfTheSameLayout) {
    std::int16_t a = database("a.dat");
    std::int16_t b = database("b.dat");
    ASSERT_EQ(znbeginquickupdate(b), 0);
    fc(b)->recordCount = 9;
    fc(b)->headerDirty = 1;
    ASSERT_EQ(znendquick(b), 0);

    ASSERT_EQ(znbeginquickupdate(a), 0);
    fc(a)->recordCount = 2;
    fc(a)->headerDirty = 1;
    std::string bPath = dir.file("b.dat");
    EXPECT_EQ(znswitchfile(a, bPath.c_str()), 0);
    EXPECT_EQ(fc(a)->diskFileOpen, 0);            // closed ...
    EXPECT_EQ(storedRecordCount("a.dat"), 2);  // ... with its pages written
    EXPECT_EQ(fc(a)->recordCount, 2);               // nothing read yet
    ASSERT_EQ(znbeginquickread(a), 0);
    EXPECT_EQ(fc(a)->recordCount, 9);
    EXPECT_EQ(std::wstring(fc(a)->fileName), dir.wfile("b.dat"));

    EXPECT_EQ(znswitchfile(a, std::string(301, 'x').c_str()), ZN_E_FILENAME_TOO_LONG);
    EXPECT_EQ(zngetlasterror(a), ZN_E_FILENAME_TOO_LONG);
    EXPECT_EQ(znswitchfilew(a, std::wstring(301, L'x').c_str()), ZN_E_FILENAME_TOO_LONG);
    EXPECT_EQ(std::wstring(fc(a)->fileName), dir.wfile("b.dat"));
    EXPECT_EQ(znswitchfilew(a, dir.wfile("a.dat").c_str()), 0);
    ASSERT_EQ(znbeginquickread(a), 0);
    EXPECT_EQ(fc(a)->recordCount, 2);
    EXPECT_EQ(znendquick(a), 0);
    EXPECT_EQ(znswitchfile(77, "x"), ZN_E_BAD_FILE_HANDLE);
}

TEST_F(ModesTest, TheMonitorCountsOpenDiskFiles) {
    monitorOpen();
    auto line = [](int i) {
        char lines[6][64];
        monitorFormatLines(lines);
        return std::string(lines[i]);
    };
    std::int16_t h = database();
    EXPECT_EQ(line(1), "Allocated databases: 1");
    EXPECT_EQ(line(2), "Open diskfiles: 0");
    ASSERT_EQ(znbeginquickread(h), 0);
    EXPECT_EQ(line(2), "Open diskfiles: 1");
    ASSERT_EQ(znendquick(h), 0);
    EXPECT_EQ(line(2), "Open diskfiles: 0");
    ASSERT_EQ(znbeginquickupdate(h), 0);
    EXPECT_EQ(znreleasefile(h), 0);
    EXPECT_EQ(line(1), "Allocated databases: 0");
    EXPECT_EQ(line(2), "Open diskfiles: 0");
    monitorClose();
}

#ifndef _WIN32
// A file held open is read many times through one handle: the quick modes
// open it so that its reads leave its access time alone.  The access time
// is set an hour back, before the file's last change, so that any read
// through a handle without that would move it (a plain read checks that
// this mount updates access times at all).
TEST_F(ModesTest, TheQuickModesLeaveTheAccessTimeAlone) {
    std::int16_t h = database();
    const std::string file = dir.file("m.dat");
    auto aged = [&] {
        struct timespec times[2] = {{std::time(nullptr) - 3600, 0}, {0, UTIME_OMIT}};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        return accessTime(file);
    };
    std::int64_t before = aged();
    plat::FileHandle plain = plat::openExisting(dir.wfile("m.dat").c_str(), false, 1);
    ASSERT_NE(plain, plat::kInvalidFile);
    std::uint8_t byte = 0;
    EXPECT_EQ(plat::readAt(plain, 0, &byte, 1), 1);
    plat::closeFile(plain);
    if (accessTime(file) == before) GTEST_SKIP() << "this mount does not update access times";

    for (bool update : {false, true}) {
        before = aged();
        ASSERT_EQ(update ? znbeginquickupdate(h) : znbeginquickread(h), 0);
        EXPECT_GE(fetchDataPage(fc(h), 3, -1), 0);  // a page read from the file
        EXPECT_EQ(znendquick(h), 0);
        EXPECT_EQ(accessTime(file), before) << (update ? "quick update" : "quick read");
    }
    EXPECT_EQ(znreleasefile(h), 0);
}
#endif

// Sharing between processes: a child (this test program started again)
// holds the file in one mode and says so in a file; the parent tries its own
// opening.
//
// arg: U or R (update or read), ':', the hold in ms (0: until dir/release
// appears), ':', the directory of m.dat.  dir/ready gets "y" or "n".
VVTEST_CHILD_ROLE(holdDatabase) {
    bool update = arg[0] == 'U';
    std::size_t colon = arg.find(':', 2);
    int holdMs = std::stoi(arg.substr(2, colon - 2));
    std::string dir = arg.substr(colon + 1);
    std::int16_t h = znopendatabase(nullptr, (dir + "/m.dat").c_str(), ZN_OPEN_EXISTING);
    int16_t r = update ? znbeginquickupdate(h) : znbeginquickread(h);
    vvtest::signalFile(dir + "/ready", r == 0 ? "y" : "n");
    if (holdMs > 0) plat::sleepMs(static_cast<std::uint32_t>(holdMs));
    else vvtest::waitForFile(dir + "/release", 60000);
    znendquick(h);
    return r == 0 ? 0 : 1;
}

class SharingTest : public ModesTest {
protected:
    using Child = std::unique_ptr<vvtest::ChildProcess>;
    // Starts a child that opens the database, holds it (update or read) and
    // signals; it lets go after `holdMs`, or when the parent tells it to.
    Child holdInChild(bool update, int holdMs) {
        std::string arg = std::string(update ? "U:" : "R:") + std::to_string(holdMs) + ":" + dir.path();
        auto child = std::make_unique<vvtest::ChildProcess>("holdDatabase", arg);
        EXPECT_TRUE(child->started());
        EXPECT_EQ(vvtest::waitForFile(dir.file("ready")), "y");
        return child;
    }
    void letGo(Child& child) {
        vvtest::signalFile(dir.file("release"));
        EXPECT_EQ(child->wait(), 0);
    }
};

TEST_F(SharingTest, AQuickUpdateInAnotherProcessMakesOpeningBusy) {
    std::int16_t h = database();
    Child child = holdInChild(true, 0);
    notices.clear();
    EXPECT_EQ(znopenfile(h, ZN_OPEN_READ), ZN_E_BUSY);
    EXPECT_EQ(zngetlasterror(h), ZN_E_BUSY);
    EXPECT_EQ(znopenfile(h, ZN_OPEN_UPDATE), ZN_E_BUSY);
    EXPECT_EQ(fc(h)->diskFileOpen, 0);
    EXPECT_TRUE(notices.texts.empty());
    letGo(child);
    EXPECT_EQ(znopenfile(h, ZN_OPEN_UPDATE), 0);
    EXPECT_EQ(znendquick(h), 0);
}

TEST_F(SharingTest, BusyComesAfterTenAttemptsHalfASecondApart) {
    std::int16_t h = database();
    plat::setRetryDelayMs(500);
    Child child = holdInChild(true, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(znopenfile(h, ZN_OPEN_READ), ZN_E_BUSY);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 4900);
    letGo(child);
}

TEST_F(SharingTest, ReadersShareTheFile) {
    std::int16_t h = database();
    Child child = holdInChild(false, 0);
    EXPECT_EQ(znbeginquickread(h), 0);
    EXPECT_EQ(znendquick(h), 0);
    EXPECT_EQ(znbeginquickupdate(h), ZN_E_BUSY);  // but keep writers out
    letGo(child);
}

TEST_F(SharingTest, AWriterWaitsForAReaderToFinish) {
    std::int16_t h = database();
    plat::setRetryDelayMs(500);  // room for a slow machine: five seconds
    Child child = holdInChild(false, 250);
    EXPECT_EQ(znbeginquickupdate(h), 0);  // within its ten attempts
    EXPECT_EQ(znendquick(h), 0);
    letGo(child);
}

}  // namespace
