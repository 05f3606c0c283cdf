// A small file written by the engine, compared byte for byte with its
// image written out by hand: header, root, index page, data pages, chains
// and, after a deletion, a free page.
#include "query/db_fixture.h"

namespace vvtest {
namespace {

constexpr int kPage = 1024;

Bytes le16(int v) { return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)}; }
Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
Bytes str(const char* s) { return Bytes(s, s + std::strlen(s)); }
Bytes ff(std::size_t n) { return Bytes(n, 0xFF); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A page: the kind, the 16-bit field, then `rest` from offset 3; zeros up
// to the page size.
Bytes pageOf(int kind, int field, const Bytes& rest) {
    Bytes p = Bytes{static_cast<std::uint8_t>(kind)} + le16(field) + rest;
    p.resize(kPage, 0);
    return p;
}

TEST(SaveImage, AFileOfFiveRecordsAsWrittenByHand) {
    NoticeCapture notices;
    TempDir dir;
    TestDb db;
    // Class 4, object 6, key order 1: keys of 10 bytes at offset 2, record
    // head 12, index entries of 12 bytes.
    db.create(KeyLayout{0, 1, 4, 6}, kPage, Access::PerCall, dir.file("image.vdz"), 0x01020304);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    Bytes bodyA = filled(388, 0x10), bodyB = filled(388, 0x20), bodyC = filled(388, 0x30);
    Bytes bodyD = filled(600, 0x40), bodyE = filled(8, 0x50), attE = filled(20, 0x60);
    Bytes recA = le16(400) + str("PERSA1    ") + bodyA;
    Bytes recB = le16(400) + str("PERSB2    ") + bodyB;
    Bytes recC = le16(400) + str("PERSC3    ") + bodyC;
    Bytes recD = le16(612) + str("PERSD4    ") + bodyD;
    Bytes recE = le16(20) + str("PERSE5    ") + bodyE;
    ASSERT_EQ(db.save(recA), 0);
    ASSERT_EQ(db.save(recB), 0);
    // C does not fit beside A and B: the page splits between A and B.
    ASSERT_EQ(db.save(recC), 0);
    // D's body passes half the data area (510 bytes) and goes to a chain.
    ASSERT_EQ(db.save(recD), 0);
    ASSERT_EQ(db.saveWith(recE, attE), 0);

    Bytes header = le16(103) + le16(0) + le32(0x01020304) + le16(0) + le16(kPage) + le16(2) + le16(10) +
                   le16(7) + le16(1) + le16(-1) + le32(5) + le32(0);
    header.resize(50, 0);
    header = header + le16(4) + le16(6) + le16(0);
    header.resize(kPage, 0);
    Bytes root = pageOf(1, 12, ff(10) + le16(2));
    Bytes index = pageOf(1, 24, str("PERSA1    ") + le16(4) + ff(10) + le16(3));
    Bytes entryD = le16(-16) + str("PERSD4    ") + le16(5) + le16(600);
    Bytes entryE = le16(-30) + str("PERSE5    ") + le16(0) + le16(0) + le16(6) + le32(20) + bodyE;
    Bytes endRecord = le16(12) + ff(10);
    Bytes upper = pageOf(2, 858, recB + recC + entryD + entryE + endRecord);
    Bytes lower = pageOf(2, 400, recA);
    Bytes chainD = pageOf(4, 605, le16(-1) + bodyD);
    Bytes chainE = pageOf(4, 25, le16(-1) + attE);
    Bytes expected = header + root + index + upper + lower + chainD + chainE;

    Bytes file = readFile(dir.file("image.vdz"));
    ASSERT_EQ(file.size(), expected.size());
    for (std::size_t page = 0; page < 7; ++page) {
        EXPECT_TRUE(std::equal(file.begin() + static_cast<long>(page * kPage), file.begin() + static_cast<long>((page + 1) * kPage),
                               expected.begin() + static_cast<long>(page * kPage)))
            << "page " << page;
    }

    // Deleting A empties the lower page: it merges into its neighbour, its
    // index entry goes, and the page heads the free list.
    ASSERT_EQ(zndeleterec(db.handle(), "PERS", "A1"), 0);
    header[20] = 4;
    header[21] = 0;
    header[22] = 4;
    Bytes freed = pageOf(3, -1, {});
    Bytes oneEntry = pageOf(1, 12, ff(10) + le16(3));
    expected = header + root + oneEntry + upper + freed + chainD + chainE;
    EXPECT_EQ(readFile(dir.file("image.vdz")), expected);
    EXPECT_EQ(db.check(), "");
}

}  // namespace
}  // namespace vvtest
