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
// Runs a write test and a read test over each kind of file listed in kinds(). The writers build on
// one another: both data files start from the dictionary of writeDictionary, and the stream is
// exported from a file made by writeRecords. The write test compares the new bytes with the
// fixtures of both platforms or, on request, replaces this platform's own; the read test opens
// copies of all fixtures. The readers compute the expected values again from the record number, so
// a writer and its reader must change together.
const char kThisPlatform[] = "windows";
#else
const char kThisPlatform[] = "linux";
#endif
// These are also the directory names of the fixtures. kThisPlatform has to be among them, or a
// rewritten set would not be compared with anything.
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
    // A failed ASSERT leaves only this helper, not the test. The callers run on, so they check
    // their own handles as well.
    ASSERT_GE(d, 0);
    // Set before saving, so that the saved file is the protected one; readDictionary opens it with
    // the same word.
    EXPECT_EQ(ddz_setpassword(d, "Secret"), 0);
    EXPECT_EQ(ddz_savedatabase(d, path.c_str()), 0);
    ddz_releasedatabase(d);
}

// The sample dictionary's text keys: class identifiers of 4 characters,
// object identifiers of 16.
void expectSampleKeyLayout(std::int16_t d) {
    std::int16_t keyType = 0, keyOrder = 0, classLen = 0, objLen = 0;
    EXPECT_EQ(ddz_getIDinfo(d, &keyType, &keyOrder, &classLen, &objLen), 0);
    EXPECT_EQ(keyType, 20);
    EXPECT_EQ(keyOrder, 1);
    EXPECT_EQ(classLen, 4);
    EXPECT_EQ(objLen, 16);
}

void readDictionary(const std::string& path) {
    EXPECT_EQ(zngetfiletype(path.c_str()), ZN_FILETYPE_DICTIONARY);
    std::int16_t d = ddz_opendatabase(path.c_str(), ZN_DDZ_MODE_PASSWORD, "Secret");
    ASSERT_GE(d, 0);
    char symbol[32];
    EXPECT_STREQ(ddz_attIDtosymbol(d, 1500, symbol), "Name");
    EXPECT_STREQ(ddz_classIDtosymbol(d, "CUST", symbol), "Customer");
    EXPECT_EQ(ddz_datatypesize(d, 1660), 14);
    // The same 8 is passed by hand in checkRecords, where no dictionary supplies it.
    EXPECT_EQ(ddz_getcharset(d, 1510), 8);
    expectSampleKeyLayout(d);
    ddz_releasedatabase(d);
}

// A new data file on that dictionary, its user types in the header.
void writeEmptyDataFile(const std::string& path) {
    vvtest::TempDir tmp;
    writeDictionary(tmp.file("d.ddz"));
    std::int16_t f = znopendatabase(tmp.file("d.ddz").c_str(), path.c_str(), ZN_OPEN_CREATE);
    ASSERT_GE(f, 0);
    // readEmptyDataFile expects the same 77, which shows that a number set after creation reaches
    // the file.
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
    // No dictionary was named at opening, yet the file has one to ask: the sizes and the key
    // layout below are read through this handle.
    std::int16_t d = zngetddz(f);
    EXPECT_EQ(ddz_datatypesize(d, 1650), 16);
    EXPECT_EQ(ddz_datatypesize(d, 1660), 14);
    expectSampleKeyLayout(d);
    EXPECT_EQ(znreleasefile(f), 0);
}

// Records of every kind of attribute, some with attachments, enough of
// them to split pages, and a body long enough for an overflow chain.
constexpr int kRecords = 40;

// Gives OBJ1000 to OBJ1039. The fixed width keeps text order and number order the same, and
// checkRecords gets i back from the digits: 1005 - 1000 = 5.
std::string objectId(int i) { return "OBJ" + std::to_string(1000 + i); }

// Length and contents both depend on i, so a mixed-up attachment is noticed: record 1 gets 137
// bytes and record 37, the last one with an attachment, 1469. The byte values wrap at 256.
std::vector<std::uint8_t> attachmentOf(int i) {
    std::vector<std::uint8_t> a(static_cast<std::size_t>(100 + 37 * i));
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = static_cast<std::uint8_t>(k * 7 + i);
    return a;
}

// The wide text of record i, in the Cyrillic character set of attribute 1510.
std::wstring remarkOf(int i) { return L"\u0417\u0430\u043F\u0438\u0441\u044C " + std::to_wstring(i); }

