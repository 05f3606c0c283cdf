// vedaz info on each kind of file, sound and damaged.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/testkit.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;
using vvtool::Bytes;

namespace {

// The page size is left at the layout's default, which the tests below count on being 512 in their
// offsets and sizes.
vvtool::Layout sampleLayout() {
    vvtool::Layout l;
    l.userVersion = 42;
    l.updateVersion = 7;
    l.userTypes = {{1600, 8}, {1601, 12}};
    return l;
}

// The sample data file with page 4 on the free list.
Bytes dataFileWithFreePage() {
    // The empty file has pages 0 to 3, so the appended page becomes number 4. The count at offset
    // 16 and the list head at 20 must both change, or the header would contradict the file's 2560
    // bytes.
    Bytes f = vvtool::emptyDataFile(sampleLayout());
    f.put16(16, 5).put16(20, 4);               // pageCount 5, freePageHead 4
    // Kind 3 marks a free page, and the next-page number -1 ends the list after this one page.
    f.u8(3).i16(-1).padTo(5 * 512);
    return f;
}

// Shared by the sound test, the damage table and the cut-and-flip test, which rely on its offsets:
// attribute count at 64, first attribute entry at 66.
Bytes dictionary12() {
    Bytes d;
    d.i32(12).text("SAMPLE").padTo(18);
    d.i16(10).i16(4).i16(6).i16(0).i16(1024).i32(3).i16(1);
    d.text("\x11\x22").padTo(44).i32(5).padTo(64);       // password set, update version 5
    // Entries are 26 bytes each. They hold no type, so info has to derive long, text or binary
    // from the id: 1200, 1500 and 1600.
    auto attr = [&](int id, const std::string& sym, int len, int dec) {
        std::size_t at = d.b.size();
        d.i16(id).text(sym).padTo(at + 24).u8(len).u8(dec);
    };
    d.i16(3);
    attr(1200, "AGE", 5, 0);
    attr(1500, "NAME", 30, 0);
    attr(1600, "BLOB", 8, 1);
    d.i16(1).text("PERS").text("PERSON").padTo(d.b.size() + 16);
    // The character set table comes last: one entry giving attribute 1500 the set 1, printed as
    // UTF-8.
    d.i16(1).i16(1500).u8(1).fill(3);
    return d;
}

// A stream: user types, a record with an attachment, a record without, end.
Bytes sampleStream() {
    // The header is 32 bytes: 12 letters, the version at offset 12, the update version at 14, five
    // shorts from 18 and a last long at 28. The damage cases compute their offsets from this.
    Bytes s;
    s.text("ZADOVAVIVERI").i16(300).i32(9).i16(1024).i16(10).i16(1).i16(4).i16(6).i32(0);
    // Each block is a two-byte tag, a four-byte payload length and the payload. This one takes 10
    // bytes, so the first record block starts at offset 42.
    s.i16(11).i32(4).i16(1600).i16(8);
    // The length stands twice: in the block header and as the record's own first two bytes. Both
    // are 18: 2 for that length, 10 for the padded key and 6 for the attribute.
    s.i16(12).i32(18).i16(18).text("PERSA1    ").i16(1200).i32(7);
    // An attachment block carries no key; it belongs to the record block just before it.
    s.i16(13).i32(3).text("abc");
    s.i16(12).i32(12).i16(12).text("PERSB2    ");
    s.i16(9999).i32(0);
    return s;
}

// Tests that loop call put with the same name again, so each write has to replace the former
// content completely.
struct InfoFiles : ::testing::Test {
    vvtest::TempDir dir;
    std::string put(const std::string& name, const Bytes& b) {
        vvtest::writeFile(dir.file(name), b.b);
        return dir.file(name);
    }
};

TEST_F(InfoFiles, DataFileHeaderPagesAndFreeList) {
    std::string path = put("a.dat", dataFileWithFreePage());
    auto r = vvtool::vedaz({"info", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The kinds add up to 4 of the 5 pages because the header page is not counted. The key starts
    // at offset 2, behind the record's length. Free space is 512 for the free page plus 509 - 12 =
    // 497 in the data page, and the saving is that one free page.
    EXPECT_EQ(r.out, "file: " + path + "\n"
                     "size: 2560 bytes\n"
                     "kind: data file\n"
                     "format version: 103\n"
                     "page size: 512\n"
                     "key order: 1 (class identifier, then object identifier)\n"
                     "class identifier length: 4\n"
                     "object identifier: text, 6 bytes\n"
                     "key: offset 2, length 10\n"
                     "page count: 5\n"
                     "root page: 1\n"
                     "free list head: 4\n"
                     "records: 0\n"
                     "user version: 42\n"
                     "update version: 7\n"
                     "user types: 2\n"
                     "  1600: 8 bytes\n"
                     "  1601: 12 bytes\n"
                     "pages by kind: root and index 2, data 1, overflow 0, free 1\n"
                     "free pages: 1\n"
                     // The end record's 12 bytes in a data area of 512 - 3;
                     // the free page and the rest of the data page.
                     "data page fill: 2% (12 of 509 bytes)\n"
                     "free space: 1009 bytes (1 free pages, 497 unused bytes in data pages)\n"
                     "tree depth: 3 (root page, 1 index pages, 1 data pages)\n"
                     // 509 / (10 + 2) = 42 entries in the root and in each index page.
                     "capacity: 1764 data pages at most (42 index pages of 42 data pages; a file has at most "
                     "32767 pages)\n"
                     "compact would save: about 1 pages (512 bytes)\n");
    EXPECT_EQ(r.err, "");
}

// With the object identifier alone as key, the key skips the record's 2 length bytes and 4 class
// bytes, hence offset 6, and is just the 4-byte number.
TEST_F(InfoFiles, NumericKeyLayout) {
    vvtool::Layout l;
    l.numeric = true;
    l.keyOrder = 2;
    auto r = vvtool::vedaz({"info", put("n.dat", vvtool::emptyDataFile(l))});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("key order: 2 (object identifier alone)\n"));
    EXPECT_THAT(r.out, HasSubstr("object identifier: number (4 bytes)\n"));
    EXPECT_THAT(r.out, HasSubstr("key: offset 6, length 4\n"));
}

TEST_F(InfoFiles, DictionaryHeaderAndTables) {
    std::string path = put("a.ddz", dictionary12());
    auto r = vvtool::vedaz({"info", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The two versions come from different places, 3 from offset 28 and 5 from offset 44, so
    // mixing them up would show. Of the password only its presence is printed, not its bytes.
    EXPECT_EQ(r.out, "file: " + path + "\n"
                     "size: " + std::to_string(dictionary12().b.size()) + " bytes\n"
                     "kind: dictionary\n"
                     "version: 12\n"
                     "name: SAMPLE\n"
                     "key type: 10\n"
                     "key order: 1 (class identifier, then object identifier)\n"
                     "class identifier length: 4\n"
                     "object identifier: text, 6 bytes\n"
                     "page size: 1024\n"
                     "user version: 3\n"
                     "update version: 5\n"
                     "password: set\n"
                     "attributes: 3\n"
                     "  1200 AGE: long, length 5, decimals 0\n"
                     "  1500 NAME: text, length 30, decimals 0\n"
                     "  1600 BLOB: binary, length 8, decimals 1\n"
                     "classes: 1\n"
                     "  PERS PERSON\n"
                     "character sets: 1\n"
                     "  attribute 1500: 1 (UTF-8)\n");
}

TEST_F(InfoFiles, Version11DictionaryWithNumericKeysHasKeyOrder2AndNoCharsets) {
    Bytes d;
    // Unlike in the version 12 dictionary, nothing is written for the key order after the user
    // version, and the key type is -4 instead of 10. The expected order 2 therefore has to be
    // derived, not read.
    d.i32(11).text("OLD").padTo(18).i16(-4).i16(2).i16(4).i16(0).i16(512).i32(0).padTo(64);
    d.i16(0).i16(0);   // no attributes, no classes, and the file ends
    auto r = vvtool::vedaz({"info", put("old.ddz", d)});
    // Status 0 matters here: a version 11 file that ends after the class table is whole, and the
    // absent character set table counts as empty, not as cut off.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("version: 11\n"));
    EXPECT_THAT(r.out, HasSubstr("key order: 2 (object identifier alone)\n"));
    EXPECT_THAT(r.out, HasSubstr("password: none\n"));
    EXPECT_THAT(r.out, HasSubstr("character sets: 0\n"));
}

TEST_F(InfoFiles, StreamLayoutTypesRecordsAndAttachments) {
    std::string path = put("a.stream", sampleStream());
    auto r = vvtool::vedaz({"info", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The end block is not counted as a record, and the attachment is counted apart from the
    // record that owns it.
    EXPECT_EQ(r.out, "file: " + path + "\n"
                     "size: " + std::to_string(sampleStream().b.size()) + " bytes\n"
                     "kind: stream\n"
                     "format version: 300\n"
                     "update version: 9\n"
                     "page size: 1024\n"
                     "key type: 10\n"
                     "key order: 1 (class identifier, then object identifier)\n"
                     "class identifier length: 4\n"
                     "object identifier: text, 6 bytes\n"
                     "user types: 1\n"
                     "  1600: 8 bytes\n"
                     "records: 2\n"
                     "attachments: 1 (3 bytes)\n");
}

// An unknown kind of file is an answer and not damage, so the status is 0.
TEST_F(InfoFiles, OtherFile) {
    auto r = vvtool::vedaz({"info", put("notes.txt", Bytes().text("just some text\n"))});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("kind: other (not a data file, dictionary or stream)\n"));
}

// Status 2 means that the file could not be examined at all, as opposed to 1 for damage found in
// it. Standard output stays empty, without even the "file:" line.
TEST_F(InfoFiles, MissingFileIsOneLineWithTheEngineMessage) {
    auto r = vvtool::vedaz({"info", dir.file("none.dat")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vedaz: " + dir.file("none.dat") + ": File not found (-7)\n");
}

// Each damaged file is described up to the damage, which is named.
struct Damage {
    // Both pointers refer to string literals, so nothing has to be freed. problem must be the full
    // text after "problem: ", as the test also matches the line end behind it.
    const char* name;
    Bytes bytes;
    const char* problem;
};

// Each case starts from a freshly built file and spoils one spot, so that the expected message can
// only come from that change.
std::vector<Damage> damages() {
    std::vector<Damage> v;
    Bytes cut = vvtool::emptyDataFile(sampleLayout());
    cut.b.resize(3 * 512);
    v.push_back({"data file cut short", cut, "the file is 1536 bytes: 4 pages of 512 bytes would be 2048"});
    // The fixed header ends with the two-byte user type count at offset 54, which makes 56 bytes
    // the least a data file can have.
    Bytes header = vvtool::emptyDataFile(sampleLayout());
    header.b.resize(40);
    v.push_back({"data file header cut", header, "the file is 40 bytes, shorter than a header (56)"});
    Bytes loop = dataFileWithFreePage();
    // Byte 1 of a free page holds the next page's number. Page 4 now names itself, so a walk that
    // did not notice the return would never end.
    loop.put16(4 * 512 + 1, 4);
    v.push_back({"free list loop", loop, "the free list returns to page 4"});
    Bytes toData = vvtool::emptyDataFile(sampleLayout());
    // Page 3 is within the page count, so a range check alone would let it pass; the page's kind
    // has to be looked at.
    toData.put16(20, 3);
    v.push_back({"free list into a data page", toData, "the free list leads to page 3, which is not a free page"});
    Bytes pageSize = vvtool::emptyDataFile(sampleLayout());
    // Page positions are all computed from this field, so it has to be checked before any page is
    // read.
    pageSize.put16(10, 0);
    v.push_back({"page size 0", pageSize, "the page size 0 is below 512; the pages cannot be read"});
    Bytes types = vvtool::emptyDataFile(sampleLayout());
    // The limit of 114 follows from the space behind the header: (512 - 56) / 4 bytes per user
    // type.
    types.put16(54, 500);
    v.push_back({"user type count", types, "the header lists 500 user types; a page of 512 bytes holds at most 114"});
    Bytes attrs = dictionary12();
    attrs.put16(64, 5);
    // The count says 5, but the cut at 64 + 2 + 52 = 118 falls exactly behind the second entry, so
    // the message can name two whole attributes.
    attrs.b.resize(64 + 2 + 2 * 26);
    v.push_back({"dictionary table cut", attrs, "the file ends after 2 of the 5 attributes"});
    Bytes dictHeader = dictionary12();
    dictHeader.b.resize(30);
    v.push_back({"dictionary header cut", dictHeader, "the file is 30 bytes, shorter than a dictionary header (64)"});
    Bytes longBlock = sampleStream();
    // Offset 44 is the low half of the length in the block at 42; the high half stays 0, giving
    // 30000. The payload starts at 48 of 99 bytes, which leaves the 51 in the message.
    longBlock.put16(32 + 10 + 2, 30000);
    v.push_back({"stream block past the end", longBlock, "the block at offset 42 (tag 12) announces 30000 bytes; the file holds 51 more"});
    Bytes noEnd = sampleStream();
    // The end block is a bare 6-byte tag and length. Without it the 99-byte stream stops at 93, on
    // a block boundary, so only the missing end shows that it was cut.
    noEnd.b.resize(noEnd.b.size() - 6);
    v.push_back({"stream without end", noEnd, "the stream ends at offset 93 without its end block"});
    Bytes mismatch = sampleStream();
    // Offset 48 is the record's own length, behind the 6 bytes of block header. The block still
    // says 18, so the two disagree.
    mismatch.put16(32 + 10 + 6, 17);
    v.push_back({"stream record length", mismatch, "the block at offset 42: a record block of 18 bytes whose record says 17"});
    Bytes version = sampleStream();
    version.put16(12, 299);
    v.push_back({"stream version", version, "format version 299 is not 300"});
    return v;
}

TEST_F(InfoFiles, DamagedFilesNameTheirDamage) {
    for (const auto& d : damages()) {
        SCOPED_TRACE(d.name);
        std::string path = put("damaged", d.bytes);
        auto r = vvtool::vedaz({"info", path});
        // Damage gives status 1 while the description still goes to standard output, with the
        // problem as one of its lines; standard error names the file again.
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr(std::string("problem: ") + d.problem + "\n"));
        EXPECT_THAT(r.err, HasSubstr("vedaz: " + path + ": damaged: "));
    }
}

// Whatever the damage, info ends (no crash, no hang) with 0 or 1.
TEST_F(InfoFiles, CutAndFlippedFilesNeverCrashOrHang) {
    std::vector<Bytes> sound = {dataFileWithFreePage(), dictionary12(), sampleStream()};
    // The generator is shared by all three files, so changing one file's size or the number of
    // flips also changes the damage done to those after it.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const auto& s : sound) {
        // The step grows with the size and keeps the runs to about 40 per file: the 2560-byte data
        // file is cut every 65 bytes, the 99-byte stream every 3. Length 0 tests an empty file.
        for (std::size_t len = 0; len < s.b.size(); len += 1 + s.b.size() / 40) {
            Bytes cut = s;
            cut.b.resize(len);
            auto r = vvtool::vedaz({"info", put("cut", cut)});
            // Status 0 is right when the damage leaves a file that is no longer recognised, since
            // that is reported as another kind of file. Status 2 is not accepted: the file exists
            // and can be read.
            ASSERT_TRUE(r.status == 0 || r.status == 1) << "cut at " << len << ": " << r.status << r.err;
        }
        for (int i = 0; i < 40; ++i) {
            Bytes flipped = s;
            // Damage the part that holds the structure: the first 700 bytes.
            std::size_t at = next() % std::min<std::size_t>(flipped.b.size(), 700);
            // The value XORed in is never 0, so each of the 40 copies really differs from the
            // sound file in one byte.
            flipped.b[at] ^= static_cast<std::uint8_t>(1 + next() % 255);
            auto r = vvtool::vedaz({"info", put("flipped", flipped)});
            ASSERT_TRUE(r.status == 0 || r.status == 1) << "byte " << at << ": " << r.status << r.err;
        }
    }
}

}  // namespace
