// Saving dictionaries as version 12 files, the password setter and the
// update version number.
#include <cstring>
#include <filesystem>

#include "dictionary/ddz_bytes.h"
#include "dictionary/dict_testing.h"
#include "dictionary/dictionary.h"

using namespace vv;
using vvtest::Bytes;
using vvtest::HeaderFields;

namespace {

// Saves dictionaries to a temporary directory and compares the resulting files byte by byte with
// images built by the test helpers. A test usually loads an image, changes the record or its
// password, saves it with save and reads the file back with saved or storedPassword. Further tests
// reopen the saved file to check the password, or provoke failures and check the notices and that
// no file was harmed. Each test releases the handles it opened.
class SaveTest : public vvtest::DictFileTest {
protected:
    Dictionary* dict(std::int16_t h) { return static_cast<Dictionary*>(ddz_getdbptr(h)); }
    std::int16_t save(std::int16_t h, const std::string& name = "out.ddz") {
        return ddz_savedatabasew(h, dir.wfile(name).c_str());
    }
    std::vector<std::uint8_t> saved(const std::string& name = "out.ddz") { return vvtest::readFile(dir.file(name)); }
    std::vector<std::uint8_t> storedPassword(const std::string& name = "out.ddz") {
        // The password follows 34 bytes of header: 4 for the version, 14 for the name, 10 for five
        // 16-bit fields, 4 for the user version and 2 for the key order. A file shorter than 44
        // bytes is returned whole, so nothing is read past its end.
        auto b = saved(name);
        return b.size() >= 44 ? std::vector<std::uint8_t>(b.begin() + 34, b.begin() + 44) : b;
    }
};

TEST_F(SaveTest, HeaderIsWrittenFieldByField) {
    std::int16_t h = load(vvtest::sampleFile12(), ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    ASSERT_EQ(save(h), 0);
    // Numbers are stored with the low byte first: 0x14 0x00 is key type 20, 0x00 0x10 is page size
    // 4096 and 0xB0 0x04 is attribute 1200. The fixed header takes 64 bytes, and the attribute
    // count comes directly after it.
    const std::vector<std::uint8_t> header = {
        0x0C, 0x00, 0x00, 0x00,                                                  // version 12
        'S', 'A', 'M', 'P', 'L', 'E', 0, 0, 0, 0, 0, 0, 0, 0,                    // name
        0x14, 0x00, 0x04, 0x00, 0x10, 0x00, 0x34, 0x12, 0x00, 0x10,              // key, ids, reserved, page
        0x07, 0x00, 0x00, 0x00, 0x01, 0x00,                                      // user version, key order
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                            // no password
        0x2A, 0x00, 0x00, 0x00,                                                  // update version 42
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // reserved
        0x09, 0x00, 0xB0, 0x04, 'N', 'u', 'm', 'b', 'e', 'r',                    // 9 attributes: 1200 Number
    };
    auto bytes = saved();
    ASSERT_GE(bytes.size(), header.size());
    // Compares only the leading bytes, since the rest of the tables follows them in the file.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header.size())),
              header);
    ddz_releasedatabase(h);
}

TEST_F(SaveTest, SaveAndReloadKeepEveryByte) {
    HeaderFields hf;
    hf.password = vvtest::kSecretScrambled;
    hf.tail = 0xEE;  // ignored on reading, written as zero
    std::int16_t h = load(vvtest::sampleFile12(hf), ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    ASSERT_EQ(save(h), 0);
    hf.tail = 0;
    // The password must come out exactly as it was loaded; scrambling it a second time on saving
    // would change these bytes.
    EXPECT_EQ(saved(), vvtest::sampleFile12(hf));
    ddz_releasedatabase(h);

    // The saved file loads to the same dictionary, and saves to the same bytes.
    h = ddz_opendatabasew(dir.wfile("out.ddz").c_str(), ZN_DDZ_MODE_PASSWORD, "Secret");
    // The plain password must match the scrambled bytes that were carried through the save.
    ASSERT_GE(h, 0);
    EXPECT_EQ(ddz_getupdatevernmb(h), 42);
    // Reserved fields are kept as loaded, unlike the header's tail, which is cleared.
    EXPECT_EQ(dict(h)->reserved, 0x1234);
    EXPECT_EQ(dict(h)->charsets[0].reserved[1], 8);
    EXPECT_EQ(ddz_datatypesize(h, 1660), 14);
    ASSERT_EQ(save(h, "again.ddz"), 0);
    // A second round of loading and saving must change nothing.
    EXPECT_EQ(saved("again.ddz"), saved());
    ddz_releasedatabase(h);
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(SaveTest, Version11IsSavedAsVersion12) {
    HeaderFields hf;
    // A negative key type marks numeric identifiers, from which key order 2 is derived further
    // down.
    hf.keyType = -4;
    hf.tail = 0xEE;
    std::int16_t h = load(vvtest::header11(hf).raw(vvtest::sampleBody().v).v, ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    ASSERT_EQ(save(h), 0);
    // keyOrder 2 for numeric identifiers, no password, update version 0;
    // Blob, a structure in version 11, has its length and decimals cleared.
    HeaderFields out = hf;
    out.keyOrder = 2;
    out.updateVersion = 0;
    out.tail = 0;
    Bytes expected = vvtest::header12(out);
    expected.i16(9);
    // Number keeps its 3 decimals in the file, although the attribute query reports 0 for a type
    // that is not floating.
    expected.attr(1200, "Number", 10, 3).attr(1300, "Price", 12, 2).attr(1500, "Name", 30, 0);
    expected.attr(1650, "Blob", 0, 0).attr(1660, "Pos", 0, 0);
    expected.attr(212, "X", 8, 0).attr(212, "Y", 8, 0).attr(201, "Tag", 6, 0);
    expected.attr(1510, "Remark", 40, 0);
    expected.raw(vvtest::sampleClasses().v).raw(vvtest::sampleCharsets().v);
    EXPECT_EQ(saved(), expected.v);
    ddz_releasedatabase(h);
}

TEST_F(SaveTest, EmptyTablesAreWrittenAsCounts) {
    // The file ends directly after the header, and the missing tables are read as empty.
    std::int16_t h = load(vvtest::header12({}).v, ZN_DDZ_MODE_FULL);  // no tables at all
    ASSERT_GE(h, 0);
    ASSERT_EQ(save(h), 0);
    // Saving writes three 16-bit zero counts for attributes, classes and charsets, so the result
    // is six bytes longer than the input.
    EXPECT_EQ(saved(), vvtest::header12({}).i16(0).i16(0).i16(0).v);
    ddz_releasedatabase(h);
}

TEST_F(SaveTest, SaveReplacesAnOlderLargerFile) {
    // The old content is longer than the new file. Without truncation, its 0xAB bytes would remain
    // at the end and the comparison would fail.
    vvtest::writeFile(dir.file("out.ddz"), std::vector<std::uint8_t>(10000, 0xAB));
    std::int16_t h = load(vvtest::sampleFile12(), ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    ASSERT_EQ(save(h), 0);
    EXPECT_EQ(saved(), vvtest::sampleFile12());
    ddz_releasedatabase(h);
}

TEST_F(SaveTest, PasswordIsNormalisedThenScrambled) {
    const std::vector<std::uint8_t> none(10, 0);
    // Trailing white space is dropped and at most ten characters count. An empty result is stored
    // as ten plain zeros, not as scrambled zeros, whose second byte would be 0x99.
    struct { const char* given; std::vector<std::uint8_t> stored; } cases[] = {
        {"Secret", vvtest::kSecretScrambled},
        {"Secret   ", vvtest::kSecretScrambled},
        {"Secret\t \n", vvtest::kSecretScrambled},
        {"ABCDEFGHIJ", vvtest::kTenLettersScrambled},
        {"ABCDEFGHIJKLMNOP", vvtest::kTenLettersScrambled},
        {"ABCDEFGHIJ   ", vvtest::kTenLettersScrambled},
        {"", none},
        {nullptr, none},
        {"    ", none},
    };
    std::int16_t h = load(vvtest::sampleFile12(), ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    // All cases use the same dictionary, so the empty password comes right after a ten-letter one
    // and must overwrite all ten bytes.
    for (auto& c : cases) {
        ASSERT_EQ(ddz_setpassword(h, c.given), 0);
        EXPECT_EQ(std::vector<std::uint8_t>(dict(h)->password, dict(h)->password + 10), c.stored)
            << (c.given ? c.given : "(null)");
    }
    // Leading blanks belong to the password.
    ASSERT_EQ(ddz_setpassword(h, " Secret"), 0);
    EXPECT_NE(std::vector<std::uint8_t>(dict(h)->password, dict(h)->password + 10), vvtest::kSecretScrambled);
    ddz_releasedatabase(h);
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(SaveTest, PasswordReachesTheFileAndIsCheckedOnLoad) {
    std::int16_t h = load(vvtest::sampleFile12(), ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    ASSERT_EQ(ddz_setpassword(h, "Secret  "), 0);
    ASSERT_EQ(save(h), 0);
    EXPECT_EQ(storedPassword(), vvtest::kSecretScrambled);
    std::wstring path = dir.wfile("out.ddz");
    // The setter trimmed "Secret  " to "Secret" before storing it, but opening compares the
    // password as given, so the same text with blanks is refused. A wrong password is reported
    // with ZN_E_NO_MEMORY and shows no notice.
    EXPECT_EQ(ddz_opendatabasew(path.c_str(), ZN_DDZ_MODE_PASSWORD, "Secret  "), ZN_E_NO_MEMORY);  // not trimmed
    EXPECT_EQ(ddz_opendatabasew(path.c_str(), ZN_DDZ_MODE_PASSWORD, "Other"), ZN_E_NO_MEMORY);
    std::int16_t h2 = ddz_opendatabasew(path.c_str(), ZN_DDZ_MODE_PASSWORD, "Secret");
    EXPECT_GE(h2, 0);
    ddz_releasedatabase(h2);

    // An empty password removes it: any password opens the file again.
    ASSERT_EQ(ddz_setpassword(h, ""), 0);
    ASSERT_EQ(save(h), 0);
    // A zero first byte is what the loader takes as having no password, so the whole field must be
    // back to zero.
    EXPECT_EQ(storedPassword(), std::vector<std::uint8_t>(10, 0));
    h2 = ddz_opendatabasew(path.c_str(), ZN_DDZ_MODE_PASSWORD, "Other");
    EXPECT_GE(h2, 0);
    ddz_releasedatabase(h2);
    ddz_releasedatabase(h);
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(SaveTest, BinaryModeCannotBeSaved) {
    vvtest::writeFile(dir.file("out.ddz"), {1, 2, 3});
    std::int16_t loaded = load(vvtest::sampleFile12(), ZN_DDZ_MODE_BINARY);
    // A dictionary made in memory is refused in the same way as one loaded in binary mode.
    std::int16_t made = ddz_createdatabase("MADE", 1024, 20, 1, 4, 16, 1);
    ASSERT_GE(loaded, 0);
    ASSERT_GE(made, 0);
    for (std::int16_t h : {loaded, made}) {
        // Notices accumulate, so they are cleared before each save to let the check expect exactly
        // one.
        forgetWarnings();
        EXPECT_EQ(save(h), -1);
        EXPECT_EQ(notices.texts, std::vector<std::wstring>{L"Cannot save DDZ in binary mode!!"});
    }
    // The refusal has to come before the target is opened for writing, because opening would
    // already have emptied the older file.
    EXPECT_EQ(saved(), (std::vector<std::uint8_t>{1, 2, 3}));  // an older file stays
    ddz_releasedatabase(loaded);
    ddz_releasedatabase(made);
}

TEST_F(SaveTest, UncreatableFileWarns) {
    std::int16_t h = load(vvtest::sampleFile12(), ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    // The parent directory does not exist, so the file cannot be created.
    EXPECT_EQ(ddz_savedatabasew(h, dir.wfile("no/such/dir.ddz").c_str()), -1);
    EXPECT_EQ(notices.texts, std::vector<std::wstring>{L"IO-error !?!"});

    // A narrow path too long for 300 characters is not cut to another name.
    forgetWarnings();
    // The directory must exist: only then could a shortened path really create a file, which the
    // check for an empty directory would reveal. The two long names and their separators already
    // take 302 characters, whatever the length of the temporary path.
    std::string sub = dir.path() + "/" + std::string(100, 's');
    std::filesystem::create_directory(sub);
    std::string longPath = sub + "/" + std::string(200, 'x');  // cut at 299, a creatable name
    EXPECT_EQ(ddz_savedatabase(h, longPath.c_str()), -1);
    EXPECT_EQ(notices.texts, std::vector<std::wstring>{L"IO-error !?!"});
    EXPECT_TRUE(std::filesystem::is_empty(sub));
    ddz_releasedatabase(h);
}

TEST_F(SaveTest, NarrowPathSaves) {
    std::int16_t h = load(vvtest::sampleFile12(), ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ddz_savedatabase(h, dir.file("narrow.ddz").c_str()), 0);
    EXPECT_EQ(saved("narrow.ddz"), vvtest::sampleFile12());
    ddz_releasedatabase(h);
}

TEST_F(SaveTest, BadHandles) {
    // Nothing has been loaded in this test, so handle 3 refers to no dictionary.
    EXPECT_EQ(ddz_savedatabasew(3, dir.wfile("out.ddz").c_str()), -1);
    EXPECT_EQ(ddz_setpassword(3, "Secret"), -1);
    EXPECT_EQ(ddz_getupdatevernmb(3), -1);
    // One notice for each of the three calls; the failed save also leaves no file behind.
    EXPECT_EQ(notices.texts, std::vector<std::wstring>(3, L"Erroneous databasehandle"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.ddz")));
}

}  // namespace
