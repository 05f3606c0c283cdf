// Loading dictionary files of versions 11 and 12, in every mode, with and
// without a password, and what damaged files do.
#include <cstring>
#include <filesystem>

#include "dictionary/ddz_bytes.h"
#include "dictionary/dict_testing.h"
#include "dictionary/dictionary.h"
#include "dictionary/table.h"
#include "engine/state.h"
#include "platform/platform.h"

using namespace vv;
using vvtest::Bytes;
using vvtest::HeaderFields;

namespace {

// Checks how dictionary files are parsed, by building each file as bytes, loading it and looking
// at the result. The load helper writes the bytes to a scratch file and opens it, which gives a
// handle or a negative code; dict turns the handle into the Dictionary that the tests inspect.
// Messages to the user are captured in notices, so a test can also demand silence. Every
// successful load has to be released again, because the fixture's TearDown fails the test when a
// dictionary is left in the table.
class LoadTest : public vvtest::DictFileTest {
protected:
    // The pointer belongs to the table entry behind the handle, so read it before
    // ddz_releasedatabase.
    Dictionary* dict(std::int16_t h) { return static_cast<Dictionary*>(ddz_getdbptr(h)); }
    // A version 12 file of these attributes and no classes or character sets.
    std::int16_t loadAttributes(const Bytes& attrs) {
        // The attribute bytes must bring their own leading count; the two zeros added here are the
        // class count and the character set count.
        return load(vvtest::header12({}).raw(attrs.v).i16(0).i16(0).v, ZN_DDZ_MODE_FULL);
    }
    // The field holds the scrambled form, in which even padding is nonzero, so ten zero bytes mean
    // that no password is stored.
    static bool hasNoPassword(const Dictionary* d) {
        static const std::uint8_t zero[10] = {};
        return std::memcmp(d->password, zero, 10) == 0;
    }
};

TEST_F(LoadTest, Version12LoadsWhole) {
    HeaderFields hf;
    hf.tail = 0xEE;  // the reserved tail is ignored
    std::int16_t h = load(vvtest::sampleFile12(hf), ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    const Dictionary* d = dict(h);
    EXPECT_STREQ(d->name, "SAMPLE");
    EXPECT_EQ(d->keyType, 20);
    EXPECT_EQ(d->classIdLength, 4);
    EXPECT_EQ(d->objIdLength, 16);
    EXPECT_EQ(d->reserved, 0x1234);
    EXPECT_EQ(d->pageSize, 4096);
    EXPECT_EQ(std::int32_t{d->userVersionId}, 7);  // packed: read by value
    EXPECT_EQ(d->keyOrder, 1);
    EXPECT_TRUE(hasNoPassword(d));
    EXPECT_EQ(d->updateVersion, 42);
    EXPECT_EQ(d->mode, ZN_DDZ_MODE_FULL);
    EXPECT_EQ(std::wstring(d->sourcePath), dir.wfile("t.ddz"));

    ASSERT_EQ(d->attributeCount, 9);
    EXPECT_EQ(d->attributes[0].id, 1200);
    EXPECT_STREQ(d->attributes[0].symbol, "Number");
    EXPECT_EQ(d->attributes[0].length, 10);
    EXPECT_EQ(d->attributes[0].decimals, 3);
    EXPECT_EQ(d->attributes[3].length, 16);  // a fixed-size binary keeps its size
    EXPECT_EQ(d->attributes[3].decimals, 1);
    EXPECT_EQ(d->attributes[7].id, 201);
    EXPECT_EQ(d->attributes[8].id, 1510);
    ASSERT_EQ(d->classCount, 2);
    // "CUST" fills its four-byte field completely, so the id is compared by length and not as a
    // terminated string.
    EXPECT_EQ(std::memcmp(d->classes[1].classId, "CUST", 4), 0);
    EXPECT_STREQ(d->classes[1].symbol, "Customer");
    ASSERT_EQ(d->charsetCount, 2);
    EXPECT_EQ(d->charsets[0].attrId, 1500);
    EXPECT_EQ(d->charsets[0].charset, 1);
    EXPECT_EQ(d->charsets[0].reserved[0], 7);
    EXPECT_EQ(d->charsets[0].reserved[2], 9);
    EXPECT_EQ(ddz_getcharset(h, 1510), 8);

    // The binary types: 16 as given, and 4 + 4 + 6 for the structure.
    ASSERT_EQ(d->userTypeCount, 2);
    // User types follow the order of the attribute table. Blob has decimals byte 1 and keeps its
    // own length, while Pos has 0 there and gets the sum of the members behind it.
    EXPECT_EQ(d->userTypes[0].id, 1650);
    EXPECT_EQ(d->userTypes[0].size, 16);
    EXPECT_EQ(d->userTypes[1].id, 1660);
    EXPECT_EQ(d->userTypes[1].size, 14);
    EXPECT_EQ(ddz_attitemsize(h, 1660), 14);
    EXPECT_TRUE(notices.texts.empty());
    ddz_releasedatabase(h);
}

TEST_F(LoadTest, Version11DerivesKeyOrderAndKnowsOnlyStructures) {
    // Version 11 stores no key order, so it comes from the key type: -4 gives 2, while 20 and 0
    // give 1.
    struct { std::int16_t keyType; std::int16_t keyOrder; } cases[] = {{-4, 2}, {20, 1}, {0, 1}};
    for (auto c : cases) {
        HeaderFields hf;
        hf.keyType = c.keyType;
        // The filler would show up if these bytes were read as version 12 fields: keyOrder would
        // be 0xEEEE, which is -4370, and the password would not be zero.
        hf.tail = 0xEE;  // where version 12 keeps keyOrder, password and update version
        std::int16_t h = load(vvtest::header11(hf).raw(vvtest::sampleBody().v).v, ZN_DDZ_MODE_FULL);
        ASSERT_GE(h, 0);
        const Dictionary* d = dict(h);
        EXPECT_EQ(d->keyOrder, c.keyOrder) << c.keyType;
        EXPECT_TRUE(hasNoPassword(d));
        EXPECT_EQ(d->updateVersion, 0);
        EXPECT_EQ(d->pageSize, 4096);
        EXPECT_EQ(std::int32_t{d->userVersionId}, 7);  // packed: read by value
        // Blob's length and decimals bytes are cleared: it is a structure
        // with no members.
        EXPECT_EQ(d->attributes[3].length, 0);
        EXPECT_EQ(d->attributes[3].decimals, 0);
        ASSERT_EQ(d->userTypeCount, 2);
        EXPECT_EQ(d->userTypes[0].size, 0);
        EXPECT_EQ(d->userTypes[1].size, 14);
        EXPECT_EQ(d->charsetCount, 2);
        ddz_releasedatabase(h);
    }
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(LoadTest, ModesDecideWhatIsKept) {
    // Only mode 0 drops the attribute and class tables. Values such as 7 and -1 are accepted, kept
    // as given in d->mode, and load everything.
    struct { std::int16_t mode; bool whole; } cases[] = {{0, false}, {1, true}, {2, true}, {7, true}, {-1, true}};
    for (auto c : cases) {
        // The password does no harm even in mode 1, because the sample header stores none.
        std::int16_t h = load(vvtest::sampleFile12(), c.mode, "ignored");
        ASSERT_GE(h, 0) << c.mode;
        const Dictionary* d = dict(h);
        EXPECT_EQ(d->mode, c.mode);
        EXPECT_EQ(d->attributeCount, c.whole ? 9 : 0) << c.mode;
        EXPECT_EQ(d->classCount, c.whole ? 2 : 0) << c.mode;
        EXPECT_EQ(d->attributes == nullptr, !c.whole);
        EXPECT_EQ(d->charsetCount, 2);
        // The sizes are known in mode 0 as well, so the attributes have to be parsed, and the
        // structures summed, before the table is dropped. Character sets are kept in every mode
        // too.
        EXPECT_EQ(ddz_datatypesize(h, 1650), 16);
        EXPECT_EQ(ddz_datatypesize(h, 1660), 14);
        EXPECT_EQ(d->pageSize, 4096);
        ddz_releasedatabase(h);
    }
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(LoadTest, PasswordIsCheckedOnlyInMode1) {
    HeaderFields hf;
    hf.password = vvtest::kSecretScrambled;
    auto file = vvtest::sampleFile12(hf);
    // Comparison is exact: case, a trailing blank and a missing letter each make it fail, and null
    // fails like an empty password. Outside mode 1 even a wrong or null password loads the file.
    struct { std::int16_t mode; const char* password; bool loads; } cases[] = {
        {1, "Secret", true},   {1, "secret", false}, {1, "Secret ", false},  // not trimmed when checked
        {1, "Secre", false},   {1, "", false},       {1, nullptr, false},
        {2, "wrong", true},    {0, "", true},        {5, nullptr, true},
    };
    for (auto c : cases) {
        std::int16_t h = load(file, c.mode, c.password);
        if (c.loads) {
            ASSERT_GE(h, 0) << c.mode << " " << (c.password ? c.password : "(null)");
            // The dictionary keeps the password as scrambled in the file, whether or not the mode
            // checked it.
            EXPECT_EQ(std::memcmp(dict(h)->password, vvtest::kSecretScrambled.data(), 10), 0);
            ddz_releasedatabase(h);
        } else {
            // A wrong password is reported with the same code as a lack of memory, so callers
            // can't tell the two apart by the code. The table slot must be given back as well.
            EXPECT_EQ(h, ZN_E_NO_MEMORY) << (c.password ? c.password : "(null)");
            EXPECT_EQ(engine().dictCount, 0);
        }
    }
    EXPECT_TRUE(notices.texts.empty());  // a wrong password is not reported
}

TEST_F(LoadTest, OnlyTheFirstTenPasswordBytesCount) {
    HeaderFields hf;
    hf.password = vvtest::kTenLettersScrambled;
    auto file = vvtest::sampleFile12(hf);
    // Letters from the eleventh on are dropped, so both spellings scramble to the same ten bytes.
    for (const char* pw : {"ABCDEFGHIJ", "ABCDEFGHIJKLMNOP"}) {
        std::int16_t h = load(file, ZN_DDZ_MODE_PASSWORD, pw);
        EXPECT_GE(h, 0) << pw;
        ddz_releasedatabase(h);
    }
    // Nine letters are not enough: the missing tenth byte counts as 0 and scrambles to (0 + 41) ^
    // 0x30 = 0x19, where the file has 0x43 for "J".
    EXPECT_EQ(load(file, ZN_DDZ_MODE_PASSWORD, "ABCDEFGHI"), ZN_E_NO_MEMORY);

    // Without a stored password any password opens it.
    std::int16_t h = load(vvtest::sampleFile12(), ZN_DDZ_MODE_PASSWORD, "anything");
    EXPECT_GE(h, 0);
    ddz_releasedatabase(h);
}

TEST_F(LoadTest, CharacterSetCountMayBeMissing) {
    auto upToClasses = vvtest::header12({}).raw(vvtest::sampleAttributes().v).raw(vvtest::sampleClasses().v);
    // A count takes two bytes. The lone 0x05 must not be taken for a count of 5; the dictionary
    // loads with no character sets, just as if the file had ended earlier.
    for (int extra : {0, 1}) {  // the file ends after the classes, or one byte later
        // A fresh copy for each round, because fill appends to the object it is called on.
        Bytes b = upToClasses;
        b.fill(0x05, static_cast<std::size_t>(extra));
        std::int16_t h = load(b.v, ZN_DDZ_MODE_FULL);
        ASSERT_GE(h, 0);
        EXPECT_EQ(dict(h)->attributeCount, 9);
        EXPECT_EQ(dict(h)->classCount, 2);
        EXPECT_EQ(dict(h)->charsetCount, 0);
        EXPECT_EQ(dict(h)->charsets, nullptr);
        ddz_releasedatabase(h);
    }
}

TEST_F(LoadTest, FailuresGiveTheirCodesAndKeepNothing) {
    std::wstring missing = dir.wfile("missing.ddz");
    // A missing file has its own code and names the path in its notice, unlike the version errors
    // below, which return -1.
    EXPECT_EQ(ddz_opendatabasew(missing.c_str(), 2, ""), ZN_E_FILE_NOT_FOUND);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"File not found\r\n" + missing);

    // Only 11 and 12 are accepted, and a well-formed body behind version 13 does not help. Files
    // shorter than the four version bytes get the same answer as a wrong version.
    struct { const char* what; std::vector<std::uint8_t> bytes; } badVersions[] = {
        {"version 13", Bytes{}.i32(13).raw(vvtest::sampleBody().v).v},
        {"version 10", Bytes{}.i32(10).fill(0, 60).v},
        {"all 0xFF", Bytes{}.fill(0xFF, 200).v},
        {"empty", {}},
        {"three bytes", {'D', 'D', 'Z'}},
    };
    for (const auto& c : badVersions) {
        // The same warning is held back for a while after it was shown. Moving the clock on lets
        // each case produce its own notice, and clearing the list makes the count of one hold.
        forgetWarnings();
        EXPECT_EQ(load(c.bytes, ZN_DDZ_MODE_FULL), -1) << c.what;
        ASSERT_EQ(notices.texts.size(), 1u) << c.what;
        EXPECT_EQ(notices.texts[0], L"Dictionary version not compatible!");
        EXPECT_EQ(engine().dictCount, 0);
    }
}

TEST_F(LoadTest, FileHeldByAnotherOpenerCannotBeOpened) {
    vvtest::writeFile(dir.file("held.ddz"), vvtest::sampleFile12());
    std::wstring path = dir.wfile("held.ddz");
    // This handle stays open during the load below, which is what makes the file unavailable.
    plat::FileHandle holder = plat::openExisting(path.c_str(), true, 1);
    ASSERT_NE(holder, plat::kInvalidFile);
    // Opening a busy file is retried after a delay, so the delay is cut to 1 ms to keep the test
    // quick. It is set back to 500 afterwards, since it would otherwise carry over into later
    // tests.
    plat::setRetryDelayMs(1);
    EXPECT_EQ(ddz_opendatabasew(path.c_str(), ZN_DDZ_MODE_FULL, ""), -1);
    plat::setRetryDelayMs(500);
    plat::closeFile(holder);
    // Unlike a missing file, a busy one fails without a notice.
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_EQ(engine().dictCount, 0);
}

TEST_F(LoadTest, FullTableGivesBadDictHandle) {
    // The file has to exist and be valid, so that the full table is the only reason left for the
    // failure.
    vvtest::writeFile(dir.file("t.ddz"), vvtest::sampleFile12());
    // Takes every slot directly through the table, without loading files. These entries have no
    // handle from a load, so the test frees them itself at the end, from the last slot down.
    for (std::int32_t i = 0; i < kMaxTableSlots; ++i) {
        Dictionary* d = nullptr;
        ASSERT_GE(allocDictEntry(&d), 0);
    }
    EXPECT_EQ(ddz_opendatabasew(dir.wfile("t.ddz").c_str(), ZN_DDZ_MODE_FULL, ""), ZN_E_BAD_DICT_HANDLE);
    EXPECT_EQ(notices.texts, std::vector<std::wstring>{L"Too many files"});
    // The failed load must neither add an entry nor remove one of those already there.
    EXPECT_EQ(engine().dictCount, kMaxTableSlots);
    for (std::int32_t i = kMaxTableSlots - 1; i >= 0; --i) releaseDictEntry(static_cast<std::int16_t>(i));
}

TEST_F(LoadTest, ConflictingFixedSizeFailsTheLoad) {
    // The two entries for 1650 state 16 and 8 bytes. They need not be neighbours to be compared,
    // and the clash makes the whole load fail and give its slot back.
    EXPECT_EQ(loadAttributes(Bytes{}.i16(3).attr(1650, "Blob", 16, 1).attr(1200, "Number", 10, 0)
                                 .attr(1650, "Again", 8, 1)),
              -1);
    EXPECT_EQ(notices.texts, std::vector<std::wstring>{L"Different user-record sizes\r\nAttId = 1650"});
    EXPECT_EQ(engine().dictCount, 0);
}

TEST_F(LoadTest, ConflictingStructureSizeKeepsTheFirstAndLoads) {
    // The first entry fixes 1660 at 10 bytes; the second is a structure whose two members of 4
    // bytes make 8. In contrast to two fixed sizes that differ, this only warns, and 10 stays in
    // force.
    std::int16_t h = loadAttributes(
        Bytes{}.i16(4).attr(1660, "Fixed", 10, 1).attr(1660, "Pos", 0, 0).attr(212, "X", 0, 0).attr(212, "Y", 0, 0));
    ASSERT_GE(h, 0);
    EXPECT_EQ(notices.texts, std::vector<std::wstring>{L"Different user-record sizes\r\nAttId = 1660"});
    EXPECT_EQ(ddz_datatypesize(h, 1660), 10);
    ddz_releasedatabase(h);
}

TEST_F(LoadTest, StructureSizesAreSummedFromTheirMembers) {
    // Members are the entries that follow the structure, up to the first one that is no data type
    // entry, such as 1200, 1661 or 999. Most types have a set size whatever their length byte
    // says, so the 200 entry with length 9 adds 1; type 201 adds its length. The "every kind of
    // member" case thus comes to 35.
    struct { const char* what; Bytes attrs; std::int16_t size; } cases[] = {
        {"members 212, 212, 201 of 6",
         Bytes{}.i16(5).attr(1660, "Pos", 0, 0).attr(212, "X", 0, 0).attr(212, "Y", 0, 0).attr(201, "Tag", 6, 0)
             .attr(1200, "After", 4, 0),
         14},
        {"every kind of member",
         Bytes{}.i16(9).attr(1660, "All", 0, 0).attr(200, "s", 9, 0).attr(210, "b", 0, 0).attr(211, "h", 0, 0)
             .attr(214, "d", 0, 0).attr(215, "f", 0, 2).attr(216, "g", 0, 2).attr(217, "p", 0, 2)
             .attr(201, "raw", 3, 0),
         1 + 1 + 2 + 4 + 4 + 8 + 12 + 3},
        {"length and decimals bytes of the structure are cleared first",
         Bytes{}.i16(2).attr(1660, "Pos", 99, 7).attr(216, "D", 0, 0), 8},
        {"members that run to the end of the table",
         Bytes{}.i16(3).attr(1660, "Pos", 0, 0).attr(212, "X", 0, 0).attr(212, "Y", 0, 0), 8},
        {"no members", Bytes{}.i16(2).attr(1660, "Pos", 0, 0).attr(1661, "Next", 0, 0), 0},
        {"an entry of id 999 ends the members",
         Bytes{}.i16(3).attr(1660, "Pos", 0, 0).attr(212, "X", 0, 0).attr(999, "odd", 0, 0), 4},
    };
    for (auto& c : cases) {
        std::int16_t h = loadAttributes(c.attrs);
        ASSERT_GE(h, 0) << c.what;
        EXPECT_EQ(ddz_datatypesize(h, 1660), c.size) << c.what;
        // The structure is the first entry in every case, and its own length and decimals end up 0
        // even where the file had 99 and 7.
        EXPECT_EQ(dict(h)->attributes[0].length, 0) << c.what;
        EXPECT_EQ(dict(h)->attributes[0].decimals, 0) << c.what;
        ddz_releasedatabase(h);
    }
}

TEST_F(LoadTest, MemberOfUnknownSizeWarnsAndAddsNothing) {
    std::int16_t h =
        loadAttributes(Bytes{}.i16(3).attr(1660, "Pos", 0, 0).attr(220, "Inner", 0, 0).attr(212, "X", 0, 0));
    ASSERT_GE(h, 0);
    // An entry of id 220 still counts as a member, unlike 999 above: it adds 0 with a warning, and
    // the sum goes on to X, which gives 0 + 4 = 4.
    EXPECT_EQ(notices.texts, std::vector<std::wstring>{L"Unknown attributesize (id=220)"});
    EXPECT_EQ(ddz_datatypesize(h, 1660), 4);
    ddz_releasedatabase(h);
}

TEST_F(LoadTest, OversizedStructureStaysRepresentable) {
    Bytes attrs;
    attrs.i16(130).attr(1660, "Huge", 0, 0);
    // One length byte holds at most 255, so it takes 129 members to pass the 16-bit limit: 129 *
    // 255 = 32895.
    for (int i = 0; i < 129; ++i) attrs.attr(201, "m", 255, 0);  // 32895 bytes
    std::int16_t h = loadAttributes(attrs);
    ASSERT_GE(h, 0);
    // The size stops at the largest 16-bit value. Plain truncation would turn 32895 into -32641.
    EXPECT_EQ(ddz_datatypesize(h, 1660), 32767);
    ddz_releasedatabase(h);
}

// Counts that do not agree with the file: every table is bounded by the
// whole entries present, and a missing count is 0.
TEST_F(LoadTest, TablesAreBoundedByTheBytesPresent) {
    auto attrs = vvtest::sampleAttributes().v;
    auto classes = vvtest::sampleClasses().v;
    auto charsets = vvtest::sampleCharsets().v;
    // Replaces the count in the first two bytes, low byte first, and leaves the entries as they
    // are, so that count and content disagree.
    auto withCount = [](std::vector<std::uint8_t> table, std::int16_t count) {
        table[0] = static_cast<std::uint8_t>(count & 0xFF);
        table[1] = static_cast<std::uint8_t>((count >> 8) & 0xFF);
        return table;
    };
    auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
        b.resize(n);
        return b;
    };
    // Entries take 26 bytes for attributes and classes and 6 for character sets, and a partial
    // entry is dropped. A table that runs into the end of the file leaves nothing for later ones:
    // with count 9 and two entries, the 68 bytes behind them give two more attributes, and the 16
    // left over are not read as further tables. A negative count means an empty table, and the
    // next one starts right behind it.
    struct { const char* what; std::vector<std::uint8_t> body; int na, nc, nk; } cases[] = {
        {"header only", {}, 0, 0, 0},
        {"one byte of a count", {9}, 0, 0, 0},
        {"attribute count 32767, two entries", cut(withCount(attrs, 32767), 2 + 2 * 26), 2, 0, 0},
        {"attribute count 9, two and a half entries", cut(attrs, 2 + 2 * 26 + 13), 2, 0, 0},
        {"attribute count 9, two entries, then classes",  // the classes are read as attributes
         Bytes{}.raw(cut(attrs, 2 + 2 * 26)).raw(classes).raw(charsets).v, 4, 0, 0},
        {"attribute count -5", Bytes{}.i16(-5).raw(classes).raw(charsets).v, 0, 2, 2},
        {"attribute count -32768", Bytes{}.i16(-32768).raw(classes).raw(charsets).v, 0, 2, 2},
        {"class count 1000, one entry", Bytes{}.raw(attrs).raw(cut(withCount(classes, 1000), 2 + 26)).v, 9, 1, 0},
        {"character set count -1", Bytes{}.raw(attrs).raw(classes).i16(-1).v, 9, 2, 0},
        {"character set count 5, one entry and a half",
         Bytes{}.raw(attrs).raw(classes).raw(cut(withCount(charsets, 5), 2 + 6 + 3)).v, 9, 2, 1},
        {"a megabyte behind the tables", Bytes{}.raw(vvtest::sampleBody().v).fill(0xFF, 1 << 20).v, 9, 2, 2},
    };
    for (auto& c : cases) {
        std::int16_t h = load(vvtest::header12({}).raw(c.body).v, ZN_DDZ_MODE_FULL);
        ASSERT_GE(h, 0) << c.what;
        const Dictionary* d = dict(h);
        EXPECT_EQ(d->attributeCount, c.na) << c.what;
        EXPECT_EQ(d->classCount, c.nc) << c.what;
        EXPECT_EQ(d->charsetCount, c.nk) << c.what;
        // The header must come through unchanged whatever the counts in the body say.
        EXPECT_EQ(d->pageSize, 4096) << c.what;
        ddz_releasedatabase(h);
    }
}

TEST_F(LoadTest, EveryPrefixOfAFileLoadsCleanly) {
    HeaderFields hf;
    // A stored password makes the cuts run through a filled field too. The full mode does not
    // check it, so the empty default password is good enough.
    hf.password = vvtest::kSecretScrambled;
    auto full = vvtest::sampleFile12(hf);
    for (std::size_t n = 0; n <= full.size(); ++n) {
        forgetWarnings();
        std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        std::int16_t h = load(prefix, ZN_DDZ_MODE_FULL);
        // The version is stored low byte first, so a file of one byte, 12, reads as 12 once the
        // missing bytes are taken as zero. Only the empty file fails.
        if (n == 0) {  // one byte of the version is enough to read 12
            EXPECT_EQ(h, -1);
            continue;
        }
        ASSERT_GE(h, 0) << n;
        const Dictionary* d = dict(h);
        // Signed, because it is negative for prefixes that end inside the 64-byte header.
        std::int64_t body = static_cast<std::int64_t>(n) - 64;
        // The attribute count takes two bytes of the body and each entry 26, so no more entries
        // may be reported than the remaining bytes can hold.
        EXPECT_LE(d->attributeCount * 26, body > 2 ? body - 2 : 0) << n;
        // The page size lies at offsets 26 and 27, behind 4 + 14 + 4 * 2 bytes. With 27 bytes only
        // its low byte is there, which is 0 for 4096 (0x1000), so the value first appears at 28.
        EXPECT_EQ(d->pageSize, n >= 28 ? 4096 : 0) << n;  // missing bytes stay zero
        ddz_releasedatabase(h);
    }
}

TEST_F(LoadTest, TextsWithoutTerminatorAreCut) {
    HeaderFields hf;
    // All 14 bytes of the name field are letters. The last one gives way to the terminator, which
    // leaves 13; the 22-byte symbols below keep 21 in the same way.
    hf.name = std::string(14, 'N');
    Bytes b = vvtest::header12(hf);
    // Built by hand to fill the symbol completely: one entry with id 1500, 22 letters, length 30
    // and no decimals.
    b.i16(1).i16(1500).fill('A', 22).u8(30).u8(0);
    b.i16(1).text("CUST", 4).fill('C', 22).i16(0);
    std::int16_t h = load(b.v, ZN_DDZ_MODE_FULL);
    ASSERT_GE(h, 0);
    const Dictionary* d = dict(h);
    EXPECT_EQ(std::string(d->name), std::string(13, 'N'));
    EXPECT_EQ(std::string(d->attributes[0].symbol), std::string(21, 'A'));
    EXPECT_EQ(std::string(d->classes[0].symbol), std::string(21, 'C'));
    ddz_releasedatabase(h);
}

TEST_F(LoadTest, NarrowPathsAreConverted) {
    std::string narrow = dir.file(std::string("caf") + vvtest::kNarrowEAcute + ".ddz");
    vvtest::writeFile(narrow, vvtest::sampleFile12());
    std::int16_t h = ddz_opendatabase(narrow.c_str(), ZN_DDZ_MODE_FULL, "");
    ASSERT_GE(h, 0);
    // The stored source path is the wide form, with the one narrow character turned into U+00E9.
    EXPECT_EQ(std::wstring(dict(h)->sourcePath), dir.wfile("caf") + L"\u00E9.ddz");
    ddz_releasedatabase(h);

    // A path that does not fit 300 characters is not cut to another file's.
    std::string sub = dir.path() + "/" + std::string(100, 's');
    std::filesystem::create_directory(sub);
    std::string longPath = sub + "/" + std::string(200, 'x');
    // 299 characters and a terminator make exactly 300. A loader that cut the long path would find
    // this valid file and open it, so the "not found" result below shows that it did not.
    vvtest::writeFile(longPath.substr(0, 299), vvtest::sampleFile12());  // what a cut path would name
    EXPECT_EQ(ddz_opendatabase(longPath.c_str(), ZN_DDZ_MODE_FULL, ""), ZN_E_FILE_NOT_FOUND);
    ASSERT_EQ(notices.texts.size(), 1u);
    // Only the start of the notice is checked: rfind with position 0 matches nowhere but at the
    // beginning.
    EXPECT_EQ(notices.texts[0].rfind(L"File not found\r\n", 0), 0u);
}

}  // namespace