void writeRecords(const std::string& path) {
    vvtest::TempDir tmp;
    writeDictionary(tmp.file("d.ddz"));
    std::int16_t f = znopendatabase(tmp.file("d.ddz").c_str(), path.c_str(), ZN_OPEN_CREATE);
    ASSERT_GE(f, 0);
    // All records are saved within one quick update, which znendquick ends before the file is
    // released.
    ASSERT_EQ(znbeginquickupdate(f), 0);
    for (int i = 0; i < kRecords; ++i) {
        std::string id = objectId(i);
        // Every third record from 0 on is an ARTI, 14 of the 40, and the other 26 are CUST.
        // checkRecords applies the same rule.
        void* r = zncreaterec(f, i % 3 ? "CUST" : "ARTI", id.c_str());
        ASSERT_NE(r, nullptr);
        std::string name = "Name \xC3\xA4 " + std::to_string(i);  // UTF-8, the character set of 1500
        // Runs from -7 to 3899993, so a negative number and numbers wider than 16 bits are both
        // stored.
        std::int32_t number = 100000 * i - 7;
        // Multiples of 0.25 of this size are exact in binary, as are the floats below, so
        // checkRecords can compare with plain equality on each platform.
        double amount = i * 1.25 - 3;
        float pos[3] = {1.5f * static_cast<float>(i), -2.0f, 0.25f};
        std::uint8_t date[4] = {static_cast<std::uint8_t>(1 + i % 28), 12, 0xD8, 0x07};
        std::uint8_t blob[16];
        // Wraps at 256, so record 16 starts at 0 again like record 0. The check uses the same
        // cast: for record 39 and k = 15, 639 becomes 127.
        for (int k = 0; k < 16; ++k) blob[k] = static_cast<std::uint8_t>(i * 16 + k);
        // The record is passed by its address, so an insert can put another pointer into r. Keep
        // no copy of r across these calls.
        EXPECT_EQ(zninsertatt(f, &r, 1500, name.data(), static_cast<std::int16_t>(name.size())), 0);
        EXPECT_EQ(zninsertwsz(f, &r, 1510, remarkOf(i).c_str(), -1), 0);
        EXPECT_EQ(zninsertatt(f, &r, 1212, &number, 1), 0);
        EXPECT_EQ(zninsertatt(f, &r, 1416, &amount, 1), 0);
        EXPECT_EQ(zninsertatt(f, &r, 1470, pos, 1), 0);
        EXPECT_EQ(zninsertatt(f, &r, 1260, date, 1), 0);
        EXPECT_EQ(zninsertatt(f, &r, 1650, blob, 1), 0);
        // Record 5 also meets i % 4 == 1 below, so one record carries both the long text and an
        // attachment, here of 285 bytes.
        if (i == 5) {
            std::string longText(400, 'L');
            EXPECT_EQ(zninsertatt(f, &r, 1520, longText.data(), static_cast<std::int16_t>(longText.size())), 0);
        }
        if (i % 4 == 1) {
            auto a = attachmentOf(i);
            EXPECT_EQ(znsaverecwithahm(f, r, a.data(), static_cast<zn_long>(a.size())), 0);
        } else {
            EXPECT_EQ(znsaverec(f, r), 0);
        }
        znreleaserec(r);
    }
    EXPECT_EQ(znendquick(f), 0);
    EXPECT_EQ(znreleasefile(f), 0);
}

