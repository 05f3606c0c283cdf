// Opening a database: with a dictionary file (also found beside the data
// file), from the data file's header alone, in memory; the user type table,
// the update version, and every way opening can fail without leaving a file
// entry or a dictionary behind.
#include <gtest/gtest.h>

#include <cstdio>

#include "dictionary/dictionary.h"
#include "storage/access.h"
#include "storage/header.h"
#include "storage_fixture.h"

using namespace vv;
using vvtest::Bytes;
using vvtest::le16;
using vvtest::le32;
using vvtest::operator+;

namespace {

// Page size shared by the dictionaries and the 512-byte data files here; tests that use 1024 or
// 2048 set that size themselves and can't use headerOf.
constexpr int kPs = 512;

// One attribute of the dictionary file. An entry such as {1650, 16, 1} also serves as a user type:
// opening registers type 1650 with a size of 16 bytes.
struct Attr {
    std::int16_t id;
    std::uint8_t length, decimals;
};

// A version 12 dictionary file: the 64-byte header, the attributes, no
// classes, no character sets.
Bytes dictionaryFile(std::int16_t keyType, std::int16_t lc, std::int16_t lo, std::int32_t userVersion,
                     std::int16_t keyOrder, const std::vector<Attr>& attrs = {}) {
    // The name field has a fixed width of 14 bytes, so the one letter is followed by zeros.
    Bytes name(14, 0);
    name[0] = 'D';
    // The order and widths of the fields are the file format: 4 + 14 + 5 * 2 + 4 + 2 + 10 + 4 + 16
    // = 64 bytes. A field added or widened here must take its bytes from the zero filling, or the
    // attribute count after the header moves.
    Bytes b = le32(12) + name + le16(keyType) + le16(lc) + le16(lo) + le16(0) + le16(kPs) +
              le32(static_cast<std::uint32_t>(userVersion)) + le16(keyOrder) + Bytes(10, 0) + le32(0) + Bytes(16, 0);
    b = b + le16(static_cast<std::int16_t>(attrs.size()));
    // Each attribute takes 2 + 22 + 2 = 26 bytes: the id, a name filled with 'a', then length and
    // decimals.
    for (const Attr& a : attrs) b = b + le16(a.id) + Bytes(22, 'a') + Bytes{a.length, a.decimals};
    // The two closing zero counts stand for the classes and the character sets.
    return b + le16(0) + le16(0);
}

// Each test works in the fixture's own directory, with data.dat as the usual data file. The
// helpers write files byte by byte, so a test can give the opening a header or dictionary that the
// library itself would not produce.
class OpenTest : public vvtest::StorageTest {
public:
    std::string data() const { return dir.file("data.dat"); }
    // A data file of the default layout (class 2, object 4, key order 1)
    // with these header fields.
    void writeData(const vvtest::Header& h) { vvtest::writePages(data(), vvtest::emptyFile(h)); }
    void writeDictionary(const std::string& name, const Bytes& bytes) { vvtest::writeFile(dir.file(name), bytes); }
    // Opens a data file holding these user types with a dictionary that
    // registers type 1650 of 16 bytes.
    std::int16_t openWithFileTypes(const std::vector<std::pair<std::int16_t, std::int16_t>>& types,
                                   std::int16_t count = -1) {
        // The dictionary has user version 0 and agrees with the default header in its lengths and
        // key order, so the user types are the only thing a test varies. The count is passed
        // separately so that the header can claim a number of pairs that differs from the list,
        // such as 115 with an empty list.
        writeDictionary("d.ddz", dictionaryFile(6, 2, 4, 0, 1, {{1650, 16, 1}}));
        vvtest::Header h;
        h.userTypes = types;
        h.userTypeCount = count;
        writeData(h);
        // Cleared just before the opening, so that a test can count the notices of this one call.
        notices.clear();
        return znopendatabase(dir.file("d.ddz").c_str(), data().c_str(), ZN_OPEN_EXISTING);
    }
    // Gives null for a handle outside the table, which includes the negative error codes. The
    // tests still check the handle with ASSERT_GE first, because they use the result without a
    // null check.
    FileControl* file(std::int16_t h) { return h >= 0 && h < engine().fileCount ? engine().fileTable[h] : nullptr; }
    // Cuts page 0 at 512 bytes, so it is only right for files of that page size.
    Bytes headerOf(const std::string& path) { return vvtest::slice(vvtest::readFile(path), kPs, 0); }
};

TEST_F(OpenTest, ADictionaryNamedAloneIsFoundBesideTheDataFile) {
    // Lengths 3 and 6 differ from the default layout's 2 and 4, so the values checked below can
    // only have come from this dictionary.
    writeDictionary("my.ddz", dictionaryFile(0, 3, 6, 0, 2, {{1650, 16, 1}}));
    std::int16_t h = znopendatabase("my.ddz", data().c_str(), ZN_OPEN_CREATE);
    ASSERT_GE(h, 0);
    FileControl* fc = file(h);
    // The opening loaded the dictionary itself, so the file entry owns it and discarding the entry
    // releases it too. The data file is closed again before the call returns.
    EXPECT_TRUE(fc->ownsDictionary);
    EXPECT_FALSE(fc->diskFileOpen);
    EXPECT_EQ(fc->keyOffset, 5);
    EXPECT_EQ(fc->keyLength, 6);
    Bytes header = headerOf(data());
    // Bytes 50 to 59 in little-endian order: class length 3, object length 6, one user type, then
    // its pair 0x0672 = 1650 and size 16.
    EXPECT_EQ(Bytes(header.begin() + 50, header.begin() + 60), (Bytes{3, 0, 6, 0, 1, 0, 0x72, 0x06, 16, 0}));
    EXPECT_EQ(vvtest::readFile(data()).size(), 4u * kPs);
    discardFileEntry(h);

    // Opened again, the file is read, not created.
    vvtest::Bytes before = vvtest::readFile(data());
    h = znopendatabase("my.ddz", data().c_str(), ZN_OPEN_EXISTING);
    ASSERT_GE(h, 0);
    // The header already lists type 1650 from the creation, so nothing waits to be written and the
    // file must stay byte for byte the same.
    EXPECT_FALSE(file(h)->userTypesDirty);
    EXPECT_EQ(vvtest::readFile(data()), before);
    discardFileEntry(h);

    // A dictionary path that names an existing file is taken as it is.
    h = znopendatabase(dir.file("my.ddz").c_str(), data().c_str(), ZN_OPEN_EXISTING);
    EXPECT_GE(h, 0);
    discardFileEntry(h);
}

TEST_F(OpenTest, WithoutADictionaryTheHeaderGivesOne) {
    struct Case {
        const char* what;
        std::int16_t keyType, keyOrder, lc, lo;
        // What the derived dictionary must report, where it can differ from what the file was
        // created with. The numeric case asks for an object length of 9 but key type -4 gives 4;
        // key type 0 comes back as 8 under key order 1 and as 5 under key order 2.
        std::int16_t wantKeyType, wantOrder, wantLo;
    };
    for (const Case& c : {Case{"numeric", -4, 2, 2, 9, -4, 2, 4}, Case{"key order 1", 0, 1, 3, 5, 8, 1, 5},
                          Case{"key order 2", 0, 2, 3, 5, 5, 2, 5}}) {
        SCOPED_TRACE(c.what);
        std::int16_t d = ddz_createdatabase("X", 1024, c.keyType, c.keyOrder, c.lc, c.lo, 0);
        // Registered before the file is created, so that the header carries the type and the
        // derived dictionary can give its size of 12 back.
        ASSERT_EQ(ddz_registerdatatype(d, 1601, 12), 0);
        std::int16_t h = ddz_initfile(d, data().c_str(), 2);
        ASSERT_EQ(zncreatefile(h), 0);
        // Both the entry and the dictionary must go before the second opening. Otherwise the
        // dictionary count at the end of the loop would include this one, and would not show that
        // the derived one was released.
        discardFileEntry(h);
        ddz_releasedatabase(d);

        h = znopendatabase("", data().c_str(), ZN_OPEN_EXISTING);
        ASSERT_GE(h, 0);
        std::int16_t dh = file(h)->dictHandle;
        std::int16_t keyType = 0, keyOrder = 0, lc = 0, lo = 0;
        ASSERT_EQ(ddz_getIDinfo(dh, &keyType, &keyOrder, &lc, &lo), 0);
        EXPECT_EQ(keyType, c.wantKeyType);
        EXPECT_EQ(keyOrder, c.wantOrder);
        EXPECT_EQ(lc, c.lc);
        EXPECT_EQ(lo, c.wantLo);
        EXPECT_EQ(static_cast<Dictionary*>(ddz_getdbptr(dh))->pageSize, 1024);
        EXPECT_EQ(ddz_datatypesize(dh, 1601), 12);
        EXPECT_EQ(file(h)->pageSize, 1024);
        discardFileEntry(h);
        EXPECT_EQ(engine().dictCount, 0);  // the derived dictionary went with the file
    }
}

TEST_F(OpenTest, ANullDataPathGivesAnInMemoryDatabase) {
    writeDictionary("m.ddz", dictionaryFile(-4, 2, 8, 0, 1));
    std::string dict = dir.file("m.ddz");
    // Null and the empty string must act alike: both give an in-memory file.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        std::int16_t h = znopendatabase(dict.c_str(), path, ZN_OPEN_CREATE);
        ASSERT_GE(h, 0);
        FileControl* fc = file(h);
        EXPECT_TRUE(fc->memory.active);
        EXPECT_EQ(std::wstring(fc->fileName), L"VIRTUAL");
        // An in-memory file starts with four pages, as a created disk file does.
        EXPECT_EQ(fc->memory.count, 4);
        EXPECT_EQ(fc->keyType, -4);
        discardFileEntry(h);
    }
    EXPECT_EQ(znopendatabasew(dir.wfile("m.ddz").c_str(), nullptr, ZN_OPEN_CREATE) >= 0, true);
    // With no dictionary there must be a data file whose header can supply one, so two null paths
    // fail even when creation is asked for.
    EXPECT_EQ(znopendatabase(nullptr, nullptr, ZN_OPEN_CREATE), ZN_E_FILE_NOT_FOUND);
}

