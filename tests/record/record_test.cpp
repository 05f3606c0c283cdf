// The record buffer: creation, copies, comparison, reset, identifiers and
// their text forms, the per-file questions, and the monitor's counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/monitor.h"
#include "engine/state.h"
#include "storage/access.h"
#include "storage/file_table.h"
#include "storage/resources.h"
#include "storage/setup.h"
#include "support/testkit.h"
#include "vadevudez.h"

using namespace vv;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a record by its own length, held low byte first in bytes 0 and 1 and counting those two
// bytes. The record must not be null, and its block must be at least as long as that length says.
Bytes bytesOf(const void* rec) {
    const auto* b = static_cast<const std::uint8_t*>(rec);
    return Bytes(b, b + (b[0] | (b[1] << 8)));
}

// Cleans up after each test: records handed to keep() and the file entries still in the table are
// released in TearDown, which also runs when an ASSERT ends a test early.
class RecordTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (void* r : owned) znreleaserec(r);
        EngineState& e = engine();
        for (std::int32_t i = e.fileCount - 1; i >= 0; --i) {
            // The count is compared again on each pass in case releasing an entry has lowered it,
            // and empty slots are skipped. Going from the highest handle down keeps the lower ones
            // valid as indexes.
            if (i >= e.fileCount || !e.fileTable[i]) continue;
            // Resources go first, while the table still holds the entry that this call needs.
            releaseFileResources(e.fileTable[i]);
            releaseFileEntry(static_cast<std::int16_t>(i));
        }
        // Closes the monitor even when a failed assertion skipped the test's own call, so that its
        // counts do not run on into the next test.
        monitorClose();
    }
    // A file entry on a layout, in memory unless a path is given.
    std::int16_t file(std::int16_t keyType, std::int16_t lc, std::int16_t lo, const std::wstring& path = L"",
                      std::uint32_t userVersion = 0) {
        std::int16_t h = setupFileControl(FileControlParams{-1, path.c_str(), 512, keyType, 1, lc, lo, 2, userVersion, false});
        // A failed setup marks the test as failed but does not stop it; the negative handle is
        // still returned.
        EXPECT_GE(h, 0);
        return h;
    }
    // Passes ownership to TearDown and returns the same pointer, so it can wrap the creating call.
    // A kept record must not be released by the test as well, nor passed on to a call that may
    // replace its block.
    void* keep(void* rec) {
        owned.push_back(rec);
        return rec;
    }
    std::vector<void*> owned;
    vvtest::NoticeCapture notices;
};

