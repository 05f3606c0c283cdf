// The engine's files are plain files.  A FIFO, a device, a directory at a
// path is refused at once by every entry point that opens or replaces a
// file there, and is left as it was; a symbolic link is followed, and stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/ddz_bytes.h"
#include "support/special_files.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace {

namespace fs = std::filesystem;

class SpecialFiles : public ::testing::Test {
protected:
    void SetUp() override {
        vvtest::writeFile(dir.file("d.ddz"), vvtest::sampleFile12());
        dict = ddz_opendatabase(dir.file("d.ddz").c_str(), ZN_DDZ_MODE_FULL, "");
        ASSERT_GE(dict, 0);
        file = znopendatabase(dir.file("d.ddz").c_str(), dir.file("f.dat").c_str(), ZN_OPEN_CREATE);
        ASSERT_GE(file, 0);
        void* rec = zncreaterec(file, "ABCD", "one");
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(znsaverec(file, rec), 0);
        znreleaserec(rec);
    }
    void TearDown() override {
        znclosedatabase(file);
        ddz_releasedatabase(dict);
    }

    // What each entry point that takes a path gives for `path`, in the
    // order of kEntryPoints.
    std::vector<int> tryEveryEntryPoint(const std::string& path) {
        const char* p = path.c_str();
        std::vector<int> out;
        // Readers.
        out.push_back(ddz_opendatabase(p, ZN_DDZ_MODE_FULL, ""));
        out.push_back(znopendatabase(dir.file("d.ddz").c_str(), p, ZN_OPEN_EXISTING));
        out.push_back(znopendatabase("", p, ZN_OPEN_EXISTING));
        out.push_back(znreadstream(p));
        out.push_back(znreadstreamto(file, p));
        out.push_back(zngetfiletype(p));
        // Writers.
        out.push_back(ddz_savedatabase(dict, p));
        out.push_back(znwritestream(file, p));
        std::int16_t h = znopendatabase(dir.file("d.ddz").c_str(), p, ZN_OPEN_CREATE);
        out.push_back(h);
        if (h >= 0) znclosedatabase(h);
        h = ddz_initfile(dict, p, 0);
        out.push_back(h < 0 ? h : zncreatefile(h));
        if (h >= 0) znclosedatabase(h);
        // And the data file itself, switched to the path.
        h = znopendatabase(dir.file("d.ddz").c_str(), dir.file("f.dat").c_str(), ZN_OPEN_EXISTING);
        EXPECT_GE(h, 0);
        EXPECT_EQ(znswitchfile(h, p), 0);
        void* rec = znfirstrec(h);
        out.push_back(rec ? 0 : zngetlasterror(h));
        znreleaserec(rec);
        znclosedatabase(h);
        return out;
    }

    vvtest::NoticeCapture notices;
    vvtest::TempDir dir;
    std::int16_t dict = -1;
    std::int16_t file = -1;
};

// Nothing else opened or replaced: the failures the entry points give for a
// file they cannot open or make.  A data file that cannot be opened is -16,
// the opening's error, whatever the reason.
const std::vector<int> kRefusedPresent = {-1, -16, -1, -1, -1, 0, -1, -1, -16, -1, -16};

#ifndef _WIN32
TEST_F(SpecialFiles, AFifoNeitherBlocksNorIsReplaced) {
    const std::string fifo = dir.file("pipe");
    ASSERT_TRUE(vvtest::makeFifo(fifo));
    // Before the type was looked at, the first open waited for a writer
    // that never came.
    EXPECT_EQ(tryEveryEntryPoint(fifo), kRefusedPresent);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(SpecialFiles, ALinkToADeviceIsNeitherReadNorReplaced) {
    const std::string link = dir.file("null");
    fs::create_symlink("/dev/null", link);
    EXPECT_EQ(tryEveryEntryPoint(link), kRefusedPresent);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "/dev/null");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}
#else
TEST_F(SpecialFiles, TheNulDeviceIsNeitherReadNorWritten) {
    EXPECT_EQ(tryEveryEntryPoint("NUL"), kRefusedPresent);
}
#endif

TEST_F(SpecialFiles, ADirectoryIsNeitherReadNorReplaced) {
    const std::string sub = dir.file("sub");
    fs::create_directory(sub);
    vvtest::writeFile(dir.file("sub/inside"), {1, 2, 3});
    // A directory is no file: the readers find nothing there, and the
    // data file to be made there cannot be made.
    EXPECT_EQ(tryEveryEntryPoint(sub), (std::vector<int>{-7, -7, -7, -1, -1, 0, -1, -1, -1, -1, -16}));
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(vvtest::readFile(dir.file("sub/inside")).size(), 3u);
}

#ifndef _WIN32
// A file made at a link's path is written into the link's target, and the
// link stays, as other programs do it.
TEST_F(SpecialFiles, ALinkIsFollowedAndKept) {
    vvtest::writeFile(dir.file("t.ddz"), {'o', 'l', 'd'});
    fs::create_symlink("t.ddz", dir.file("l.ddz"));
    EXPECT_EQ(ddz_savedatabase(dict, dir.file("l.ddz").c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(dir.file("l.ddz")));
    EXPECT_EQ(zngetfiletype(dir.file("t.ddz").c_str()), 302);

    fs::create_symlink("t.str", dir.file("l.str"));  // to a file not made yet
    EXPECT_EQ(znwritestream(file, dir.file("l.str").c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(dir.file("l.str")));
    EXPECT_EQ(zngetfiletype(dir.file("t.str").c_str()), 201);

    fs::create_symlink("t.dat", dir.file("l.dat"));
    std::int16_t h = znopendatabase(dir.file("d.ddz").c_str(), dir.file("l.dat").c_str(), ZN_OPEN_CREATE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(znreadstreamto(h, dir.file("l.str").c_str()), 0);
    EXPECT_EQ(zngetnrecs(h), 1);
    znclosedatabase(h);
    EXPECT_TRUE(fs::is_symlink(dir.file("l.dat")));
    EXPECT_EQ(zngetfiletype(dir.file("t.dat").c_str()), 101);
}
#endif

}  // namespace
