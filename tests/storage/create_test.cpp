// A new data file byte for byte in each key case, and the key layouts and
// limits of setting up a file.
#include <gtest/gtest.h>

#include "storage_fixture.h"

using namespace vv;
using vvtest::Bytes;
using vvtest::operator+;

namespace {

constexpr int kPs = 512;

// A page: the given leading bytes, then zeros.
Bytes pageOf(std::initializer_list<std::uint8_t> head) {
    Bytes p(head);
    p.resize(kPs, 0);
    return p;
}

// One key layout to create a file with. The numbers up to objIdLength go into the dictionary, and
// the rest is what must come of them. The header page here still lacks the bytes that
// addLengthsAndTypes fills in.
struct KeyCase {
    const char* name;
    std::int16_t keyType, keyOrder, classIdLength, objIdLength;
    // Expected layout of the FileControl.
    std::int16_t keyOffset, keyLength, entrySize;
    Bytes header, root, index, data;
};

// With key order 1 the key is the class and object identifier, 3 + 6 = 9 bytes from offset 2,
// behind the length word. With order 2 it is the object identifier alone, from 2 + 3 = 5. An index
// entry adds two bytes for the page number, which gives 11, 8 and 6. Key type 0 appears in the
// header as 6, the length of that key.
const std::vector<KeyCase>& keyCases() {
    // The root's one entry leads to page 2 and the entry there to page 3, both under the greatest
    // key, all FF. Page 3 holds only the end record: its length word, a class identifier, which is
    // zero where it is not part of the key, and that same greatest key.
    static const std::vector<KeyCase> cases = {
        {"KeyOrder1", 9, 1, 3, 6, 2, 9, 11,
         // version 103, reserved, user version 0x11223344, reserved, page
         // size 512, key offset 2, key type 9, 4 pages, root 1, no free
         // page, 0 records, update version 0.
         pageOf({0x67, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0x00, 0x02, 2, 0, 9, 0, 4, 0, 1, 0, 0xFF, 0xFF,
                 0, 0, 0, 0, 0, 0, 0, 0}),
         pageOf({1, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0}),
         pageOf({1, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0}),
         pageOf({2, 11, 0, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"KeyOrder2", 0, 2, 3, 6, 5, 6, 8,
         pageOf({0x67, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0x00, 0x02, 5, 0, 6, 0, 4, 0, 1, 0, 0xFF, 0xFF,
                 0, 0, 0, 0, 0, 0, 0, 0}),
         pageOf({1, 8, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0}),
         pageOf({1, 8, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0}),
         pageOf({2, 11, 0, 11, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        // Numeric: the key order is forced to 2 and the object identifier
        // takes 4 bytes whatever length was asked for.
        {"Numeric", -4, 1, 3, 10, 5, 4, 6,
         pageOf({0x67, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0x00, 0x02, 5, 0, 0xFC, 0xFF, 4, 0, 1, 0, 0xFF,
                 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}),
         pageOf({1, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0}), pageOf({1, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0}),
         pageOf({2, 9, 0, 9, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    return cases;
}

class CreateTest : public vvtest::StorageTest, public ::testing::WithParamInterface<KeyCase> {
protected:
    // Makes a dictionary with two record types, which appear in the file header in this order. The
    // caller has to release it. The checks are EXPECT because ASSERT works only in functions that
    // return void.
    std::int16_t dictionary(const KeyCase& c) {
        std::int16_t d = ddz_createdatabase("T", kPs, c.keyType, c.keyOrder, c.classIdLength, c.objIdLength,
                                            0x11223344);
        EXPECT_GE(d, 0);
        EXPECT_EQ(ddz_registerdatatype(d, 1601, 12), 0);
        EXPECT_EQ(ddz_registerdatatype(d, 1702, 3), 0);
        return d;
    }
    // Bytes 50..63 of the header: the identifier lengths and the two types.
    static void addLengthsAndTypes(Bytes& header, const KeyCase& c) {
        std::int16_t lo = c.keyType == -4 ? 4 : c.objIdLength;
        // Both lengths, the number of types, then each type with its length, all 16 bits with the
        // low byte first: 41 06 is 0x0641 = 1601 and A6 06 is 1702. Together they are 14 bytes.
        Bytes tail = vvtest::le16(c.classIdLength) + vvtest::le16(lo) + Bytes{2, 0, 0x41, 0x06, 12, 0, 0xA6, 0x06, 3, 0};
        std::copy(tail.begin(), tail.end(), header.begin() + 50);
    }
};

INSTANTIATE_TEST_SUITE_P(KeyCases, CreateTest, ::testing::ValuesIn(keyCases()),
                         [](const ::testing::TestParamInfo<KeyCase>& p) { return p.param.name; });

TEST_P(CreateTest, ANewFileIsFourPagesOfKnownBytes) {
    const KeyCase& c = GetParam();
    std::int16_t d = dictionary(c);
    std::string path = dir.file("new.dat");
    std::int16_t h = ddz_initfile(d, path.c_str(), 2);
    ASSERT_GE(h, 0);
    FileControl* fc = engine().fileTable[h];
    EXPECT_EQ(fc->keyOffset, c.keyOffset);
    EXPECT_EQ(fc->keyLength, c.keyLength);
    EXPECT_EQ(fc->entrySize, c.entrySize);
    EXPECT_EQ(fc->classIdOffset, 2);
    EXPECT_EQ(fc->objIdOffset, 2 + c.classIdLength);
    // The key ends where the head of the record ends, in all three cases: 2 + 9 and 5 + 6 both
    // give 11, and the numeric key gives 5 + 4 = 9.
    EXPECT_EQ(fc->keyOffset + fc->keyLength, 2 + fc->classIdLength + fc->objIdLength);
    EXPECT_EQ(vvtest::readFile(path).size(), 0u);  // setting up writes nothing

    ASSERT_EQ(zncreatefile(h), 0);
    EXPECT_FALSE(fc->diskFileOpen);
    Bytes file = vvtest::readFile(path);
    ASSERT_EQ(file.size(), 4u * kPs);
    Bytes header = c.header;
    addLengthsAndTypes(header, c);
    EXPECT_EQ(vvtest::slice(file, kPs, 0), header);
    EXPECT_EQ(vvtest::slice(file, kPs, 1), c.root);
    EXPECT_EQ(vvtest::slice(file, kPs, 2), c.index);
    EXPECT_EQ(vvtest::slice(file, kPs, 3), c.data);
    EXPECT_EQ(fc->recordCount, 0);

    // Creating again replaces the file with the same four pages.
    vvtest::writeFile(path, Bytes(10 * kPs, 0x55));
    // The old content was ten pages long, so an equal result also shows that the file was cut down
    // to four.
    ASSERT_EQ(zncreatefile(h), 0);
    EXPECT_EQ(vvtest::readFile(path), file);
    // The dictionary belongs to the caller and outlives the file entry that uses it, so it is
    // released last.
    discardFileEntry(h);
    EXPECT_EQ(zngetnzn(), 0);
    EXPECT_EQ(ddz_releasedatabase(d), 0);
}

TEST_P(CreateTest, AnInMemoryFileHoldsTheSamePages) {
    const KeyCase& c = GetParam();
    std::int16_t d = dictionary(c);
    std::int16_t h = ddz_initfile(d, nullptr, 2);
    ASSERT_GE(h, 0);
    FileControl* fc = engine().fileTable[h];
    EXPECT_EQ(std::wstring(fc->fileName), L"VIRTUAL");
    EXPECT_TRUE(fc->memory.active);
    ASSERT_EQ(zncreatefile(h), 0);
    ASSERT_EQ(fc->memory.count, 4);
    EXPECT_EQ(fc->pageCount, 4);
    EXPECT_EQ(Bytes(fc->memory.pages[1], fc->memory.pages[1] + kPs), c.root);
    EXPECT_EQ(Bytes(fc->memory.pages[2], fc->memory.pages[2] + kPs), c.index);
    EXPECT_EQ(Bytes(fc->memory.pages[3], fc->memory.pages[3] + kPs), c.data);
    EXPECT_EQ(Bytes(fc->memory.pages[0], fc->memory.pages[0] + kPs), Bytes(kPs, 0));  // the header lives in the handle
    EXPECT_EQ(fc->userVersionId, 0x11223344u);
    // Creating the file also leaves the root page in slot 0 of the cache.
    EXPECT_EQ(Bytes(slotsOf(fc)[0].buffer, slotsOf(fc)[0].buffer + kPs), c.root);
    discardFileEntry(h);
}

class SetupTest : public vvtest::StorageTest {};

TEST_F(SetupTest, KeyLayoutsAndPathsOutOfRangeAreRefused) {
    struct Case {
        const char* what;
        vvtest::Layout layout;
        std::size_t pathLength;  // 0: in memory
        std::int16_t code;
        const wchar_t* message;
    };
    auto layout = [](std::int16_t keyType, std::int16_t order, std::int16_t lc, std::int16_t lo, std::int16_t ps = 512) {
        vvtest::Layout l;
        l.keyType = keyType;
        l.keyOrder = order;
        l.classIdLength = lc;
        l.objIdLength = lo;
        l.pageSize = ps;
        return l;
    };
    // Limits are tried from both sides: 4 and 5 for the class identifier, 50 and 51 for both
    // identifiers together, 300 and 301 for the path. A numeric key is judged by the lengths asked
    // for, although its object identifier takes only 4 bytes. With order 2 the key is the object
    // identifier, so length 0 leaves no key, while a class identifier of 0 passes with order 1.
    const Case cases[] = {
        {"class identifier of 5", layout(0, 1, 5, 4), 0, ZN_E_ID_TOO_LONG, L"Too long record-ID"},
        {"identifiers of 51", layout(0, 1, 4, 47), 0, ZN_E_ID_TOO_LONG, L"Too long record-ID"},
        {"numeric with identifiers of 51", layout(-4, 2, 4, 47), 0, ZN_E_ID_TOO_LONG, L"Too long record-ID"},
        {"negative key type", layout(-3, 1, 2, 4), 0, ZN_E_ID_TOO_LONG, L"Too long record-ID"},
        {"negative length", layout(0, 1, -1, 4), 0, ZN_E_ID_TOO_LONG, L"Too long record-ID"},
        {"key of no bytes", layout(0, 2, 2, 0), 0, ZN_E_ID_TOO_LONG, L"Too long record-ID"},
        {"page size below 512", layout(0, 1, 2, 4, 511), 0, ZN_E_BAD_DATAFILE, L"Erroneous datafile"},
        {"path of 301", layout(0, 1, 2, 4), 301, ZN_E_FILENAME_TOO_LONG, L"Too long filename"},
        {"identifiers of 50", layout(0, 1, 4, 46), 0, 0, nullptr},
        {"path of 300", layout(0, 1, 2, 4), 300, 0, nullptr},
        {"class identifier of 0", layout(0, 1, 0, 4), 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        std::wstring path = c.pathLength ? std::wstring(c.pathLength, L'p') : L"";
        // A valid handle is not negative, so the check for an accepted layout fails if setUp
        // leaves h alone.
        std::int16_t h = -100;
        setUp(c.layout, path, &h);
        if (c.code) {
            EXPECT_EQ(h, c.code);
            ASSERT_EQ(notices.texts.size(), 1u);
            EXPECT_EQ(notices.texts[0].substr(0, std::wcslen(c.message)), c.message);
            // A refused layout must leave no file entry behind. Only an accepted one has to be
            // torn down before the next case.
            EXPECT_EQ(zngetnzn(), 0);
        } else {
            EXPECT_GE(h, 0);
            EXPECT_TRUE(notices.texts.empty());
            TearDown();
        }
    }
}

TEST_F(SetupTest, TheCacheSettingGivesTwoToTwentyDataSlots) {
    // The slot count is 5 plus the setting, with the setting held between 0 and 18: three slots
    // before the data slots, then 2 to 20 for data. Only the low 16 bits of the setting count, so
    // 65536 + 3 acts as 3 and gives 8.
    for (auto [setting, slots] : std::vector<std::pair<int, int>>{
             {-5, 5}, {0, 5}, {2, 7}, {18, 23}, {100, 23}, {65536 + 3, 8}}) {
        SCOPED_TRACE(setting);
        vvtest::Layout l;
        l.cache = setting;
        FileControl* fc = setUp(l, L"");
        ASSERT_NE(fc, nullptr);
        EXPECT_EQ(fc->slotCount, slots);
        EXPECT_EQ(fc->firstDataSlot, 3);
        for (int i = 0; i < fc->slotCount; ++i) {
            EXPECT_NE(slotsOf(fc)[i].buffer, nullptr);
            // The data pointer skips the kind byte and the 16-bit fill at the start of the page.
            EXPECT_EQ(slotsOf(fc)[i].data, slotsOf(fc)[i].buffer + 3);
        }
        TearDown();
    }
}

// Any key order other than 1 is key order 2, and the handle says so: the
// stream of the file carries that number and a reader accepts only 1 or 2.
TEST_F(SetupTest, AKeyOrderOtherThanOneIsKeyOrderTwo) {
    for (std::int16_t order : {std::int16_t{0}, std::int16_t{3}, std::int16_t{-1}}) {
        SCOPED_TRACE(order);
        std::int16_t d = ddz_createdatabase("K", 512, 0, order, 3, 6, 0);
        ASSERT_GE(d, 0);
        std::int16_t h = ddz_initfile(d, nullptr, 2);
        ASSERT_GE(h, 0);
        FileControl* fc = engine().fileTable[h];
        EXPECT_EQ(fc->keyOrder, 2);
        EXPECT_EQ(fc->keyOffset, 5);
        EXPECT_EQ(fc->keyLength, 6);
        ASSERT_EQ(zncreatefile(h), 0);
        zn_long length = 0;
        void* stream = zncreatestreambuf(h, &length);
        ASSERT_NE(stream, nullptr);
        // The copy is a file handle of its own, so it, the stream buffer and the first file each
        // need their own release call.
        std::int16_t copy = znreadstreambuf(stream, length);
        EXPECT_GE(copy, 0);
        if (copy >= 0) znreleasefile(copy);
        znreleasestreambuf(stream);
        discardFileEntry(h);
        ddz_releasedatabase(d);
    }
}

TEST_F(SetupTest, InitFileTakesTheDictionarysLayoutAndLeavesItTheCallers) {
    std::int16_t d = ddz_createdatabase("D", 1024, 0, 2, 3, 6, 77);
    ASSERT_GE(d, 0);
    std::int16_t h = ddz_initfilew(d, dir.wfile("x.dat").c_str(), 0);
    ASSERT_GE(h, 0);
    FileControl* fc = engine().fileTable[h];
    EXPECT_EQ(fc->pageSize, 1024);
    EXPECT_EQ(fc->dataAreaSize, 1021);
    EXPECT_EQ(fc->keyOffset, 5);
    EXPECT_EQ(fc->keyLength, 6);
    EXPECT_EQ(fc->expectedUserVersion, 77u);
    EXPECT_EQ(fc->dictHandle, d);
    EXPECT_EQ(fc->openMode, 1);
    // Discarding the file entry must therefore leave the dictionary alone, which the call to
    // ddz_getdbptr below checks.
    EXPECT_FALSE(fc->ownsDictionary);
    EXPECT_FALSE(plat::fileExists(dir.wfile("x.dat").c_str()));
    discardFileEntry(h);
    EXPECT_NE(ddz_getdbptr(d), nullptr);  // still there

    notices.clear();
    // Neither failure may leave a file entry behind: the first names a dictionary that does not
    // exist, the second a path one character over the limit of 300.
    EXPECT_EQ(ddz_initfile(99, nullptr, 2), -1);
    EXPECT_EQ(ddz_initfile(d, std::string(301, 'q').c_str(), 2), ZN_E_FILENAME_TOO_LONG);
    EXPECT_EQ(zngetnzn(), 0);
    ddz_releasedatabase(d);
}

}  // namespace
