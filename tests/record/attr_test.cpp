// Attribute items in record buffers: the encoding, insertion, replacement,
// removal, copies and walks, checked against bytes written out here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/monitor.h"
#include "record/attribute.h"
#include "record/attr_testing.h"

using vvtest::Bytes;

namespace {

// Works on record blocks built byte by byte and compares the results with bytes written out by
// hand. Items are packed one after another from offset 12: a little-endian id, then the value
// itself for a single fixed-size value. Several values are stored under the negated id with a
// 2-byte count, while text keeps its positive id and has a count at any length. Insertion and
// removal get the address of the block pointer and may replace it, so the tests call rec(r) anew
// after each change. Walks share one cursor in the file entry, so the order of first and next
// calls matters.
class Attr : public vvtest::AttrTest {};

TEST_F(Attr, PersonRecordIsLaidOutByteByByte) {
    std::size_t r = add(pers());
    const std::int32_t seven = 7;
    ASSERT_EQ(insert(r, 1200, &seven, 1), 0);
    ASSERT_EQ(insert(r, 1500, "Bob", 3), 0);
    // The length is 0x19 = 25: 12 bytes of identifiers, 6 for the long (2 of id, 4 of value) and 7
    // for the text (2 of id, 2 of count, 3 characters). The text is stored without a terminator.
    EXPECT_EQ(bytesOf(rec(r)), (Bytes{0x19, 0x00, 0x50, 0x45, 0x52, 0x53, 0x41, 0x31, 0x20,
                                      0x20, 0x20, 0x20, 0xB0, 0x04, 0x07, 0x00, 0x00, 0x00,
                                      0xDC, 0x05, 0x03, 0x00, 0x42, 0x6F, 0x62}));
}

TEST_F(Attr, FormsOfItems) {
    // Two different bytes make the order visible: 0x0102 must be stored as 02 01.
    std::int16_t one = 0x0102;
    const std::int32_t longs[2] = {7, -1};
    const std::uint8_t user[6] = {1, 2, 3, 4, 5, 6};
    // Type 1650 gets its size of 3 bytes here. Without a registered size its items cannot be
    // measured, and the record counts as damaged, as the test of damaged records shows.
    ASSERT_EQ(ddz_registerdatatype(dict, 1650, 3), 0);
    struct Case {
        const char* what;
        std::int16_t id;
        const void* value;
        std::int16_t count;
        // The bytes expected after the identifiers. For two longs the id is -1200, which is 0xFB50
        // and so stored as 50 FB.
        Bytes item;
    } cases[] = {
        {"one long", 1200, longs, 1, {0xB0, 0x04, 0x07, 0x00, 0x00, 0x00}},
        {"two longs", 1200, longs, 2, {0x50, 0xFB, 0x02, 0x00, 0x07, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"one short", 1100, &one, 1, {0x4C, 0x04, 0x02, 0x01}},
        {"text abc", 1500, "abc", 3, {0xDC, 0x05, 0x03, 0x00, 0x61, 0x62, 0x63}},
        {"one-byte text", 1500, "x", 1, {0xDC, 0x05, 0x01, 0x00, 0x78}},
        {"one user item", 1650, user, 1, {0x72, 0x06, 1, 2, 3}},
        {"two user items", 1650, user, 2, {0x8E, 0xF9, 0x02, 0x00, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        // Each case gets a new record, since several cases use the same id and would replace one
        // another.
        std::size_t r = add(pers());
        ASSERT_EQ(insert(r, c.id, c.value, c.count), 0) << c.what;
        EXPECT_EQ(bytesOf(rec(r)), pers(c.item)) << c.what;
        std::int16_t count = -1;
        void* copy = zncopyatt(handle, rec(r), c.id, &count, nullptr, 0);
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        // The head is 2 bytes for a single value that is not text and 4 bytes otherwise. Two longs
        // give 12 - 4 = 8 value bytes, one user item 5 - 2 = 3.
        const std::size_t valueBytes = c.item.size() - (c.count == 1 && c.id != 1500 ? 2 : 4);
        EXPECT_EQ(std::memcmp(copy, c.item.data() + c.item.size() - valueBytes, valueBytes), 0) << c.what;
        znreleaseatt(copy);
    }
}

TEST_F(Attr, ReplacementRewritesInPlaceAndMovesWhatFollows) {
    const std::int16_t shorts[3] = {1, 2, 3};
    const std::int32_t seven = 7;
    const std::int16_t nine = 9;
    std::size_t r = add(pers());
    ASSERT_EQ(insert(r, 1100, shorts, 3), 0);
    // Three shorts take 4 + 6 = 10 bytes under the id -1100 (0xFBB4).
    EXPECT_EQ(bytesOf(rec(r)), pers({0xB4, 0xFB, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}));
    ASSERT_EQ(insert(r, 1200, &seven, 1), 0);
    // The item changes from the counted form to the single form, so the search must find 1100
    // under either sign of the id. It shrinks from 10 bytes to 4, and the long behind it moves
    // from offset 22 down to 16.
    ASSERT_EQ(insert(r, 1100, &nine, 1), 0);
    EXPECT_EQ(bytesOf(rec(r)), pers({0x4C, 0x04, 0x09, 0x00, 0xB0, 0x04, 0x07, 0x00, 0x00, 0x00}));
    // And back: growing in place moves the long up again.
    ASSERT_EQ(insert(r, 1100, shorts, 3), 0);
    EXPECT_EQ(bytesOf(rec(r)), pers({0xB4, 0xFB, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00,
                                     0xB0, 0x04, 0x07, 0x00, 0x00, 0x00}));
}

TEST_F(Attr, ReinsertionKeepsTheOrderOfFirstInsertion) {
    const std::int32_t a = 1, b = 2;
    std::size_t r = add(pers());
    ASSERT_EQ(insert(r, 1200, &a, 1), 0);
    ASSERT_EQ(insert(r, 1201, &a, 1), 0);
    // The second round runs in reverse order, so an insertion that removed the old item and
    // appended the new one would leave 1201 in front.
    ASSERT_EQ(insert(r, 1201, &b, 1), 0);
    ASSERT_EQ(insert(r, 1200, &b, 1), 0);
    EXPECT_EQ(bytesOf(rec(r)), pers({0xB0, 0x04, 2, 0, 0, 0, 0xB1, 0x04, 2, 0, 0, 0}));
}

TEST_F(Attr, CountZeroRemoves) {
    const std::int32_t v = 5;
    std::size_t r = add(pers());
    ASSERT_EQ(insert(r, 1200, &v, 1), 0);
    ASSERT_EQ(insert(r, 1500, "ab", 2), 0);
    // Insertion with count 0 tells the two outcomes apart: 1 when an item was removed, 0 when
    // there was none. znremoveatt returns 0 for both.
    EXPECT_EQ(insert(r, 1200, &v, 0), 1);
    EXPECT_EQ(bytesOf(rec(r)), pers({0xDC, 0x05, 0x02, 0x00, 'a', 'b'}));
    // With count 0 the value is not needed, so null is accepted here, while null with count 1 is
    // refused.
    EXPECT_EQ(insert(r, 1200, nullptr, 0), 0);
    EXPECT_EQ(remove(r, 1500), 0);
    EXPECT_EQ(bytesOf(rec(r)), pers());
    EXPECT_EQ(remove(r, 1500), 0);
}

TEST_F(Attr, RecordsUpTo32000BytesAreAccepted) {
    // 12 bytes of identifiers, 4 of item head: 31984 text bytes make 32000.
    const std::string text(31985, 't');
    std::size_t r = add(pers());
    // 12 + 4 + 31985 = 32001, one byte over the limit.
    EXPECT_EQ(insert(r, 1500, text.data(), 31985), ZN_E_RECSIZE);
    EXPECT_EQ(fc->lastError, ZN_E_RECSIZE);
    EXPECT_TRUE(shown(L"Maximum record len!"));
    EXPECT_EQ(bytesOf(rec(r)), pers());

    // The refusal above left its code in lastError. Clearing it lets the check below show that a
    // successful insertion sets none.
    fc->lastError = 0;
    ASSERT_EQ(insert(r, 1500, text.data(), 31984), 0);
    EXPECT_EQ(vv::getU16(rec(r)), 32000);
    EXPECT_EQ(fc->lastError, 0);
    // One more byte of anything is refused, and the record stays as it is.
    const Bytes before = bytesOf(rec(r));
    const std::uint8_t byte = 1;
    // A one-byte value needs 3 bytes, 2 of them for the id, and the record is already full.
    EXPECT_EQ(insert(r, 1010, &byte, 1), ZN_E_RECSIZE);
    // Replacement is measured by the size the record would have afterwards, again 32001, and the
    // old text must survive the refusal.
    EXPECT_EQ(insert(r, 1500, text.data(), 31985), ZN_E_RECSIZE);
    EXPECT_EQ(bytesOf(rec(r)), before);
}

TEST_F(Attr, CopiesIntoShortBuffersKeepWholeItemsAndReportTheStoredCount) {
    const std::int32_t longs[5] = {1, 2, 3, 4, 5};
    std::size_t r = add(pers());
    ASSERT_EQ(insert(r, 1200, longs, 5), 0);
    ASSERT_EQ(insert(r, 1500, "hello", 5), 0);

    std::uint8_t buf[12];
    // The fill pattern shows which bytes a copy has written.
    std::memset(buf, 0xAA, sizeof buf);
    std::int16_t count = 0;
    // 10 bytes have room for two whole longs, so 8 are written. The count still reports the 5
    // stored, which tells the caller that the copy is incomplete.
    EXPECT_EQ(zncopyatt(handle, rec(r), 1200, &count, buf, 10), buf);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(vv::get32(buf), 1);
    EXPECT_EQ(vv::get32(buf + 4), 2);
    EXPECT_EQ(buf[8], 0xAA) << "only whole longs are copied";

    std::memset(buf, 0xAA, sizeof buf);
    // Text gives up one byte of the buffer to the terminator: 4 bytes hold "hel" and a zero.
    EXPECT_EQ(zncopyatt(handle, rec(r), 1500, &count, buf, 4), buf);
    EXPECT_EQ(count, 5);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "hel");
    EXPECT_EQ(buf[4], 0xAA);

    // Without a buffer: a block of the value plus a terminator.
    char* whole = static_cast<char*>(zncopyatt(handle, rec(r), 1500, &count, nullptr, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_STREQ(whole, "hello");
    znreleaseatt(whole);

    // Buffers with no room at all get nothing written.
    std::memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(zncopyatt(handle, rec(r), 1500, &count, buf, 0), nullptr);
    EXPECT_EQ(zncopyatt(handle, rec(r), 1500, &count, buf, -3), nullptr);
    EXPECT_EQ(zncopyatt(handle, rec(r), 1200, &count, buf, -3), nullptr);
    // Three bytes are too few for a long, yet the buffer is returned and the count is set. A
    // result other than null therefore does not mean that a value was copied.
    EXPECT_EQ(zncopyatt(handle, rec(r), 1200, &count, buf, 3), buf);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(buf[0], 0xAA);
}

TEST_F(Attr, NewCopiesCountOnTheMonitor) {
    vv::monitorOpen();
    // Declared before the skip below, so the monitor is closed on every way out of the test.
    struct Closer {
        ~Closer() { vv::monitorClose(); }
    } closer;
    if (!vv::monitorIsOpen()) GTEST_SKIP() << "no monitor window here";
    std::size_t r = add(pers({0xDC, 0x05, 0x01, 0x00, 'a'}));
    char buf[4];
    ASSERT_EQ(zncopyatt(handle, rec(r), 1500, nullptr, buf, sizeof buf), buf);
    EXPECT_EQ(vv::engine().monAttributes, 0) << "a copy into the caller's buffer is not counted";
    void* copy = zncopyatt(handle, rec(r), 1500, nullptr, nullptr, 0);
    void* first = zncopyfirstatt(handle, rec(r), nullptr, nullptr, nullptr, 0);
    // Both the direct copy and the walk count their new blocks, and znreleaseatt takes each one
    // off again.
    EXPECT_EQ(vv::engine().monAttributes, 2);
    znreleaseatt(copy);
    znreleaseatt(first);
    EXPECT_EQ(vv::engine().monAttributes, 0);
    wchar_t* wide = zncopywsz(handle, rec(r), 1500, nullptr, 0, 0);
    EXPECT_EQ(vv::engine().monAttributes, 0) << "wide text blocks are not counted";
    // The block was never counted, so it goes back through zn_free_mem and not through
    // znreleaseatt, which lowers the count.
    zn_free_mem(wide);
}

TEST_F(Attr, AbsentAttributes) {
    std::uint8_t buf[4] = {9, 9, 9, 9};
    std::int16_t count = 3;
    std::size_t empty = add(pers());
    EXPECT_EQ(zncopyatt(handle, rec(empty), 1500, &count, buf, 4), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(buf[0], 9) << "a record without items leaves the buffer alone";

    std::size_t r = add(pers());
    ASSERT_EQ(insert(r, 1500, "x", 1), 0);
    EXPECT_EQ(zncopyatt(handle, rec(r), 1501, &count, buf, 4), nullptr);
    // When the record has items but not the one asked for, the first byte of the buffer is set to
    // zero, so text reads as empty. The bytes after it stay.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 9);
}

TEST_F(Attr, WalkReturnsItemsInStoredOrderWithTheFileCursor) {
    const std::int32_t seven = 7;
    const std::int16_t shorts[3] = {1, 2, 3};
    std::size_t r = add(pers());
    ASSERT_EQ(insert(r, 1500, "Bob", 3), 0);
    ASSERT_EQ(insert(r, 1100, shorts, 3), 0);
    ASSERT_EQ(insert(r, 1200, &seven, 1), 0);

    std::int16_t id = 0, count = 0;
    char text[8];
    EXPECT_EQ(zncopyfirstatt(handle, rec(r), &id, &count, text, sizeof text), text);
    EXPECT_EQ(id, 1500);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(text, "Bob");
    // The cursor holds the offset of the item just returned, not of the next one. The first item
    // starts at 12.
    EXPECT_EQ(fc->attCursor, 12);

    std::int16_t values[3] = {};
    EXPECT_EQ(zncopynextatt(handle, rec(r), &id, &count, values, sizeof values), values);
    EXPECT_EQ(id, 1100) << "the id comes back positive";
    EXPECT_EQ(count, 3);
    EXPECT_EQ(values[2], 3);
    // The text item took 4 + 3 = 7 bytes, so the shorts start at 12 + 7 = 19.
    EXPECT_EQ(fc->attCursor, 19);

    void* last = zncopynextatt(handle, rec(r), &id, &count, nullptr, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(id, 1200);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(vv::get32(last), 7);
    znreleaseatt(last);

    // A mark that the end of the walk must overwrite with zero.
    text[0] = 'x';
    EXPECT_EQ(zncopynextatt(handle, rec(r), &id, &count, text, sizeof text), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(fc->attCursor, 0);
    // A cursor of 0 means that the walk is over. Asking for the next item does not start again
    // from the front; only zncopyfirstatt does.
    EXPECT_EQ(zncopynextatt(handle, rec(r), &id, &count, nullptr, 0), nullptr);
    EXPECT_EQ(fc->attCursor, 0);

    // A record without items ends the walk at once.
    std::size_t empty = add(pers());
    EXPECT_EQ(zncopyfirstatt(handle, rec(empty), &id, &count, nullptr, 0), nullptr);
    EXPECT_EQ(fc->attCursor, 0);
}

TEST_F(Attr, TheCursorIsOnePerFileAndFollowsTheNextRecordPassed) {
    const std::int32_t v = 1;
    const double d = 2.5;
    std::size_t a = add(pers()), b = add(pers());
    // Three items of 6 bytes each, at offsets 12, 18 and 24.
    for (std::int16_t id : {1200, 1201, 1202}) ASSERT_EQ(insert(a, id, &v, 1), 0);
    ASSERT_EQ(insert(b, 1300, &v, 1), 0);  // 12..17
    ASSERT_EQ(insert(b, 1400, &d, 1), 0);  // 18..27
    ASSERT_EQ(insert(b, 1001, &v, 1), 0);  // 28..30
    std::int16_t id = 0, count = 0;
    void* first = zncopyfirstatt(handle, rec(a), &id, &count, nullptr, 0);
    void* second = zncopynextatt(handle, rec(a), &id, &count, nullptr, 0);
    EXPECT_EQ(fc->attCursor, 18);
    // b continues after its own item at a's offset 18.
    void* third = zncopynextatt(handle, rec(b), &id, &count, nullptr, 0);
    // Offset 18 is where 1400 starts in b, and its 10 bytes lead on to 28, the start of 1001. The
    // cursor keeps no note of the record it came from, so walks over two records of one file
    // cannot be interleaved.
    EXPECT_EQ(id, 1001);
    znreleaseatt(first);
    znreleaseatt(third);
    znreleaseatt(second);
}

// Records as they might come from a damaged file.  Each one must stop every
// walk with the documented result, read nothing past its length (the block
// is exactly that long), and refuse insertion without a change.
TEST_F(Attr, DamagedRecordsStopEveryWalk) {
    const std::int32_t v = 42;
    struct Case {
        const char* what;
        Bytes bytes;
        int removeResult;   // znremoveatt of 1200
        bool overflowWarning;
    } cases[] = {
        {"length below the area start", pers({}, 11), -1, false},
        {"negative length", pers({0xB0, 0x04, 1, 0, 0, 0}, -200), -1, false},
        {"count past the length", pers({0xDC, 0x05, 0x09, 0x00, 'a', 'b'}), -1, true},
        {"short value cut", pers({0xB0, 0x04, 7, 0}), -1, true},
        {"one byte left for an id", pers({0xDC, 0x05, 0x01, 0x00, 'a', 0xB0}), -1, true},
        {"text head cut", pers({0xDC, 0x05, 0x01}), -1, true},
        {"negative count", pers({0xB4, 0xFB, 0xFF, 0xFF, 1, 0}), -1, false},
        {"id -32768", pers({0x00, 0x80, 0x01, 0x00, 0x01, 0x00}), -1, false},
        {"type without a size", pers({0x72, 0x06, 1, 2, 3}), -1, false},
        {"readable item, then garbage", pers({0xDC, 0x05, 0x01, 0x00, 'a', 0x72, 0x06, 1}), -1, false},
    };
    for (const auto& c : cases) {
        // Clears the captured warnings, so that one from an earlier case cannot satisfy the check
        // at the end of this one.
        forgetWarnings();
        std::size_t r = add(c.bytes);
        const Bytes before(c.bytes);
        std::int16_t id = 0, count = 0;
        std::uint8_t buf[8];
        // Walk: at most a readable item or two, then null.
        void* got = zncopyfirstatt(handle, rec(r), &id, &count, buf, sizeof buf);
        // The limit makes a walk that never ends fail the test instead of hanging it.
        for (int steps = 0; got && steps < 4; ++steps)
            got = zncopynextatt(handle, rec(r), &id, &count, buf, sizeof buf);
        EXPECT_EQ(got, nullptr) << c.what;
        // Once it has given null, the walk stays over.
        EXPECT_EQ(zncopynextatt(handle, rec(r), &id, &count, buf, sizeof buf), nullptr) << c.what;
        // Zero or a negative value both mean that no walk is open.
        EXPECT_LE(fc->attCursor, 0) << c.what;
        EXPECT_EQ(zncopyatt(handle, rec(r), 1200, &count, nullptr, 0), nullptr) << c.what;
        EXPECT_EQ(count, 0) << c.what;
        // Insertion must measure the whole area before it writes. In the last case the first item
        // is readable, but the garbage behind it still leads to a refusal.
        EXPECT_EQ(insert(r, 1200, &v, 1), -1) << c.what;
        EXPECT_EQ(insert(r, 1200, &v, 0), c.removeResult) << c.what;
        EXPECT_EQ(remove(r, 1200), c.removeResult) << c.what;
        // Compares the whole block by the size of the source bytes, because the length field is
        // itself wrong in some cases, -200 for example.
        EXPECT_EQ(std::memcmp(rec(r), before.data(), before.size()), 0) << c.what;
        // A false here only skips the check; it does not demand that no warning appeared.
        if (c.overflowWarning) {
            EXPECT_TRUE(shown(L"WARNING:Attribute overflow!")) << c.what;
        }
    }
}

TEST_F(Attr, AnIdOfZeroEndsTheArea) {
    const std::int32_t v = 42;
    // 'a' under 1500, then a zero id, then what looks like a long 1200.
    const Bytes b = pers({0xDC, 0x05, 0x01, 0x00, 'a', 0x00, 0x00, 0xB0, 0x04, 1, 0, 0, 0});
    std::size_t r = add(b);
    std::int16_t id = 0, count = 0;
    char text[4];
    EXPECT_EQ(zncopyfirstatt(handle, rec(r), &id, &count, text, sizeof text), text);
    EXPECT_EQ(zncopynextatt(handle, rec(r), &id, &count, nullptr, 0), nullptr);
    EXPECT_EQ(fc->attCursor, 0);
    EXPECT_EQ(zncopyatt(handle, rec(r), 1200, &count, nullptr, 0), nullptr);
    // The bytes that look like 1200 lie behind the zero id, so the attribute counts as absent, and
    // removing it is no error.
    EXPECT_EQ(remove(r, 1200), 0);
    // The first item can still be replaced; a new one has nowhere to go.
    EXPECT_EQ(insert(r, 1500, "b", 1), 0);
    // A new item would have to go behind the zero id, where no walk would reach it.
    EXPECT_EQ(insert(r, 1300, &v, 1), -1);
    Bytes expected = b;
    // The value byte follows 12 bytes of identifiers, 2 of id and 2 of count, so it is at offset
    // 16. The replacement has the same length, and the bytes behind it must not move.
    expected[16] = 'b';
    EXPECT_EQ(bytesOf(rec(r)), expected);
}

TEST_F(Attr, RefusedArguments) {
    const std::int32_t v = 1;
    std::size_t r = add(pers());
    ASSERT_EQ(insert(r, 1200, &v, 1), 0);
    const Bytes before = bytesOf(rec(r));
    std::uint8_t buf[4] = {9, 9, 9, 9};
    std::int16_t count = 5;

    // Ids of 0 or below and negative counts: refused with -18 before the
    // record or the buffer is touched.
    for (std::int16_t id : {0, -1200, -32768}) {
        EXPECT_EQ(insert(r, id, &v, 1), ZN_E_TYPE_CONFLICT) << id;
        // Count 0 does not get round the check of the id, although it would otherwise mean
        // removal.
        EXPECT_EQ(insert(r, id, &v, 0), ZN_E_TYPE_CONFLICT) << id;
        EXPECT_EQ(remove(r, id), ZN_E_TYPE_CONFLICT) << id;
        EXPECT_EQ(zncopyatt(handle, rec(r), id, &count, buf, 4), nullptr) << id;
        EXPECT_EQ(buf[0], 9) << id;
    }
    EXPECT_EQ(insert(r, 1200, &v, -1), ZN_E_TYPE_CONFLICT);
    EXPECT_EQ(insert(r, 1200, nullptr, 1), ZN_E_NULL_ATTRIBUTE);
    EXPECT_EQ(bytesOf(rec(r)), before);

    void* none = nullptr;
    // Both a null record pointer and a null address of that pointer give the same code. The
    // copying calls return a pointer and have no code to give, so they answer null.
    EXPECT_EQ(zninsertatt(handle, &none, 1200, &v, 1), ZN_E_RECORD_NOT_INIT);
    EXPECT_EQ(zninsertatt(handle, nullptr, 1200, &v, 1), ZN_E_RECORD_NOT_INIT);
    EXPECT_EQ(znremoveatt(handle, &none, 1200), ZN_E_RECORD_NOT_INIT);
    EXPECT_EQ(zncopyatt(handle, nullptr, 1200, &count, buf, 4), nullptr);
    EXPECT_EQ(zncopyfirstatt(handle, nullptr, nullptr, &count, buf, 4), nullptr);

    const std::int16_t bad = static_cast<std::int16_t>(handle + 7);
    // The record and the arguments are good here, so the handle alone causes the refusal.
    EXPECT_EQ(zninsertatt(bad, &owned[r], 1200, &v, 1), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znremoveatt(bad, &owned[r], 1200), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(zncopyatt(bad, rec(r), 1200, &count, nullptr, 0), nullptr);
    EXPECT_EQ(zncopyfirstatt(bad, rec(r), nullptr, &count, nullptr, 0), nullptr);
    EXPECT_EQ(zncopynextatt(bad, rec(r), nullptr, &count, nullptr, 0), nullptr);
    EXPECT_TRUE(shown(L"Erroneous filehandle"));
    EXPECT_EQ(bytesOf(rec(r)), before);
}

}  // namespace