TEST_F(OpenTest, EveryFailureIsReportedAndLeavesNothingBehind) {
    using Prepare = void (*)(OpenTest&);
    // One row for each way to fail. The setup lambdas capture nothing, which lets them convert to
    // the plain function pointer, and they reach the files through the test passed to them.
    struct Case {
        const char* what;
        Prepare setup;
        const char* dict;   // relative to the test directory; null: none
        std::string path;   // "": the data file of the test
        int create;
        std::int16_t code;
        const wchar_t* message;  // null: nothing shown
    };
    const Case cases[] = {
        {"data file missing", [](OpenTest&) {}, "d.ddz", "", 0, ZN_E_FILE_NOT_FOUND, L"File not found"},
        {"dictionary missing", [](OpenTest& t) { t.writeData({}); }, "none.ddz", "", 0, ZN_E_FILE_NOT_FOUND,
         L"File not found"},
        {"no dictionary and no data file", [](OpenTest&) {}, nullptr, "", 1, ZN_E_FILE_NOT_FOUND, L"File not found"},
        {"newer header", [](OpenTest& t) { vvtest::Header h; h.version = 104; t.writeData(h); }, nullptr, "", 0,
         ZN_E_NOT_COMPATIBLE, L"File is not Vedaz compatible"},
        {"file of one byte", [](OpenTest& t) { vvtest::writeFile(t.data(), {0x67}); }, nullptr, "", 0,
         ZN_E_NOT_COMPATIBLE, L"File is not Vedaz compatible"},
        {"header cut before the lengths",
         [](OpenTest& t) {
             // 40 bytes reach past the version but stop before the class and object lengths at
             // offset 50, so the read of the header fails rather than the check of its values.
             Bytes h = vvtest::Header{}.bytes();
             vvtest::writeFile(t.data(), Bytes(h.begin(), h.begin() + 40));
         },
         nullptr, "", 0, ZN_E_IO, L"File is not Vedaz compatible"},
        {"header without lengths", [](OpenTest& t) { vvtest::Header h; h.classIdLength = 0; t.writeData(h); },
         nullptr, "", 0, ZN_E_NEEDS_DICTIONARY, L"Fileversion requires dictionary"},
        {"header page size 256", [](OpenTest& t) { vvtest::Header h; h.pageSize = 256; t.writeData(h); }, nullptr,
         "", 0, ZN_E_BAD_DATAFILE, L"Erroneous datafile"},
        {"header key type 60", [](OpenTest& t) { vvtest::Header h; h.keyType = 60; t.writeData(h); }, nullptr, "", 0,
         ZN_E_BAD_DATAFILE, L"Erroneous datafile"},
        {"header key type -7", [](OpenTest& t) { vvtest::Header h; h.keyType = -7; t.writeData(h); }, nullptr, "", 0,
         ZN_E_ID_TOO_LONG, L"Too long record-ID"},
        {"damaged root", [](OpenTest& t) {
             // The first byte of page 1, the root, is changed while the header stays valid, so the
             // failure comes from looking at the root page.
             auto pages = vvtest::emptyFile();
             pages[1][0] = 2;
             vvtest::writePages(t.data(), pages);
         },
         nullptr, "", 0, ZN_E_BAD_DATAFILE, L"Erroneous datafile"},
        {"dictionary with a class identifier of 5",
         [](OpenTest& t) { t.writeDictionary("d5.ddz", dictionaryFile(0, 5, 4, 0, 1)); }, "d5.ddz", "", 1,
         ZN_E_ID_TOO_LONG, L"Too long record-ID"},
        {"path of 301 characters", [](OpenTest& t) { t.writeDictionary("d.ddz", dictionaryFile(0, 2, 4, 0, 1)); },
         "d.ddz", std::string(301, 'p'), 1, ZN_E_FILENAME_TOO_LONG, L"Too long filename"},
        {"other user version",
         [](OpenTest& t) {
             // The file says user version 7 and the dictionary 5. The other fields agree, so the
             // version is the only conflict.
             vvtest::Header h;
             h.userVersion = 7;
             t.writeData(h);
             t.writeDictionary("d.ddz", dictionaryFile(6, 2, 4, 5, 1));
         },
         "d.ddz", "", 0, ZN_E_USER_VERSION, L"User version number conflict"},
        {"not a dictionary", [](OpenTest& t) { t.writeData({}); t.writeDictionary("bad.ddz", le32(99) + Bytes(80, 0)); },
         "bad.ddz", "", 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup(*this);
        notices.clear();
        std::string path = c.path.empty() ? data() : c.path;
        std::string dict = c.dict ? dir.file(c.dict) : "";
        // A row without a dictionary passes a real null pointer, not an empty string.
        EXPECT_EQ(znopendatabase(c.dict ? dict.c_str() : nullptr, path.c_str(), c.create), c.code);
        if (c.message) {
            ASSERT_FALSE(notices.texts.empty());
            // Only the start is compared, since a notice can go on after the message, for example
            // with the path on a second line.
            EXPECT_EQ(notices.texts[0].substr(0, std::wcslen(c.message)), c.message);
        }
        // No file entry and no dictionary may remain, whichever step failed. A leftover would also
        // make the following rows fail.
        EXPECT_EQ(zngetnzn(), 0);
        EXPECT_EQ(engine().dictCount, 0);
        // The next row must start without a data file: "no dictionary and no data file" follows a
        // row that wrote one. Dictionary files stay in the directory until the test ends.
        std::remove(data().c_str());
    }
}

TEST_F(OpenTest, ALockedFileGivesBusyAndLeavesNothingBehind) {
    writeData({});
    FileControl* holder = setUp(vvtest::Layout{}, dir.wfile("data.dat"));
    // An update opening keeps other openings out for as long as the holder stays open.
    ASSERT_EQ(openWithMode(holder, kModeUpdate), 0);
    EXPECT_EQ(znopendatabase(nullptr, data().c_str(), ZN_OPEN_EXISTING), ZN_E_IO);  // the header probe
    writeDictionary("d.ddz", dictionaryFile(6, 2, 4, 0, 1));
    // With a dictionary given, no header has to be read to derive one, so the lock is met at the
    // opening proper and reported as busy instead of as an I/O error.
    EXPECT_EQ(znopendatabase(dir.file("d.ddz").c_str(), data().c_str(), ZN_OPEN_EXISTING), ZN_E_BUSY);
    // The one entry left is the holder's.
    EXPECT_EQ(zngetnzn(), 1);
    EXPECT_EQ(engine().dictCount, 0);
    closeDataFile(holder);
}

TEST_F(OpenTest, TheDataFilesUserTypesJoinTheDictionarys) {
    std::int16_t fh = openWithFileTypes({{1601, 12}});
    ASSERT_GE(fh, 0);
    FileControl* fc = file(fh);
    EXPECT_EQ(ddz_datatypesize(fc->dictHandle, 1601), 12);
    EXPECT_EQ(ddz_datatypesize(fc->dictHandle, 1650), 16);
    // The file knows fewer types than the dictionary now: its table is
    // written with the next flush or close of an update opening.
    EXPECT_TRUE(fc->userTypesDirty);
    // Closing a read opening cannot write the table, so the mark has to survive it; only the
    // update opening that follows clears it.
    ASSERT_EQ(openWithMode(fc, kModeRead), 0);
    EXPECT_EQ(closeDataFile(fc), 0);
    EXPECT_TRUE(fc->userTypesDirty);
    ASSERT_EQ(openWithMode(fc, kModeUpdate), 0);
    EXPECT_EQ(closeDataFile(fc), 0);
    EXPECT_FALSE(fc->userTypesDirty);
    Bytes header = headerOf(data());
    // Count 2, then the dictionary's own pair 1650/16 ahead of the file's 1601/12. The final two
    // zero bytes show that no third pair follows.
    EXPECT_EQ(Bytes(header.begin() + 54, header.begin() + 66), (Bytes{2, 0, 0x72, 0x06, 16, 0, 0x41, 0x06, 12, 0, 0, 0}));
    discardFileEntry(fh);
}

TEST_F(OpenTest, AllTheFilesUserTypesAreKeptWhenTheTableIsWrittenBack) {
    writeDictionary("d.ddz", dictionaryFile(6, 2, 4, 0, 1, {{1650, 16, 1}}));
    vvtest::Header h;
    h.pageSize = 2048;  // room for 498 pairs
    // Ids 10600 to 10999, none of them equal to 1650, so the merged table must hold 400 + 1 = 401
    // types.
    for (std::int16_t i = 0; i < 400; ++i) h.userTypes.push_back({static_cast<std::int16_t>(10600 + i), 4});
    writeData(h);
    std::int16_t fh = znopendatabase(dir.file("d.ddz").c_str(), data().c_str(), ZN_OPEN_EXISTING);
    ASSERT_GE(fh, 0);
    FileControl* fc = file(fh);
    EXPECT_EQ(static_cast<Dictionary*>(ddz_getdbptr(fc->dictHandle))->userTypeCount, 401);
    ASSERT_EQ(openWithMode(fc, kModeUpdate), 0);
    EXPECT_EQ(closeDataFile(fc), 0);
    Bytes header = vvtest::slice(vvtest::readFile(data()), 2048, 0);
    EXPECT_EQ(get16(header.data() + 54), 401);
    EXPECT_EQ(get16(header.data() + 56), 1650);
    // The dictionary's type takes index 0, so the file's last type is at index 400, offset 56 +
    // 1600 = 1656.
    EXPECT_EQ(get16(header.data() + 56 + 4 * 400), 10600 + 399);
    discardFileEntry(fh);
}

TEST_F(OpenTest, ConflictingOrImpossibleUserTypesStillOpen) {
    std::int16_t fh = openWithFileTypes({{1650, 12}});
    ASSERT_GE(fh, 0);
    // The dictionary keeps 16 bytes and the file says 12. The conflict is shown but does not stop
    // the opening, and the file's table is not marked for rewriting.
    EXPECT_FALSE(file(fh)->userTypesDirty);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"Different user-record sizes\r\nAttId = 1650");
    discardFileEntry(fh);

    // A count the header page cannot hold ((512 - 56) / 4 = 114 pairs).
    fh = openWithFileTypes({}, 115);
    ASSERT_GE(fh, 0);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"I/O error\r\n" + dir.wfile("data.dat"));
    // None of the table was taken over, so the dictionary's type 1650 is still to be written to
    // the file.
    EXPECT_TRUE(file(fh)->userTypesDirty);
    discardFileEntry(fh);

    fh = openWithFileTypes({}, 114);  // the most there is room for
    ASSERT_GE(fh, 0);
    EXPECT_TRUE(notices.texts.empty());
    discardFileEntry(fh);
}