// The records of writeRecords, in file f.
void checkRecords(std::int16_t f) {
    EXPECT_EQ(zngetnrecs(f), kRecords);
    int seen = 0;
    void* next = nullptr;
    // The body fetches next while r is still held, and only then does the loop step release r and
    // move on. Released first, r could no longer be used to find its successor.
    for (void* r = znfirstrec(f); r; znreleaserec(r), r = next, ++seen) {
        // cls and obj are filled to their full 4 and 16 bytes without a terminator. That is why
        // cls is compared with an explicit length and obj is converted into id, which has room for
        // 16 characters and the zero.
        char cls[4], obj[16], id[17] = {};
        ASSERT_EQ(zngetID(f, r, cls, obj), 0);
        ASSERT_EQ(znobjIDtosz(f, obj, id), 0);
        // The number comes from the identifier and not from seen, so the checks do not depend on
        // the order in which the records arrive.
        int i = std::atoi(id + 3) - 1000;
        SCOPED_TRACE(id);
        EXPECT_EQ(std::string(cls, 4), i % 3 ? "CUST" : "ARTI");
        // The name was stored by length, without a terminator; the zeroed buffer makes sure that
        // the text ends.
        char name[40] = {};
        std::int16_t count = 0;
        ASSERT_NE(zncopyatt(f, r, 1500, &count, name, sizeof name), nullptr);
        EXPECT_EQ(std::string(name), "Name \xC3\xA4 " + std::to_string(i));
        wchar_t remark[40] = {};
        // Without the dictionary the file knows no character sets: name it.
        ASSERT_NE(zncopywsz(f, r, 1510, remark, sizeof remark, 8), nullptr);
        EXPECT_EQ(std::wstring(remark), remarkOf(i));
        std::int32_t number = 0;
        ASSERT_NE(zncopyatt(f, r, 1212, &count, &number, sizeof number), nullptr);
        EXPECT_EQ(number, 100000 * i - 7);
        double amount = 0;
        ASSERT_NE(zncopyatt(f, r, 1416, &count, &amount, sizeof amount), nullptr);
        EXPECT_EQ(amount, i * 1.25 - 3);
        float pos[3] = {};
        ASSERT_NE(zncopyatt(f, r, 1470, &count, pos, sizeof pos), nullptr);
        EXPECT_EQ(pos[0], 1.5f * static_cast<float>(i));
        EXPECT_EQ(pos[2], 0.25f);
        std::uint8_t blob[16] = {};
        ASSERT_NE(zncopyatt(f, r, 1650, &count, blob, sizeof blob), nullptr);
        EXPECT_EQ(blob[15], static_cast<std::uint8_t>(i * 16 + 15));
        // Without a buffer the call returns memory that has to be given back with znreleaseatt.
        // Null means that the record has no such attribute, which holds for all but record 5.
        void* longText = zncopyatt(f, r, 1520, &count, nullptr, 0);
        EXPECT_EQ(longText != nullptr, i == 5);
        if (longText) {
            EXPECT_EQ(std::string(static_cast<char*>(longText), 400), std::string(400, 'L'));
        }
        znreleaseatt(longText);
        zn_long len = 0;
        void* a = zngetahm(f, r, &len);
        if (i % 4 == 1) {
            ASSERT_NE(a, nullptr);
            auto want = attachmentOf(i);
            // Comparing whole vectors checks the reported length along with the bytes.
            EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(a), static_cast<std::uint8_t*>(a) + len), want);
        } else {
            EXPECT_EQ(a, nullptr);
        }
        znreleaseahm(a);
        next = znnextrec(f, r);
    }
    // The walk must meet as many records as zngetnrecs reported, so a broken chain of pages cannot
    // pass unnoticed.
    EXPECT_EQ(seen, kRecords);
}

void readRecords(const std::string& path) {
    std::int16_t f = znopendatabase(nullptr, path.c_str(), ZN_OPEN_EXISTING);
    ASSERT_GE(f, 0);
    checkRecords(f);
    EXPECT_EQ(znreleasefile(f), 0);
}

// The records database exported as a stream.
void writeStream(const std::string& path) {
    vvtest::TempDir tmp;
    writeRecords(tmp.file("r.dat"));
    std::int16_t f = znopendatabase(nullptr, tmp.file("r.dat").c_str(), ZN_OPEN_EXISTING);
    ASSERT_GE(f, 0);
    EXPECT_EQ(znwritestream(f, path.c_str()), 0);
    EXPECT_EQ(znreleasefile(f), 0);
}

void readStream(const std::string& path) {
    EXPECT_EQ(zngetfiletype(path.c_str()), ZN_FILETYPE_STREAM);
    // Reading a stream gives an ordinary file handle, so the same checks and the same release
    // serve for it.
    std::int16_t f = znreadstream(path.c_str());
    ASSERT_GE(f, 0);
    checkRecords(f);
    EXPECT_EQ(znreleasefile(f), 0);
}

// The name is used for the fixture, for the temporary file and, with its dots replaced, for the
// test. write creates the file at the path it is given, and read checks the one it finds there.
struct Kind {
    const char* name;
    std::function<void(const std::string&)> write;
    std::function<void(const std::string&)> read;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Kind.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// A local static is built on the first call, so the list is ready when the suite is registered,
// whatever the order of other static objects.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"dictionary.ddz", &writeDictionary, &readDictionary},
        {"empty.dat", &writeEmptyDataFile, &readEmptyDataFile},
        {"records.dat", &writeRecords, &readRecords},
        {"records.stream", &writeStream, &readStream},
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
    // Only a value that starts with 1 rewrites. The new bytes are known not to be empty by now,
    // and the skip leaves the test, so a rewriting run is not reported as a passed comparison.
    if (const char* w = std::getenv("VV_WRITE_INTEROP"); w && *w == '1') {
        fs::create_directories(fixtureDir(kThisPlatform));
        vvtest::writeFile((fixtureDir(kThisPlatform) / k.name).string(), bytes);
        GTEST_SKIP() << "rewrote the " << kThisPlatform << " fixture " << k.name;
    }
    for (const char* p : kPlatforms) {
        fs::path fixture = fixtureDir(p) / k.name;
        ASSERT_TRUE(fs::exists(fixture)) << fixture;
        // EXPECT lets the loop go on, so one run shows whether the file differs from one
        // platform's fixture or from both.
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
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, so records.dat becomes records_dat.
                             std::string n = p.param.name;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

}  // namespace