// The head is 2 + 4 + 10 = 16 bytes. An identifier passed as null leaves zeros, while a given one
// is padded with spaces to its full width.
TEST_F(RecordTest, ANewRecordIsItsHeadWithIdentifiersOrZeros) {
    std::int16_t h = file(0, 4, 10);
    void* bare = keep(zncreaterec(h, nullptr, nullptr));
    ASSERT_NE(bare, nullptr);
    Bytes expect(16, 0);
    expect[0] = 16;
    EXPECT_EQ(bytesOf(bare), expect);

    void* both = keep(zncreaterec(h, "AB", "12"));
    EXPECT_EQ(bytesOf(both), (Bytes{16, 0, 'A', 'B', ' ', ' ', '1', '2', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
    void* objOnly = keep(zncreaterec(h, nullptr, "X"));
    EXPECT_EQ(bytesOf(objOnly), (Bytes{16, 0, 0, 0, 0, 0, 'X', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));

    // The object length of 30 has no effect on a numeric file: the object takes four bytes, so the
    // record is 2 + 2 + 4 = 8 long. "CCC" is cut to the two class bytes, and the number is stored
    // low byte first.
    std::int16_t n = file(ZN_KEYTYPE_NUMERIC, 2, 30);
    std::uint32_t id = 0x01020304;
    void* num = keep(zncreaterec(n, "CCC", &id));
    EXPECT_EQ(bytesOf(num), (Bytes{8, 0, 'C', 'C', 4, 3, 2, 1}));
    notices.clear();
    EXPECT_EQ(zncreaterec(99, "A", "B"), nullptr);
    EXPECT_EQ(notices.texts.size(), 1u);
}

// The rows share one record and build on each other, because a null argument leaves its field as
// it was. The fourth row still finds the "ABCD" set by the third, so reordering the rows changes
// what they must expect.
TEST_F(RecordTest, IdentifierTextsFillTheirFieldsUpToAControlByte) {
    std::int16_t h = file(0, 4, 10);
    void* rec = keep(zncreaterec(h, nullptr, nullptr));
    struct Case {
        const char* cls;
        const char* obj;
        Bytes field;  // the 14 identifier bytes after the set
    };
    const Case cases[] = {
        {"AB", nullptr, {'A', 'B', ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"A\tB", nullptr, {'A', ' ', ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"ABCDEFG", nullptr, {'A', 'B', 'C', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {nullptr, "\xE9t\xE9", {'A', 'B', 'C', 'D', 0xE9, 't', 0xE9, ' ', ' ', ' ', ' ', ' ', ' ', ' '}},
        {"", "0123456789AB", {' ', ' ', ' ', ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {nullptr, "1\n2", {' ', ' ', ' ', ' ', '1', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls ? c.cls : c.obj);
        ASSERT_EQ(znsetID(h, rec, c.cls, c.obj), 0);
        Bytes b = bytesOf(rec);
        EXPECT_EQ(Bytes(b.begin() + 2, b.end()), c.field);
    }

    // Reading gives the stored bytes as they are, padding included, and no
    // terminator.
    ASSERT_EQ(znsetID(h, rec, "AB", "12"), 0);
    // Both buffers are two bytes longer than their fields and filled with 'x', so a terminator or
    // an overrun would show in the comparison.
    char cls[6];
    char obj[12];
    std::memset(cls, 'x', sizeof cls);
    std::memset(obj, 'x', sizeof obj);
    ASSERT_EQ(zngetID(h, rec, cls, obj), 0);
    EXPECT_EQ(std::string(cls, 6), "AB  xx");
    EXPECT_EQ(std::string(obj, 12), "12        xx");
    EXPECT_EQ(zngetID(h, rec, nullptr, nullptr), 0);

    notices.clear();
    EXPECT_EQ(znsetID(h, nullptr, "A", nullptr), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(zngetID(h, nullptr, cls, obj), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znsetID(55, rec, "A", nullptr), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(zngetID(55, rec, cls, obj), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(notices.texts.size(), 2u);  // only the bad handles are reported
}

// Converts in both directions for text and numeric objects. Text output drops trailing bytes up to
// the space and keeps inner spaces, so 'A', ' ', 'B', tab, 0x01 and padding read as "A B".
TEST_F(RecordTest, ObjectIdentifiersAsText) {
    std::int16_t t = file(0, 4, 10);
    char text[16];
    const Bytes padded = {'1', '2', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    ASSERT_EQ(znobjIDtosz(t, padded.data(), text), 0);
    EXPECT_STREQ(text, "12");
    const Bytes zeros(10, 0);
    ASSERT_EQ(znobjIDtosz(t, zeros.data(), text), 0);
    EXPECT_STREQ(text, "");
    const Bytes inner = {'A', ' ', 'B', '\t', 0x01, ' ', ' ', ' ', ' ', ' '};
    ASSERT_EQ(znobjIDtosz(t, inner.data(), text), 0);
    EXPECT_STREQ(text, "A B");

    std::int16_t four = file(0, 2, 4);
    std::uint8_t id[4];
    // The target is exactly four bytes with no terminator: longer text is cut, shorter text is
    // filled with spaces.
    ASSERT_EQ(znobjIDfromsz(four, id, "LONGERTEXT"), 0);
    EXPECT_EQ(Bytes(id, id + 4), (Bytes{'L', 'O', 'N', 'G'}));
    ASSERT_EQ(znobjIDfromsz(four, id, "a\tb"), 0);  // control bytes are copied here
    EXPECT_EQ(Bytes(id, id + 4), (Bytes{'a', '\t', 'b', ' '}));
    ASSERT_EQ(znobjIDfromsz(four, id, ""), 0);
    EXPECT_EQ(Bytes(id, id + 4), (Bytes{' ', ' ', ' ', ' '}));

    // Numeric objects are read as signed 32-bit values, low byte first, which is why four 0xFF
    // bytes give -1.
    std::int16_t n = file(ZN_KEYTYPE_NUMERIC, 2, 4);
    const Bytes allOnes = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(znobjIDtosz(n, allOnes.data(), text), 0);
    EXPECT_STREQ(text, "-1");
    const Bytes big = {0x00, 0x00, 0x00, 0x80};
    ASSERT_EQ(znobjIDtosz(n, big.data(), text), 0);
    EXPECT_STREQ(text, "-2147483648");
    struct Case {
        const char* text;
        std::int16_t result;
        Bytes stored;
    };
    // Leading blanks and a sign are accepted, and reading stops at the first character that is not
    // a digit: "-7x" stores -7. 300 is 0x012C, stored as 2C 01 00 00. 4294967295 ends up as the
    // same four bytes as -1. Text without a digit is a type conflict.
    for (const Case& c : {Case{" 42", 0, {42, 0, 0, 0}}, Case{"-7x", 0, {0xF9, 0xFF, 0xFF, 0xFF}},
                          Case{"\t+300", 0, {0x2C, 0x01, 0, 0}}, Case{"4294967295", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
                          Case{"abc", ZN_E_TYPE_CONFLICT, {9, 9, 9, 9}}, Case{"", ZN_E_TYPE_CONFLICT, {9, 9, 9, 9}},
                          Case{"-", ZN_E_TYPE_CONFLICT, {9, 9, 9, 9}}}) {
        SCOPED_TRACE(c.text);
        // The nines show that a refused text leaves the target untouched.
        std::uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(znobjIDfromsz(n, out, c.text), c.result);
        EXPECT_EQ(Bytes(out, out + 4), c.stored);
    }

    notices.clear();
    std::strcpy(text, "keep");
    // For an unknown handle this call returns 0 and leaves the buffer alone, while the opposite
    // conversion returns an error code.
    EXPECT_EQ(znobjIDtosz(99, padded.data(), text), 0);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(znobjIDfromsz(99, id, "1"), ZN_E_BAD_FILE_HANDLE);
}

TEST_F(RecordTest, CopiesCompareEqualUntilOneChanges) {
    std::int16_t h = file(0, 4, 10);
    void* a = zncreaterec(h, "AB", "12");
    void* b = keep(zncopyrec(a));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(znequalrecs(a, b), 1);
    std::int32_t v = 5;
    ASSERT_EQ(zninsertatt(h, &a, 1200, &v, 1), 0);
    // Kept only now, because the insertion takes the pointer's address and may put another block
    // in its place; keeping it earlier could leave a stale pointer for TearDown.
    keep(a);
    EXPECT_EQ(znequalrecs(a, b), 0);
    void* c = keep(zncopyrec(a));
    EXPECT_EQ(znequalrecs(a, c), 1);
    EXPECT_EQ(znequalrecs(a, nullptr), 0);
    // Null equals nothing, not even another null.
    EXPECT_EQ(znequalrecs(nullptr, nullptr), 0);
    // Byte 17 lies behind the 16-byte head, inside the inserted attribute, so the length and the
    // identifiers still match and only the content differs.
    static_cast<std::uint8_t*>(c)[17] ^= 1;  // same length, one byte differs
    EXPECT_EQ(znequalrecs(a, c), 0);

    ASSERT_EQ(znresetrec(h, a), 0);
    // The copy was taken before the insertion, so it serves as the reference for the reset record.
    EXPECT_EQ(bytesOf(a), bytesOf(b));  // length back to 16, identifiers kept
    EXPECT_EQ(znequalrecs(a, b), 1);

    // A record whose length is zero cannot be copied and gives null, just as a null pointer does.
    std::uint8_t empty[2] = {0, 0};
    EXPECT_EQ(zncopyrec(empty), nullptr);
    EXPECT_EQ(zncopyrec(nullptr), nullptr);
    EXPECT_EQ(znresetrec(99, a), ZN_E_BAD_FILE_HANDLE);
}

// The file's head needs 16 bytes and this record has 6. Its class field is complete, yet even a
// request for the class alone is refused: the whole head must be there. The array lives on the
// stack and must not be passed to keep().
TEST_F(RecordTest, ARecordTooShortForItsIdentifiersIsLeftAlone) {
    std::int16_t h = file(0, 4, 10);
    std::uint8_t shortRec[6] = {6, 0, 'A', 'B', 'C', 'D'};
    char cls[4];
    EXPECT_EQ(zngetID(h, shortRec, cls, nullptr), ZN_E_RECORD_NOT_INIT);
    EXPECT_EQ(znsetID(h, shortRec, "X", "Y"), ZN_E_RECORD_NOT_INIT);
    EXPECT_EQ(znresetrec(h, shortRec), ZN_E_RECORD_NOT_INIT);
    EXPECT_EQ(Bytes(shortRec, shortRec + 6), (Bytes{6, 0, 'A', 'B', 'C', 'D'}));
}

TEST_F(RecordTest, PerFileQuestions) {
    vvtest::TempDir dir;
    std::int16_t d = ddz_createdatabase("Q", 512, 0, 1, 2, 4, 0x0BADF00D);
    std::int16_t h = ddz_initfile(d, dir.file("q.dat").c_str(), 2);
    ASSERT_EQ(zncreatefile(h), 0);
    EXPECT_EQ(zngetddz(h), d);
    EXPECT_EQ(zngetIDtype(h), ZN_IDTYPE_TEXT);
    EXPECT_EQ(zngetuserversID(h), 0x0BADF00Du);
    EXPECT_EQ(zngetnrecs(h), 0);
    EXPECT_EQ(znfileisopen(h), 0);
    // The file counts as open only between the start and the end of the quick read; having been
    // created is not enough.
    ASSERT_EQ(znbeginquickread(h), 0);
    EXPECT_EQ(znfileisopen(h), 1);
    EXPECT_EQ(znendquick(h), 0);
    EXPECT_EQ(znfileisopen(h), 0);
    EXPECT_EQ(zngetIDtype(file(ZN_KEYTYPE_NUMERIC, 2, 4)), ZN_KEYTYPE_NUMERIC);

    // The answers for an unknown handle differ by function: 0, -1 or an error code. A 0 from
    // znfileisopen also means a closed file, so the notice is what tells the two apart.
    notices.clear();
    EXPECT_EQ(zngetIDtype(99), 0);
    EXPECT_EQ(znfileisopen(99), 0);
    EXPECT_EQ(zngetnrecs(99), -1);
    EXPECT_EQ(zngetuserversID(99), 0u);
    EXPECT_EQ(zngetddz(99), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(notices.texts.size(), 5u);
    // The file goes before the database it was set up from; TearDown takes care of the numeric
    // one.
    EXPECT_EQ(znreleasefile(h), 0);
    ddz_releasedatabase(d);
}

TEST_F(RecordTest, FileNamesComeBackNarrowCutAt299OrWide) {
    char narrow[ZN_FILENAME_SIZE];
    wchar_t wide[ZN_FILENAMEW_SIZE];
    std::int16_t mem = file(0, 2, 4);
    ASSERT_EQ(zngetfilename(mem, narrow), 0);
    EXPECT_STREQ(narrow, ZN_VIRTUAL_FILE_NAME);
    ASSERT_EQ(zngetfilenamew(mem, wide), 0);
    EXPECT_EQ(std::wstring(wide), L"VIRTUAL");

    // The path has 1 + 298 + 1 = 300 characters. The narrow form keeps 299 and loses the final
    // 'z', leaving a byte for the terminator; the wide form keeps them all.
    std::wstring long300 = L"/" + std::wstring(298, L'n') + L"z";
    std::int16_t h = file(0, 2, 4, long300);
    ASSERT_EQ(zngetfilename(h, narrow), 0);
    EXPECT_EQ(std::string(narrow), "/" + std::string(298, 'n'));
    ASSERT_EQ(zngetfilenamew(h, wide), 0);
    EXPECT_EQ(std::wstring(wide), long300);

    std::int16_t accented = file(0, 2, 4, L"/tmp/caf\u00E9.dat");
    ASSERT_EQ(zngetfilename(accented, narrow), 0);
    EXPECT_EQ(std::string(narrow), std::string("/tmp/caf") + vvtest::kNarrowEAcute + ".dat");  // the system's narrow encoding
    std::int16_t wideChars = file(0, 2, 4, L"/" + std::wstring(299, L'\u00E9'));
    std::memset(narrow, 'x', sizeof narrow);
    ASSERT_EQ(zngetfilename(wideChars, narrow), 0);
    std::string expect = "/";
    // Of the 299 usable bytes the slash takes one. With two bytes per character, 298 / 2 = 149 of
    // them fit; with one byte, 298 of the 299 do.
    std::size_t fit = 298 / std::strlen(vvtest::kNarrowEAcute);  // whole characters only, within 300 bytes
    for (std::size_t i = 0; i < fit; ++i) expect += vvtest::kNarrowEAcute;
    EXPECT_EQ(std::string(narrow), expect);
    EXPECT_EQ(zngetfilename(99, narrow), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(zngetfilenamew(99, wide), ZN_E_BAD_FILE_HANDLE);
}

TEST_F(RecordTest, TheMonitorCountsRecordsAndReleasedAttributes) {
    std::int16_t h = file(0, 2, 4);
    // Formats all the monitor's lines afresh on each call, so it shows the counts at that moment,
    // and returns one as a string because the buffer is local.
    auto line = [](int i) {
        char lines[6][64];
        monitorFormatLines(lines);
        return std::string(lines[i]);
    };
    // Released only after the monitor is closed, so neither its creation nor its release falls
    // into the counted span.
    void* uncounted = zncreaterec(h, "A", "B");  // before the monitor opens
    monitorOpen();
    // These records are released by hand below and so must not go through keep(). Creating and
    // copying count one each, and releasing null counts nothing, which keeps the total at 0.
    void* a = zncreaterec(h, "A", "B");
    void* b = zncopyrec(a);
    EXPECT_EQ(line(3), "Allocated objects: 2");
    znreleaserec(a);
    znreleaserec(b);
    znreleaserec(nullptr);
    EXPECT_EQ(line(3), "Allocated objects: 0");
    // A block taken straight from zn_alloc_mem is not counted as an attribute, but its release is,
    // so the count drops to -1. The null release does not lower it further.
    znreleaseatt(zn_alloc_mem(8, 0));
    znreleaseatt(nullptr);
    EXPECT_EQ(line(4), "Allocated attributes: -1");
    monitorClose();
    znreleaserec(uncounted);
}

}  // namespace
