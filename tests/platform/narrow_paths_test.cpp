// A narrow path names the file whose name is exactly its bytes.  On POSIX a
// name is bytes and need not be UTF-8: every narrow entry point must reach
// that very name, and never another one whose name would read the same.
// (Windows narrows paths with the platform's own ANSI conversion, the one
// its own narrow file functions use.)
#include <gtest/gtest.h>

#ifndef _WIN32

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dictionary/ddz_bytes.h"
#include "platform/platform.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The names in a directory, as bytes.
std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().native());
    return out;
}

TEST(NarrowText, AnyBytesComeBackFromWideText) {
    const std::string cases[] = {
        "caf\xE9",        // Latin-1, not UTF-8
        "\xFF\xFE\x80",   // bytes that never start a character
        "a\xC3",          // a character cut short at the end
        "\xC3(",          // a lead byte without its continuation
        "\xE0\x80\xAF",   // an overlong form
        "\xED\xB3\xA9",   // an encoded surrogate: U+DCE9 is never read from it
        "\xEF\xBF\xBD",   // a real U+FFFD
        "caf\xC3\xA9 \xF0\x9F\x98\x80",  // valid UTF-8
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        wchar_t wide[32];
        std::size_t n = vv::plat::ansiToWide(c.c_str(), wide, 32);
        EXPECT_EQ(vv::plat::ansiToWide(c.c_str(), nullptr, 0), n);
        char back[64];
        EXPECT_EQ(vv::plat::wideToAnsi(wide, back, sizeof back), c.size());
        EXPECT_EQ(std::string(back), c);
    }
    wchar_t wide[8];
    ASSERT_EQ(vv::plat::ansiToWide("\xE9\xC3\xA9", wide, 8), 2u);
    EXPECT_EQ(wide[0], static_cast<wchar_t>(0xDCE9));  // the undecodable byte, carried
    EXPECT_EQ(wide[1], static_cast<wchar_t>(0xE9));    // a real e-acute
    // A cut never splits what one wide character carries.
    char cut[3];
    EXPECT_EQ(vv::plat::wideToAnsi(L"\xDCE9\x00E9", cut, sizeof cut), 1u);
    EXPECT_EQ(std::string(cut), "\xE9");
}

class NarrowPaths : public ::testing::Test {
protected:
    void SetUp() override {
        vvtest::writeFile(dir.file("d\xE9.ddz"), vvtest::sampleFile12());
        dict = ddz_opendatabase(dir.file("d\xE9.ddz").c_str(), ZN_DDZ_MODE_FULL, "");
        ASSERT_GE(dict, 0);
    }
    void TearDown() override { ddz_releasedatabase(dict); }

    vvtest::NoticeCapture notices;
    vvtest::TempDir dir;
    std::int16_t dict = -1;
};

TEST_F(NarrowPaths, EveryEntryPointNamesTheFileByItsBytes) {
    const std::string data = dir.file("f\xE9\xFF.dat");
    std::int16_t h = znopendatabase(dir.file("d\xE9.ddz").c_str(), data.c_str(), ZN_OPEN_CREATE);
    ASSERT_GE(h, 0);
    char name[ZN_FILENAME_SIZE];
    ASSERT_EQ(zngetfilename(h, name), 0);
    EXPECT_EQ(std::string(name), data);
    void* rec = zncreaterec(h, "ABCD", "one");
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(znsaverec(h, rec), 0);
    znreleaserec(rec);

    const std::string stream = dir.file("s\xE9.str");
    EXPECT_EQ(znwritestream(h, stream.c_str()), 0);
    EXPECT_EQ(zngetfiletype(stream.c_str()), 201);
    std::int16_t copy = znreadstream(stream.c_str());
    ASSERT_GE(copy, 0);
    EXPECT_EQ(zngetnrecs(copy), 1);
    znclosedatabase(copy);
    EXPECT_EQ(znreadstreamto(h, stream.c_str()), 0);
    znclosedatabase(h);

    // The dictionary from the data file's header, and the data file again.
    h = znopendatabase("", data.c_str(), ZN_OPEN_EXISTING);
    ASSERT_GE(h, 0);
    EXPECT_EQ(zngetnrecs(h), 1);
    // Switched to a second name, the handle reads that file.
    std::filesystem::copy_file(data, dir.file("g\xE9.dat"));
    EXPECT_EQ(znswitchfile(h, dir.file("g\xE9.dat").c_str()), 0);
    EXPECT_EQ(zngetnrecs(h), 1);
    znclosedatabase(h);

    EXPECT_EQ(ddz_savedatabase(dict, dir.file("o\xE9\xFF.ddz").c_str()), 0);
    std::int16_t again = ddz_opendatabase(dir.file("o\xE9\xFF.ddz").c_str(), ZN_DDZ_MODE_FULL, "");
    EXPECT_GE(again, 0);
    ddz_releasedatabase(again);
    h = ddz_initfile(dict, dir.file("i\xE9.dat").c_str(), 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(zncreatefile(h), 0);
    znclosedatabase(h);

    // Nothing else was made: no name with a replacement character.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"d\xE9.ddz", "f\xE9\xFF.dat", "s\xE9.str", "g\xE9.dat",
                                                            "o\xE9\xFF.ddz", "i\xE9.dat"}));
}

TEST_F(NarrowPaths, ANameThatWouldReadTheSameIsLeftAlone) {
    const Bytes other = {'k', 'e', 'e', 'p'};
    vvtest::writeFile(dir.file("keep\xEF\xBF\xBD.txt"), other);  // U+FFFD spelt out
    EXPECT_EQ(ddz_savedatabase(dict, dir.file("keep\xE9.txt").c_str()), 0);
    EXPECT_EQ(vvtest::readFile(dir.file("keep\xEF\xBF\xBD.txt")), other);
    EXPECT_FALSE(vvtest::readFile(dir.file("keep\xE9.txt")).empty());
    // And the reader does not take one for the other.
    EXPECT_EQ(zngetfiletype(dir.file("keep\xE9.txt").c_str()), 302);
    EXPECT_EQ(zngetfiletype(dir.file("keep\xFF.txt").c_str()), 0);
}

}  // namespace

#endif  // _WIN32
