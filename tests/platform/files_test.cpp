// The platform's files: sharing modes, retries, whole-count transfers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif
#include "support/child_process.h"
#include "support/special_files.h"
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

// Holds dir/f.dat for update until dir/release appears, and 300 ms longer;
// dir/ready says whether it got it.  The parent decides when the hold ends:
// a hold of a fixed time could be over before a parent on a loaded machine
// even looks.
VVTEST_CHILD_ROLE(holdForUpdate) {
    std::string file = arg + "/f.dat";
    std::wstring wide(file.begin(), file.end());
    plat::FileHandle h = plat::openExisting(wide.c_str(), true, 1);
    vvtest::signalFile(arg + "/ready", h == plat::kInvalidFile ? "n" : "y");
    vvtest::waitForFile(arg + "/release", 60000);
    plat::sleepMs(300);
    plat::closeFile(h);
    return 0;
}

TEST_F(FilesTest, RetriesUntilAnotherProcessLetsGo) {
    vvtest::ChildProcess child("holdForUpdate", dir.path());
    ASSERT_TRUE(child.started());
    ASSERT_EQ(vvtest::waitForFile(dir.file("ready")), "y");
    // Held by the child: a few attempts fail ...
    EXPECT_EQ(plat::openExisting(path.c_str(), false, 3), plat::kInvalidFile);
    // ... and attempts started while it still holds get through once it lets
    // go (at least 20 s of them, room for a slow machine).
    vvtest::signalFile(dir.file("release"));
    plat::FileHandle h = plat::openExisting(path.c_str(), false, 2000);
    EXPECT_NE(h, plat::kInvalidFile);
    plat::closeFile(h);
    EXPECT_EQ(child.wait(), 0);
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

// Pieces held apart in memory land end to end from the offset, in one call
// of more pieces than one system call takes too, and nothing else of the
// file changes.
TEST_F(FilesTest, AGatheredWriteLaysItsPiecesEndToEnd) {
    plat::FileHandle h = plat::openExisting(path.c_str(), true, 1);
    ASSERT_NE(h, plat::kInvalidFile);
    const std::uint8_t a[3] = {0xA1, 0xA2, 0xA3}, b[3] = {0xB1, 0xB2, 0xB3};
    const void* two[] = {a, b};
    EXPECT_EQ(plat::writeAtGather(h, 1, two, 2, 3), 6);
    EXPECT_EQ(plat::writeAtGather(h, 2, two, 0, 3), 0);
    EXPECT_EQ(plat::writeAtGather(h, -1, two, 2, 3), -1);
    EXPECT_EQ(plat::writeAtGather(h, 0, two, 2, -3), -1);
    EXPECT_EQ(plat::writeAtGather(plat::kInvalidFile, 0, two, 2, 3), -1);
    plat::closeFile(h);  // (Windows lets no one else read a file held for update)
    std::vector<std::uint8_t> expected = {1, 0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3, 8};
    EXPECT_EQ(vvtest::readFile(dir.file("f.dat")), expected);

    // 40 pieces of 5 bytes past the end: the file grows to hold them.
    h = plat::openExisting(path.c_str(), true, 1);
    ASSERT_NE(h, plat::kInvalidFile);
    std::vector<std::vector<std::uint8_t>> many;
    std::vector<const void*> pieces;
    expected.resize(10, 0);
    for (int k = 0; k < 40; ++k) {
        many.push_back(std::vector<std::uint8_t>(5, static_cast<std::uint8_t>(k + 1)));
        expected.insert(expected.end(), many.back().begin(), many.back().end());
    }
    for (const auto& m : many) pieces.push_back(m.data());
    EXPECT_EQ(plat::writeAtGather(h, 10, pieces.data(), 40, 5), 200);
    plat::closeFile(h);
    EXPECT_EQ(vvtest::readFile(dir.file("f.dat")), expected);
}

// A scattered read fills its pieces end to end from the offset, in one
// call of more pieces than one system call takes too; where the file ends
// inside the run it gives the bytes read up to there, and the pieces past
// the end keep what they held.
TEST_F(FilesTest, AScatteredReadFillsItsPiecesUpToTheEndOfTheFile) {
    std::vector<std::uint8_t> file(10);
    for (int k = 0; k < 40; ++k) file.insert(file.end(), 5, static_cast<std::uint8_t>(k + 1));
    vvtest::writeFile(dir.file("f.dat"), file);  // 210 bytes: 10, then 40 pieces of 5
    plat::FileHandle h = plat::openExisting(path.c_str(), false, 1);
    ASSERT_NE(h, plat::kInvalidFile);
    std::vector<std::vector<std::uint8_t>> many(40, std::vector<std::uint8_t>(5, 0xEE));
    std::vector<void*> pieces;
    for (auto& m : many) pieces.push_back(m.data());
    EXPECT_EQ(plat::readAtScatter(h, 10, pieces.data(), 40, 5), 200);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(many[k], std::vector<std::uint8_t>(5, static_cast<std::uint8_t>(k + 1)));

    struct Case {
        std::int64_t offset;
        std::int32_t count, pieceBytes;
        std::int32_t result;
    };
    const Case cases[] = {
        {200, 3, 5, 10},   // the end of the file after the second piece
        {203, 3, 5, 7},    // inside the second piece
        {210, 3, 5, 0},    // at the end
        {400, 3, 5, 0},    // past it
        {0, 0, 5, 0},      // no piece
        {-1, 3, 5, -1},    // no such offset
        {0, 3, 0, -1},     // no bytes in a piece
        {0, 3, -5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", " + std::to_string(c.count) + " pieces of " +
                     std::to_string(c.pieceBytes));
        for (auto& m : many) std::fill(m.begin(), m.end(), 0xEE);
        ASSERT_EQ(plat::readAtScatter(h, c.offset, pieces.data(), c.count, c.pieceBytes), c.result);
        std::vector<std::uint8_t> got;
        for (int k = 0; k < 3; ++k) got.insert(got.end(), many[k].begin(), many[k].end());
        for (std::int32_t i = 0; i < 15; ++i) {
            const bool read = c.result > 0 && i < c.result;
            EXPECT_EQ(got[i], read ? file[c.offset + i] : 0xEE) << "byte " << i;
        }
    }
    EXPECT_EQ(plat::readAtScatter(plat::kInvalidFile, 0, pieces.data(), 3, 5), -1);
    plat::closeFile(h);
}

#ifndef _WIN32
// A gathered write that moves only part of its bytes and then cannot go on
// (here the file size limit: the system writes up to it, then refuses) is
// a failure, never the count.
TEST_F(FilesTest, AGatheredWriteCutShortFails) {
    struct rlimit was {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    plat::FileHandle h = plat::openExisting(path.c_str(), true, 1);
    ASSERT_NE(h, plat::kInvalidFile);
    std::vector<std::uint8_t> p0(8, 0xC0), p1(8, 0xC1), p2(8, 0xC2);
    const void* pieces[] = {p0.data(), p1.data(), p2.data()};
    struct rlimit low = was;
    low.rlim_cur = 20;  // the second piece ends past it
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const std::int32_t r = plat::writeAtGather(h, 8, pieces, 3, 8);
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, -1);
    plat::closeFile(h);
    std::vector<std::uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8};
    expected.insert(expected.end(), 8, 0xC0);
    expected.insert(expected.end(), 4, 0xC1);
    EXPECT_EQ(vvtest::readFile(dir.file("f.dat")), expected) << "the bytes up to the limit are there";
}