TEST_F(OpenTest, UpdateVersionAndUserTypesAreWrittenIntoTheHeader) {
    std::int16_t d = ddz_createdatabase("V", kPs, 0, 1, 2, 4, 0);
    std::int16_t h = ddz_initfile(d, data().c_str(), 2);
    ASSERT_EQ(zncreatefile(h), 0);
    FileControl* fc = file(h);
    EXPECT_EQ(zngetupdatevernmb(h), 0);
    // A value with the top bit set, and four different bytes, shows both that the signed return
    // type loses nothing and that the header stores it in little-endian order at offset 26. The
    // call opens and closes the file by itself.
    EXPECT_EQ(znsetupdatevernmb(h, 0xCAFEBABE), 0);
    EXPECT_FALSE(fc->diskFileOpen);
    EXPECT_EQ(static_cast<zn_ulong>(zngetupdatevernmb(h)), 0xCAFEBABEu);
    Bytes header = headerOf(data());
    EXPECT_EQ(Bytes(header.begin() + 26, header.begin() + 30), (Bytes{0xBE, 0xBA, 0xFE, 0xCA}));

    // Registered after the creation, so the header lacks the type until znupdateuserrecsizes
    // writes the table: count 1, 0x06F1 = 1777, size 5.
    ASSERT_EQ(ddz_registerdatatype(d, 1777, 5), 0);
    EXPECT_EQ(znupdateuserrecsizes(h), 0);
    header = headerOf(data());
    EXPECT_EQ(Bytes(header.begin() + 54, header.begin() + 60), (Bytes{1, 0, 0xF1, 0x06, 5, 0}));

    // Held open for reading, neither is written, and the caller is told.
    ASSERT_EQ(openWithMode(fc, kModeRead), 0);
    EXPECT_EQ(znsetupdatevernmb(h, 1), ZN_E_READ_ONLY);
    EXPECT_EQ(znupdateuserrecsizes(h), ZN_E_READ_ONLY);
    EXPECT_EQ(closeDataFile(fc), 0);
    // The refused value 1 must not remain in the file entry either, where a later read would
    // return it.
    EXPECT_EQ(static_cast<zn_ulong>(zngetupdatevernmb(h)), 0xCAFEBABEu);
    EXPECT_EQ(headerOf(data()), header);

    // The opening of another process (here: another handle) re-reads it.
    std::int16_t h2 = ddz_initfile(d, data().c_str(), 2);
    ASSERT_EQ(openWithMode(file(h2), kModeRead), 0);
    EXPECT_EQ(file(h2)->updateVersion, 0xCAFEBABEu);
    discardFileEntry(h2);

    // An in-memory file takes the same calls without a disk file behind it.
    std::int16_t m = ddz_initfile(d, nullptr, 2);
    ASSERT_EQ(zncreatefile(m), 0);
    EXPECT_EQ(znsetupdatevernmb(m, 9), 0);
    EXPECT_EQ(zngetupdatevernmb(m), 9);
    EXPECT_EQ(znupdateuserrecsizes(m), 0);

    notices.clear();
    EXPECT_EQ(zngetupdatevernmb(77), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znsetupdatevernmb(77, 1), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znupdateuserrecsizes(77), ZN_E_BAD_FILE_HANDLE);
    // Each of the three calls with a bad handle shows one notice as well as returning the code.
    EXPECT_EQ(notices.texts.size(), 3u);
    discardFileEntry(h);
    discardFileEntry(m);
    // This dictionary was created apart from the files and shared by three of them, so discarding
    // their entries leaves it in place and it is released by hand, last.
    ddz_releasedatabase(d);
}

}  // namespace
