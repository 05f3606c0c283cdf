// Sharing a data file with another process: the child is a second program
// that opens the same file through the engine and holds it, so the sharing
// modes and the retries meet a real other opener on every platform.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "storage/access.h"
#include "storage_fixture.h"
#include "support/child_process.h"

using namespace vv;

namespace {

// arg: the mode letter (U update, R read), ':', the directory.  Opens
// dir/a.dat in that mode, says so in dir/held ("y" or "n"), and holds it
// until dir/release appears.
VVTEST_CHILD_ROLE(holdDataFile) {
    bool update = arg[0] == 'U';
    std::string dir = arg.substr(2);
    std::string file = dir + "/a.dat";
    std::wstring wide(file.begin(), file.end());
    vvtest::Layout l;
    FileControlParams p{-1, wide.c_str(), l.pageSize, l.keyType, l.keyOrder,
                        l.classIdLength, l.objIdLength, l.cache, l.userVersion, false};
    std::int16_t h = setupFileControl(p);
    FileControl* fc = h >= 0 ? engine().fileTable[h] : nullptr;
    bool held = fc && openWithMode(fc, update ? kModeUpdate : kModeRead) == 0;
    vvtest::signalFile(dir + "/held", held ? "y" : "n");
    vvtest::waitForFile(dir + "/release", 60000);
    if (held) closeDataFile(fc);
    return held ? 0 : 1;
}

class ProcessTest : public vvtest::StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        vvtest::writePages(dir.file("a.dat"), vvtest::emptyFile());
        fc = setUp(vvtest::Layout{}, dir.wfile("a.dat"));
        ASSERT_NE(fc, nullptr);
    }
    // Starts a child holding the file; false when it could not.
    bool childHolds(char mode) {
        child = std::make_unique<vvtest::ChildProcess>("holdDataFile", std::string(1, mode) + ":" + dir.path());
        return child->started() && vvtest::waitForFile(dir.file("held")) == "y";
    }
    int releaseChild() {
        vvtest::signalFile(dir.file("release"));
        return child->wait();
    }
    FileControl* fc = nullptr;
    std::unique_ptr<vvtest::ChildProcess> child;
};

TEST_F(ProcessTest, AFileHeldForUpdateElsewhereGivesMinusSixteenAfterTheRetries) {
    ASSERT_TRUE(childHolds('U'));
    EXPECT_EQ(openWithMode(fc, kModeRead), ZN_E_BUSY);
    EXPECT_EQ(fc->lastError, ZN_E_BUSY);
    EXPECT_FALSE(fc->diskFileOpen);
    fc->lastError = 0;
    EXPECT_EQ(openWithMode(fc, kModeUpdate), ZN_E_BUSY);
    EXPECT_TRUE(notices.texts.empty());  // returned, not shown
    EXPECT_EQ(releaseChild(), 0);

    fc->lastError = 0;
    EXPECT_EQ(openWithMode(fc, kModeUpdate), 0);
    EXPECT_EQ(closeDataFile(fc), 0);
}

TEST_F(ProcessTest, ReadersShareAcrossProcessesAndKeepWritersOut) {
    ASSERT_TRUE(childHolds('R'));
    EXPECT_EQ(openWithMode(fc, kModeRead), 0);
    EXPECT_EQ(closeDataFile(fc), 0);
    EXPECT_EQ(openWithMode(fc, kModeUpdate), ZN_E_BUSY);
    EXPECT_EQ(releaseChild(), 0);
}

TEST_F(ProcessTest, AWaitingOpeningGetsTheFileWhenTheOtherProcessLetsGo) {
    ASSERT_TRUE(childHolds('U'));
    // Release while this process is still retrying: with a long delay
    // between the attempts, one of the later ones finds the file free.
    plat::setRetryDelayMs(300);
    vvtest::signalFile(dir.file("release"));
    EXPECT_EQ(openWithMode(fc, kModeUpdate), 0);
    EXPECT_EQ(closeDataFile(fc), 0);
    EXPECT_EQ(child->wait(), 0);
}

}  // namespace
