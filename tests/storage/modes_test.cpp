// The quick modes, flushing, closing, releasing and switching, and the
// sharing of a data file between real processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "engine/monitor.h"
#include "storage/access.h"
#include "storage_fixture.h"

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
    std::int32_t storedRecordCount(const std::string& name = "m.dat") {
        return get32(vvtest::readFile(dir.file(name)).data() + 22);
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
    EXPECT_EQ(storedRecordCount(), 0);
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
    EXPECT_EQ(vvtest::readFile(dir.file("m.dat"))[4 * kPs - 1], 0x99);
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

// Sharing between processes: a child holds the file in one mode and tells
// the parent through a pipe; the parent tries its own opening.
class SharingTest : public ModesTest {
protected:
    // Forks a child that opens the database, holds it (update or read) and
    // signals; it lets go after `holdMs`, or when the parent writes to it.
    pid_t holdInChild(bool update, int holdMs) {
        EXPECT_EQ(pipe(ready_), 0);
        EXPECT_EQ(pipe(release_), 0);
        std::string path = dir.file("m.dat");
        pid_t child = fork();
        if (child == 0) {
            std::int16_t h = znopendatabase(nullptr, path.c_str(), ZN_OPEN_EXISTING);
            int16_t r = update ? znbeginquickupdate(h) : znbeginquickread(h);
            char c = r == 0 ? 'y' : 'n';
            if (write(ready_[1], &c, 1) != 1) _exit(2);
            if (holdMs > 0) plat::sleepMs(static_cast<std::uint32_t>(holdMs));
            else if (read(release_[0], &c, 1) != 1) _exit(3);
            znendquick(h);
            _exit(r == 0 ? 0 : 1);
        }
        char c = 0;
        EXPECT_EQ(read(ready_[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        return child;
    }
    void letGo(pid_t child) {
        char c = 'g';
        EXPECT_EQ(write(release_[1], &c, 1), 1);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
    }
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
};

TEST_F(SharingTest, AQuickUpdateInAnotherProcessMakesOpeningBusy) {
    std::int16_t h = database();
    pid_t child = holdInChild(true, 0);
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
    pid_t child = holdInChild(true, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(znopenfile(h, ZN_OPEN_READ), ZN_E_BUSY);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 4900);
    letGo(child);
}

TEST_F(SharingTest, ReadersShareTheFile) {
    std::int16_t h = database();
    pid_t child = holdInChild(false, 0);
    EXPECT_EQ(znbeginquickread(h), 0);
    EXPECT_EQ(znendquick(h), 0);
    EXPECT_EQ(znbeginquickupdate(h), ZN_E_BUSY);  // but keep writers out
    letGo(child);
}

TEST_F(SharingTest, AWriterWaitsForAReaderToFinish) {
    std::int16_t h = database();
    plat::setRetryDelayMs(100);
    pid_t child = holdInChild(false, 250);
    EXPECT_EQ(znbeginquickupdate(h), 0);  // within its ten attempts
    EXPECT_EQ(znendquick(h), 0);
    letGo(child);
}

}  // namespace