// The access time of a file, in nanoseconds.
std::int64_t accessTimeOf(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
}

// Reads through a handle opened to leave the access time alone do; a
// handle opened without it (as a control: a mount that never updates it
// skips the test) moves it.  The access time is set an hour back, before
// the file's last change, so that even a relative update policy updates it
// at once.
// A file of another owner, for whom the system refuses the flag, still
// opens and reads.
TEST_F(FilesTest, ReadsThatLeaveTheAccessTimeAlone) {
    const std::string file = dir.file("f.dat");
    auto ageAccessTime = [&] {
        struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {0, UTIME_OMIT}};
        return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
    };
    auto readOnce = [&](bool noAccessTime) {
        plat::FileHandle h = plat::openExisting(path.c_str(), false, 1, nullptr, false, noAccessTime);
        if (h == plat::kInvalidFile) return false;
        char back[8] = {};
        const bool whole = plat::readAt(h, 0, back, 8) == 8 && back[7] == 8;
        plat::closeFile(h);
        return whole;
    };
    ASSERT_TRUE(ageAccessTime());
    std::int64_t aged = accessTimeOf(file);
    ASSERT_TRUE(readOnce(false));
    if (accessTimeOf(file) == aged) GTEST_SKIP() << "this mount does not update access times";

    ASSERT_TRUE(ageAccessTime());
    aged = accessTimeOf(file);
    ASSERT_TRUE(readOnce(true));
    ASSERT_TRUE(readOnce(true));
    EXPECT_EQ(accessTimeOf(file), aged);

    // A file this process does not own (unless it runs as root, whom the
    // system lets do anything).
    const char* other = "/etc/passwd";
    struct stat st {};
    if (::geteuid() != 0 && ::stat(other, &st) == 0 && st.st_uid != ::geteuid() && ::access(other, R_OK) == 0) {
        plat::FileHandle h = plat::openExisting(L"/etc/passwd", false, 1, nullptr, false, true);
        ASSERT_NE(h, plat::kInvalidFile);
        char byte = 0;
        EXPECT_EQ(plat::readAt(h, 0, &byte, 1), 1);
        plat::closeFile(h);
    }
}

// Only a plain file is deleted: a link stays (and so does its target), as
// does a FIFO, which is not even opened to see whether it is in use.
TEST_F(FilesTest, DeleteRemovesOnlyAPlainFile) {
    std::filesystem::create_symlink("f.dat", dir.file("link"));
    ASSERT_TRUE(vvtest::makeFifo(dir.file("pipe")));
    EXPECT_FALSE(plat::deleteFile(dir.wfile("link").c_str()));
    EXPECT_FALSE(plat::deleteFile(dir.wfile("pipe").c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe")));
    EXPECT_EQ(vvtest::readFile(dir.file("f.dat")).size(), 8u);
}
#endif

#ifdef _WIN32
TEST(Text, NarrowIsTheAnsiCodePageAndConversionsRespectTheBuffer) {
    wchar_t w[8];
    EXPECT_EQ(plat::ansiToWide("caf\xE9 \x80", w, 8), 6u);
    EXPECT_EQ(std::wstring(w), L"caf\u00E9 \u20AC");
    EXPECT_EQ(plat::ansiToWide("abcdef", w, 3), 2u);
    EXPECT_EQ(std::wstring(w), L"ab");
    char n[8];
    EXPECT_EQ(plat::wideToAnsi(L"\u20AC\u00E9\u00E9\u00E9\u00E9", n, 4), 3u);
    EXPECT_EQ(std::string(n), "\x80\xE9\xE9");
    EXPECT_EQ(plat::wideToAnsi(L"abc", nullptr, 0), 3u);
}
#else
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
#endif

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
