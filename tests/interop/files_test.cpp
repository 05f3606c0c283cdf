// The engine's files are the same on Linux and on Windows.
//
// tests/data/interop/<platform>/ keeps small files written by the build of
// each platform.  Every build writes the same files again and compares them
// byte for byte with those of every platform, and reads the files of every
// platform back through the flat interface.  After a deliberate change of a
// file format, each platform's build rewrites its own set:
//   VV_WRITE_INTEROP=1 build/default/tests/vv_interop_tests
//   VV_WRITE_INTEROP=1 cmake/toolchains/wine-run build/windows/wineprefix build/windows/bin/vv_interop_tests.exe
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dictionary/ddz_bytes.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const char kThisPlatform[] = "windows";
#else
const char kThisPlatform[] = "linux";
#endif
const char* const kPlatforms[] = {"linux", "windows"};

fs::path fixtureDir(const char* platform) { return fs::path(VV_TEST_DATA_DIR) / "interop" / platform; }

// ---------------------------------------------------------------- the files

// The sample dictionary with a password.
void writeDictionary(const std::string& path) {
    vvtest::TempDir tmp;
    vvtest::HeaderFields small;
    small.pageSize = 512;  // keeps the data file fixture at 2 KB
    vvtest::writeFile(tmp.file("in.ddz"), vvtest::sampleFile12(small));
    std::int16_t d = ddz_opendatabase(tmp.file("in.ddz").c_str(), ZN_DDZ_MODE_FULL, "");
    ASSERT_GE(d, 0);
    EXPECT_EQ(ddz_setpassword(d, "Secret"), 0);
    EXPECT_EQ(ddz_savedatabase(d, path.c_str()), 0);
    ddz_releasedatabase(d);
}

void readDictionary(const std::string& path) {
    EXPECT_EQ(zngetfiletype(path.c_str()), ZN_FILETYPE_DICTIONARY);
    std::int16_t d = ddz_opendatabase(path.c_str(), ZN_DDZ_MODE_PASSWORD, "Secret");
    ASSERT_GE(d, 0);
    char symbol[32];
    EXPECT_STREQ(ddz_attIDtosymbol(d, 1500, symbol), "Name");
    EXPECT_STREQ(ddz_classIDtosymbol(d, "CUST", symbol), "Customer");
    EXPECT_EQ(ddz_datatypesize(d, 1660), 14);
    EXPECT_EQ(ddz_getcharset(d, 1510), 8);
    std::int16_t keyType = 0, keyOrder = 0, classLen = 0, objLen = 0;
    EXPECT_EQ(ddz_getIDinfo(d, &keyType, &keyOrder, &classLen, &objLen), 0);
    EXPECT_EQ(keyType, 20);
    EXPECT_EQ(classLen, 4);
    EXPECT_EQ(objLen, 16);
    ddz_releasedatabase(d);
}

// A new data file on that dictionary, its user types in the header.
void writeEmptyDataFile(const std::string& path) {
    vvtest::TempDir tmp;
    writeDictionary(tmp.file("d.ddz"));
    std::int16_t f = znopendatabase(tmp.file("d.ddz").c_str(), path.c_str(), ZN_OPEN_CREATE);
    ASSERT_GE(f, 0);
    EXPECT_EQ(znsetupdatevernmb(f, 77), 0);
    EXPECT_EQ(znreleasefile(f), 0);
}

// Opened without a dictionary: the header gives the key layout and types.
void readEmptyDataFile(const std::string& path) {
    EXPECT_EQ(zngetfiletype(path.c_str()), ZN_FILETYPE_DATA);
    std::int16_t f = znopendatabase(nullptr, path.c_str(), ZN_OPEN_EXISTING);
    ASSERT_GE(f, 0);
    EXPECT_EQ(zngetupdatevernmb(f), 77);
    EXPECT_EQ(zngetnrecs(f), 0);
    std::int16_t d = zngetddz(f);
    EXPECT_EQ(ddz_datatypesize(d, 1650), 16);
    EXPECT_EQ(ddz_datatypesize(d, 1660), 14);
    std::int16_t keyType = 0, keyOrder = 0, classLen = 0, objLen = 0;
    EXPECT_EQ(ddz_getIDinfo(d, &keyType, &keyOrder, &classLen, &objLen), 0);
    EXPECT_EQ(classLen, 4);
    EXPECT_EQ(objLen, 16);
    EXPECT_EQ(znreleasefile(f), 0);
}

struct Kind {
    const char* name;
    std::function<void(const std::string&)> write;
    std::function<void(const std::string&)> read;
};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"dictionary.ddz", &writeDictionary, &readDictionary},
        {"empty.dat", &writeEmptyDataFile, &readEmptyDataFile},
    };
    return k;
}

class Interop : public ::testing::TestWithParam<Kind> {
protected:
    vvtest::NoticeCapture notices;
};

TEST_P(Interop, WritesTheBytesOfEveryPlatform) {
    const Kind& k = GetParam();
    vvtest::TempDir tmp;
    std::string mine = tmp.file(k.name);
    k.write(mine);
    std::vector<std::uint8_t> bytes = vvtest::readFile(mine);
    ASSERT_FALSE(bytes.empty());
    if (const char* w = std::getenv("VV_WRITE_INTEROP"); w && *w == '1') {
        fs::create_directories(fixtureDir(kThisPlatform));
        vvtest::writeFile((fixtureDir(kThisPlatform) / k.name).string(), bytes);
        GTEST_SKIP() << "rewrote the " << kThisPlatform << " fixture " << k.name;
    }
    for (const char* p : kPlatforms) {
        fs::path fixture = fixtureDir(p) / k.name;
        ASSERT_TRUE(fs::exists(fixture)) << fixture;
        EXPECT_EQ(bytes, vvtest::readFile(fixture.string())) << "differs from " << fixture;
    }
    EXPECT_TRUE(notices.texts.empty());
}

TEST_P(Interop, ReadsTheFilesOfEveryPlatform) {
    const Kind& k = GetParam();
    for (const char* p : kPlatforms) {
        SCOPED_TRACE(p);
        fs::path fixture = fixtureDir(p) / k.name;
        ASSERT_TRUE(fs::exists(fixture)) << fixture;
        // A copy: reading must not depend on the fixture being writable.
        vvtest::TempDir tmp;
        std::string copy = tmp.file(k.name);
        vvtest::writeFile(copy, vvtest::readFile(fixture.string()));
        k.read(copy);
    }
    EXPECT_TRUE(notices.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, Interop, ::testing::ValuesIn(kinds()),
                         [](const auto& p) {
                             std::string n = p.param.name;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

}  // namespace
