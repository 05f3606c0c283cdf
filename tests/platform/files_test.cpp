// The platform's files: sharing modes, retries, whole-count transfers.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/testkit.h"

using namespace vv;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setRetryDelayMs(10);
        path = dir.wfile("f.dat");
        vvtest::writeFile(dir.file("f.dat"), {1, 2, 3, 4, 5, 6, 7, 8});
    }
    void TearDown() override { plat::setRetryDelayMs(500); }
    vvtest::TempDir dir;
    std::wstring path;
};

TEST_F(FilesTest, UpdateExcludesEveryoneReadSharesWithReaders) {
    plat::FileHandle r1 = plat::openExisting(path.c_str(), false, 1);
    plat::FileHandle r2 = plat::openExisting(path.c_str(), false, 1);
    ASSERT_NE(r1, plat::kInvalidFile);
    ASSERT_NE(r2, plat::kInvalidFile);
    EXPECT_EQ(plat::openExisting(path.c_str(), true, 2), plat::kInvalidFile);
    plat::closeFile(r1);
    plat::closeFile(r2);

    plat::FileHandle w = plat::openExisting(path.c_str(), true, 1);
    ASSERT_NE(w, plat::kInvalidFile);
    EXPECT_EQ(plat::openExisting(path.c_str(), false, 2), plat::kInvalidFile);
    EXPECT_EQ(plat::openExisting(path.c_str(), true, 2), plat::kInvalidFile);
    plat::closeFile(w);
    w = plat::openExisting(path.c_str(), true, 1);
    EXPECT_NE(w, plat::kInvalidFile);
    plat::closeFile(w);
}

TEST_F(FilesTest, RetriesUntilAnotherProcessLetsGo) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::FileHandle h = plat::openExisting(path.c_str(), true, 1);
        char c = h == plat::kInvalidFile ? 'n' : 'y';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        plat::sleepMs(300);
        plat::closeFile(h);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Held by the child: a few attempts fail, enough attempts get through.
    EXPECT_EQ(plat::openExisting(path.c_str(), false, 3), plat::kInvalidFile);
    plat::FileHandle h = plat::openExisting(path.c_str(), false, 200);
    EXPECT_NE(h, plat::kInvalidFile);
    plat::closeFile(h);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(FilesTest, FileInUseIsNeitherReplacedNorDeleted) {
    plat::FileHandle r = plat::openExisting(path.c_str(), false, 1);
    ASSERT_NE(r, plat::kInvalidFile);
    EXPECT_EQ(plat::createFile(path.c_str()), plat::kInvalidFile);
    EXPECT_FALSE(plat::deleteFile(path.c_str()));
    EXPECT_EQ(vvtest::readFile(dir.file("f.dat")).size(), 8u);
    plat::closeFile(r);
    plat::FileHandle c = plat::createFile(path.c_str());
    EXPECT_NE(c, plat::kInvalidFile);
    plat::closeFile(c);
    EXPECT_TRUE(vvtest::readFile(dir.file("f.dat")).empty());
}

TEST_F(FilesTest, MissingFileFailsAtOnce) {
    std::wstring missing = dir.wfile("missing.dat");
    plat::setRetryDelayMs(60000);  // a retry would hang the test
    EXPECT_EQ(plat::openExisting(missing.c_str(), false, 10), plat::kInvalidFile);
    EXPECT_FALSE(plat::fileExists(missing.c_str()));
    EXPECT_FALSE(plat::fileExists(dir.wfile("").c_str()));  // a directory is no file
}

TEST_F(FilesTest, CreateReplacesAndTransfersAreWhole) {
    plat::FileHandle h = plat::createFile(path.c_str());
    ASSERT_NE(h, plat::kInvalidFile);
    EXPECT_EQ(plat::fileSize(h), 0);
    const char data[] = "abcdefgh";
    EXPECT_EQ(plat::writeAt(h, 4, data, 8), 8);
    char back[8] = {};
    EXPECT_EQ(plat::readAt(h, 4, back, 8), 8);
    EXPECT_EQ(std::memcmp(back, data, 8), 0);
    EXPECT_EQ(plat::readAt(h, 8, back, 8), -1);  // only 4 bytes there
    ASSERT_TRUE(plat::seek(h, 0));
    EXPECT_EQ(plat::readSeq(h, back, 4), 4);
    EXPECT_EQ(plat::readSeq(h, back, 9), -1);
    plat::closeFile(h);
    EXPECT_TRUE(plat::deleteFile(path.c_str()));
    EXPECT_FALSE(plat::fileExists(path.c_str()));
    EXPECT_EQ(plat::createFile(dir.wfile("no/such/dir.dat").c_str()), plat::kInvalidFile);
}

TEST(Text, NarrowIsUtf8AndConversionsRespectTheBuffer) {
    wchar_t w[8];
    EXPECT_EQ(plat::ansiToWide("caf\xC3\xA9", w, 8), 4u);
    EXPECT_EQ(std::wstring(w), L"caf\u00E9");
    EXPECT_EQ(plat::ansiToWide("abcdef", w, 3), 2u);
    EXPECT_EQ(std::wstring(w), L"ab");
    char n[8];
    EXPECT_EQ(plat::wideToAnsi(L"\u00E9\u00E9\u00E9\u00E9", n, 8), 6u);  // never splits a character
    EXPECT_EQ(std::string(n), "\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(plat::wideToAnsi(L"\U0001F600", nullptr, 0), 4u);
}

TEST(Ini, ReadsOneKeyOfOneSection) {
    vvtest::TempDir dir;
    std::string ini = dir.file("x.ini");
    const char text[] = "[A]\nkey=wrong\n[VEDAZ]\n  DebugWnd =  1 \nLong=0123456789\n";
    vvtest::writeFile(ini, std::vector<std::uint8_t>(text, text + sizeof text - 1));
    char out[6];
    plat::readIniString(ini.c_str(), "VEDAZ", "DebugWnd", out, sizeof out);
    EXPECT_STREQ(out, "1");
    plat::readIniString(ini.c_str(), "VEDAZ", "Long", out, sizeof out);
    EXPECT_STREQ(out, "01234");
    plat::readIniString(ini.c_str(), "VEDAZ", "key", out, sizeof out);
    EXPECT_STREQ(out, "");
    plat::readIniString(dir.file("none.ini").c_str(), "VEDAZ", "DebugWnd", out, sizeof out);
    EXPECT_STREQ(out, "");
}

}  // namespace
