// Conditions on attribute values: how znsetfilter reads them, how
// passesFilters applies them to record bytes written out here, and how
// navigation skips the records that fail them.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "query/filter.h"
#include "query/filter_db_testing.h"
#include "record/attr_testing.h"

using vvtest::Bytes;

namespace {

// Little-endian pieces of items.
Bytes le16(std::int16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
Bytes le32(std::int32_t v) {
    Bytes b(4);
    vv::put32(b.data(), v);
    return b;
}
// Takes the bit pattern of the float and writes it through le32, so the bytes come out
// little-endian whatever the host's own order.
Bytes f32(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return le32(static_cast<std::int32_t>(u));
}
Bytes f64(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    Bytes b(8);
    vv::putU64(b.data(), u);
    return b;
}
// Day, month, then the year as two bytes, low byte first: 1 February 2008 becomes 1, 2, 0xD8,
// 0x07. The most significant part stands last, so comparing such values byte by byte from the
// front would order them wrongly.
Bytes date(int day, int month, int year) {
    return {static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
            static_cast<std::uint8_t>(year), static_cast<std::uint8_t>(year >> 8)};
}
// The characters alone, without a terminating zero.
Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A short-form item, and a counted one (text, or an array when the id is
// negated).
Bytes one(std::int16_t id, const Bytes& value) { return cat({le16(id), value}); }
// The count n is written as given and not checked against the size of the values, which lets a
// test build an item that claims more elements than it has.
Bytes counted(std::int16_t id, std::int16_t n, const Bytes& values) {
    return cat({le16(id), le16(n), values});
}

// Conditions go in through znsetfilter and are then applied by calling passesFilters directly on a
// record in memory, so no navigation takes part. Attribute 1650 is registered as a user type with
// elements of 8 bytes; the cases on padded and zero-filled text depend on that width.
class Filter : public vvtest::AttrTest {
protected:
    void SetUp() override {
        AttrTest::SetUp();
        ASSERT_EQ(ddz_registerdatatype(dict, 1650, 8), 0);
    }
    // The conditions are cleared before the base class tears down what they were set on.
    void TearDown() override {
        znresetfilter(handle);
        AttrTest::TearDown();
    }
    // Wraps the items in a record and applies the conditions set at that moment, so znsetfilter
    // has to be called first. add() gives a number, and rec() turns it into the address of the
    // record.
    bool passes(const Bytes& items) {
        std::size_t r = add(pers(items));
        return vv::passesFilters(fc, static_cast<const std::uint8_t*>(rec(r)));
    }
};

// Each row sets one condition and applies it to one record. Several rows are chosen to fail under
// a simpler comparison: byte 0xE9 is above 'z' only when bytes count as unsigned (233 against
// 122), and the Latin-1 row needs 196 and 228, the two cases of one letter, to match.
TEST_F(Filter, EveryComparisonTypeAndOperator) {
    const Bytes text = counted(1500, 5, str("Hello"));
    // Two elements of 8 bytes, one filled up with blanks and one with zeros. Both kinds of filling
    // must be ignored for "ab" and "xyz" to compare equal.
    const Bytes user = counted(-1650, 2, cat({str("ab      "), {'x', 'y', 'z', 0, 0, 0, 0, 0}}));
    // The smallest value is in the middle: "< 5" can pass only through the second element and "=
    // 9" only through the last, so a test of the first element alone would fail both rows.
    const Bytes shorts = counted(-1100, 3, cat({le16(7), le16(3), le16(9)}));
    const Bytes point = one(1450, cat({f32(1), f32(2), f32(3)}));
    // Coordinates lie in X, Y, Z order, so Y is 2 and 5, and Z is 3 and 6. "Y= 5" passes only
    // through the second point, and "Z> 6" fails because 6 is the largest Z.
    const Bytes points = counted(-1450, 2, cat({f32(1), f32(2), f32(3), f32(4), f32(5), f32(6)}));
    // Later than 31 January although its day is smaller, and later than 31 December 2007 although
    // day and month are both smaller. Only the order year, month, day gets both right.
    const Bytes feb1 = one(1250, date(1, 2, 2008));
    // An attId of 0 means the object identifier, which is A1 in these records. A null op tests
    // only that the attribute is present: its value "xyz" is not compared with "Hello", yet an
    // absent attribute fails.
    struct Case {
        const char* what;
        Bytes items;
        std::int16_t attId;
        const char* op;
        Bytes value;
        bool passes;
    } cases[] = {
        {"text =", text, 1500, "=", str("Hello"), true},
        {"text = prefix", text, 1500, "=", str("Hell"), false},
        {"text = trailing blanks of the value", text, 1500, "=", str("Hello  "), true},
        {"text <>", text, 1500, "<>", str("Hello"), false},
        {"text >", text, 1500, ">", str("Hell"), true},
        {"text <", text, 1500, "<", str("Help"), true},
        {"text < equal", text, 1500, "<", str("Hello"), false},
        {"text >=", text, 1500, ">=", str("Hello"), true},
        {"text <=", text, 1500, "<=", str("Hellp"), true},
        {"text bytes unsigned", counted(1500, 1, {0xE9}), 1500, ">", str("z"), true},
        {"contains", text, 1500, "", str("ell"), true},
        {"contains any case", text, 1500, "", str("eLL"), true},
        {"contains not", text, 1500, "", str("xyz"), false},
        {"contains Latin-1", counted(1500, 4, {'x', 196, 'B', 'y'}), 1500, "", {228, 'b'}, true},
        {"no operator", text, 1500, nullptr, str("xyz"), true},
        {"empty operator, no value", text, 1500, "", {}, true},
        {"user type = second element", user, 1650, "=", str("xyz"), true},
        {"user type = trimmed", user, 1650, "=", str("ab"), true},
        {"user type contains", user, 1650, "", str("YZ"), true},
        {"user type >", user, 1650, ">", str("zz"), false},
        {"byte unsigned", one(1010, {200}), 1010, ">", {100}, true},
        {"byte <", one(1010, {200}), 1010, "<", {100}, false},
        {"short signed range", one(1100, le16(30000)), 1100, ">=", le16(-30000), true},
        {"short <", one(1100, le16(30000)), 1100, "<", le16(-1), false},
        {"short array, any element", shorts, 1100, "<", le16(5), true},
        {"short array, none below", shorts, 1100, "<", le16(3), false},
        {"short array, last element", shorts, 1100, "=", le16(9), true},
        {"long <", one(1200, le32(-5)), 1200, "<", le32(0), true},
        {"long >", one(1200, le32(-5)), 1200, ">", le32(-6), true},
        {"long =", one(1200, le32(-5)), 1200, "=", le32(-5), true},
        {"long <>", one(1200, le32(-5)), 1200, "<>", le32(-5), false},
        {"date month before day", feb1, 1250, ">", date(31, 1, 2008), true},
        {"date year first", feb1, 1250, ">", date(31, 12, 2007), true},
        {"date <", feb1, 1250, "<", date(2, 2, 2008), true},
        {"date =", feb1, 1250, "=", date(1, 2, 2008), true},
        {"date later year", feb1, 1250, "<", date(1, 1, 2009), true},
        {"float >", one(1300, f32(2.5f)), 1300, ">", f32(2.4f), true},
        {"float =", one(1300, f32(2.5f)), 1300, "=", f32(2.5f), true},
        {"float <", one(1300, f32(2.5f)), 1300, "<", f32(2.5f), false},
        {"double <", one(1400, f64(-1.25)), 1400, "<", f64(0), true},
        {"double =", one(1400, f64(-1.25)), 1400, "=", f64(-1.25), true},
        {"point X by default", point, 1450, "=", f32(1), true},
        {"point X", point, 1450, "X=", f32(2), false},
        {"point Y", point, 1450, "Y>", f32(1.5f), true},
        {"point Y not", point, 1450, "y >", f32(2), false},
        {"point Z", point, 1450, "Z<=", f32(3), true},
        {"point array Y", points, 1450, "Y=", f32(5), true},
        {"point array Z", points, 1450, "Z>", f32(6), false},
        {"absent: !", text, 1200, "!", {}, true},
        {"present: !", text, 1500, "!", {}, false},
        {"absent fails =", text, 1200, "=", le32(0), false},
        {"absent fails no operator", text, 1200, nullptr, {}, false},
        {"object id =", {}, 0, "=", str("A1"), true},
        {"object id = with blanks", {}, 0, "=", str("A1 "), true},
        {"object id >", {}, 0, ">", str("A0"), true},
        {"object id <", {}, 0, "<", str("A1"), false},
        {"object id contains", {}, 0, "", str("a"), true},
        {"object id !", {}, 0, "!", {}, false},
        {"object id no operator", {}, 0, nullptr, {}, true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(znsetfilter(handle, c.attId, c.op, c.value.data(), static_cast<zn_long>(c.value.size())), 0)
            << c.what;
        EXPECT_EQ(passes(c.items), c.passes) << c.what;
        // Conditions add up, so one left behind would also apply to the next row.
        znresetfilter(handle);
    }
}

// Both limits belong to the range: 10 and 20 pass, 9 and 21 fail. The third condition is on
// another attribute and has to hold as well, so 15 with "Bob" passes and 15 with "Ann" does not.
TEST_F(Filter, ConditionsCombineWithAnd) {
    ASSERT_EQ(znsetfilter(handle, 1200, ">=", le32(10).data(), 4), 0);
    ASSERT_EQ(znsetfilter(handle, 1200, "<=", le32(20).data(), 4), 0);
    EXPECT_FALSE(passes(one(1200, le32(9))));
    EXPECT_TRUE(passes(one(1200, le32(10))));
    EXPECT_TRUE(passes(one(1200, le32(20))));
    EXPECT_FALSE(passes(one(1200, le32(21))));
    ASSERT_EQ(znsetfilter(handle, 1500, "", "ob", 2), 0);
    EXPECT_TRUE(passes(cat({one(1200, le32(15)), counted(1500, 3, str("Bob"))})));
    EXPECT_FALSE(passes(cat({one(1200, le32(15)), counted(1500, 3, str("Ann"))})));
    EXPECT_EQ(fc->filters.count, 3);
    EXPECT_EQ(znresetfilter(handle), 0);
    EXPECT_EQ(fc->filters.count, 0);
    // 99 is above the old upper limit and the record has no text, so it passes only if the
    // conditions are really gone.
    EXPECT_TRUE(passes(one(1200, le32(99))));
}

TEST_F(Filter, NumericObjectIdentifiers) {
    // The layout is switched in the file control itself. The three fields have to agree: a class
    // identifier of 4 bytes and a number of 4 make a key of 8.
    fc->keyType = ZN_KEYTYPE_NUMERIC;
    fc->objIdLength = 4;
    fc->keyLength = 8;
    // PERS and the number 0x01020304, no attributes.
    const Bytes rec = {16, 0, 'P', 'E', 'R', 'S', 4, 3, 2, 1, 0xB0, 0x04, 7, 0, 0, 0};
    // The record's 16 bytes are the length, PERS, the number with its low byte first, and a short
    // item: id 0x04B0, which is 1200, with the value 7. The limit is one below the record's
    // number, so ">" just passes.
    ASSERT_EQ(znsetfilter(handle, 0, ">", le32(0x01020303).data(), 4), 0);
    std::size_t r = add(rec);
    EXPECT_TRUE(vv::passesFilters(fc, static_cast<const std::uint8_t*>(this->rec(r))));
    // The first condition still stands and still passes, so the failure comes from this one: a
    // number is not less than itself.
    ASSERT_EQ(znsetfilter(handle, 0, "<", le32(0x01020304).data(), 4), 0);
    EXPECT_FALSE(vv::passesFilters(fc, static_cast<const std::uint8_t*>(this->rec(r))));
}

// Blanks around and inside an operator are ignored. A leading X, Y or Z, in either case, picks a
// coordinate of a point and becomes a byte offset of 0, 4 or 8, one 4-byte float each. For refused
// rows only the result, the empty list and the notice are checked, not the code or offset in the
// table.
TEST_F(Filter, OperatorTexts) {
    struct Case {
        const char* op;
        std::int16_t attId;
        int result;
        int code;
        int coordOffset;
    } cases[] = {
        {" >= ", 1200, 0, vv::kOpGreaterEqual, 0},
        {"<=", 1200, 0, vv::kOpLessEqual, 0},
        {"<>", 1200, 0, vv::kOpNotEqual, 0},
        {">", 1200, 0, vv::kOpGreater, 0},
        {"<", 1200, 0, vv::kOpLess, 0},
        {"=", 1200, 0, vv::kOpEqual, 0},
        {"!", 1200, 0, vv::kOpAbsent, 0},
        {"", 1200, 0, vv::kOpAlways, 0},         // no text value: no condition
        {"", 1500, 0, vv::kOpContains, 0},
        {"GT", 1200, ZN_E_FILTER_SYNTAX, -1, 0},
        {"Y>", 1200, ZN_E_FILTER_SYNTAX, -1, 0}, // not a point
        {"Y>", 1450, 0, vv::kOpGreater, 4},
        {"z =", 1450, 0, vv::kOpEqual, 8},
        {"X", 1450, 0, vv::kOpAlways, 0},
        {"YQ", 1450, ZN_E_FILTER_SYNTAX, -1, 4},
    };
    // Never empty, so the row with "" on attribute 1200 becomes kOpAlways because of the
    // attribute's type and not for want of a value.
    const char value[4] = {1, 0, 0, 0};
    for (const auto& c : cases) {
        // Without this, the notice of an earlier refused row would satisfy the check on a later
        // one.
        notices.clear();
        EXPECT_EQ(znsetfilter(handle, c.attId, c.op, value, 4), c.result) << c.op;
        if (c.result == 0) {
            ASSERT_EQ(fc->filters.count, 1) << c.op;
            EXPECT_EQ(fc->filters.items[0].op, c.code) << c.op;
            EXPECT_EQ(fc->filters.items[0].coordOffset, c.coordOffset) << c.op;
        } else {
            EXPECT_EQ(fc->filters.count, 0) << c.op;
            EXPECT_TRUE(shown(L"Filter syntax - error")) << c.op;
        }
        znresetfilter(handle);
    }
}

// The conditions are kept side by side, so items 0 to 3 follow the order of the calls. Of the 20
// characters given, 15 are kept and a zero follows them. The upper case is stored with the
// condition, so a search that ignores case need not convert the value for each record.
TEST_F(Filter, ValuesAreCutTerminatedAndUpperCasedOnce) {
    ASSERT_EQ(znsetfilter(handle, 1500, "", "abcdefghijklmnopqrst", 20), 0);
    const vv::FilterItem& f = fc->filters.items[0];
    EXPECT_EQ(f.valueType, ZN_DT_STRING);
    EXPECT_EQ(f.itemSize, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(f.value), "ABCDEFGHIJKLMNO");
    // A short uses only the first two of the four bytes: 05 00 is 5, and the 0x77 bytes must not
    // get into the value.
    ASSERT_EQ(znsetfilter(handle, 1100, "=", "\x05\x00\x77\x77", 4), 0);
    EXPECT_EQ(fc->filters.items[1].valueType, ZN_DT_SHORT);
    EXPECT_EQ(vv::get16(fc->filters.items[1].value), 5);
    ASSERT_EQ(znsetfilter(handle, 0, "=", "A1", 2), 0);
    EXPECT_EQ(fc->filters.items[2].valueType, ZN_DT_STRING);
    // The width of the object identifier in this layout, not the two characters of the value.
    EXPECT_EQ(fc->filters.items[2].itemSize, 6);
    ASSERT_EQ(znsetfilter(handle, 1650, "=", "ab", 2), 0);
    EXPECT_EQ(fc->filters.items[3].valueType, vv::kCompareUserText);
    EXPECT_EQ(fc->filters.items[3].itemSize, 8);
}

TEST_F(Filter, LimitsAndRefusals) {
    // A marker that none of the calls below may change, whether they succeed or are refused.
    fc->lastError = -7;
    const std::int32_t v = 1;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(znsetfilter(handle, 1200, ">", &v, 4), 0) << i;
    notices.clear();
    // The list holds 100 conditions. The 101st is refused and the 100 already there stay in force.
    EXPECT_EQ(znsetfilter(handle, 1200, ">", &v, 4), ZN_E_TOO_MANY_FILTERS);
    EXPECT_TRUE(notices.texts.empty()) << "-26 is not shown";
    EXPECT_EQ(fc->filters.count, 100);
    EXPECT_EQ(znresetfilter(handle), 0);
    EXPECT_EQ(znsetfilter(handle, 1200, ">", &v, 4), 0);
    EXPECT_EQ(fc->lastError, -7) << "filters leave the last error alone";

    // Malformed conditions are refused and leave the list as it was.
    EXPECT_EQ(znsetfilter(handle, -1200, ">", &v, 4), ZN_E_FILTER_SYNTAX);
    EXPECT_EQ(znsetfilter(handle, 1200, ">", &v, -1), ZN_E_FILTER_SYNTAX);
    EXPECT_EQ(fc->filters.count, 1);
    // A null value counts as no value.
    EXPECT_EQ(znsetfilter(handle, 1500, "", nullptr, 8), 0);
    // Item 0 is the condition set after the reset. The size of 8 is ignored along with the null
    // pointer, and "contains" without a text becomes a condition that always holds.
    EXPECT_EQ(fc->filters.items[1].op, vv::kOpAlways);

    const std::int16_t bad = static_cast<std::int16_t>(handle + 5);
    EXPECT_EQ(znsetfilter(bad, 1200, ">", &v, 4), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znresetfilter(bad), ZN_E_BAD_FILE_HANDLE);
}

// The limit lies between 250 and 251 bytes. The 250-byte type goes first, so that the check for no
// notice comes before the other type draws one. The warning is no refusal: the call still gives 0
// and the condition is added.
TEST_F(Filter, LongUserTypesDrawAWarning) {
    ASSERT_EQ(ddz_registerdatatype(dict, 1651, 251), 0);
    ASSERT_EQ(ddz_registerdatatype(dict, 1652, 250), 0);
    EXPECT_EQ(znsetfilter(handle, 1652, "=", "a", 1), 0);
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_EQ(znsetfilter(handle, 1651, "=", "a", 1), 0);
    EXPECT_TRUE(shown(L"Too long attribute for filter!\r\nAttID=1651"));
    EXPECT_EQ(fc->filters.count, 2);
    // Elements of any size compare in full: the text at the end of a
    // 251-byte element is found.
    Bytes element(251, ' ');
    // Near the end, at index 248 of 0 to 250, so a comparison that stopped early would miss it.
    // The lower-case "q" set below finds it because "contains" ignores case.
    element[248] = 'Q';
    EXPECT_EQ(znresetfilter(handle), 0);
    ASSERT_EQ(znsetfilter(handle, 1651, "", "q", 1), 0);
    EXPECT_TRUE(passes(one(1651, element)));
}

TEST_F(Filter, DamagedRecordsReadNothingOutside) {
    ASSERT_EQ(znsetfilter(handle, 1500, "=", "a", 1), 0);
    // The item claims 40 characters but the record holds one. That one matches the condition, so
    // the record fails because of the bad count and not because of the text.
    EXPECT_FALSE(passes(counted(1500, 40, str("a"))));
    EXPECT_FALSE(passes(counted(1500, -1, str("a"))));
    // The text condition would fail the next record too and hide the result of the one on the
    // object identifier.
    ASSERT_EQ(znresetfilter(handle), 0);
    ASSERT_EQ(znsetfilter(handle, 0, "=", "A1", 2), 0);
    // The length of 5 covers itself and three characters of the class, so the record ends before
    // its object identifier begins.
    std::size_t r = add(Bytes{5, 0, 'P', 'E', 'R'});  // shorter than its identifiers
    EXPECT_FALSE(vv::passesFilters(fc, static_cast<const std::uint8_t*>(rec(r))));
}

}  // namespace

// ---------------------------------------------------------------- navigation

namespace {

using vvtest::Access;
using vvtest::FilterDb;
using vvtest::Layout;

// Here the conditions act through the engine's own walks and searches on a stored file, in each
// key layout and access mode. The expected lists are the same for all of them, since record
// numbers and keys rise together.
class FilteredNavigation : public ::testing::TestWithParam<std::tuple<Layout, Access>> {
protected:
    FilteredNavigation() : db(std::get<0>(GetParam()), std::get<1>(GetParam())) {}
    void SetUp() override {
        db.create();
        // 60 records over several data pages; attribute 1201 is n mod 3.
        for (std::int32_t n = 1; n <= 60; ++n) db.add("PERS", n, {{1201, n % 3}});
        // The handle exists only after create(); until then it is -1.
        h = db.handle;
    }
    // walk() releases each record before it asks for the next, so znnextrec gets null and goes on
    // from the engine's current position instead of from a released block.
    std::vector<std::int32_t> forward() {
        return db.walk([&] { return znfirstrec(h); }, [&] { return znnextrec(h, nullptr); });
    }
    std::vector<std::int32_t> backward() {
        return db.walk([&] { return znlastrec(h); }, [&] { return znprevrec(h, nullptr); });
    }
    FilterDb db;
    std::int16_t h = -1;
};

// Attribute 1201 is 0 for the multiples of three, so 20 of the 60 records pass. Walking backward
// has to give the same list reversed, which shows that skipping works alike in both directions.
TEST_P(FilteredNavigation, SkipsFailingRecordsInBothDirections) {
    const std::int32_t zero = 0;
    ASSERT_EQ(znsetfilter(h, 1201, "=", &zero, 4), 0);
    std::vector<std::int32_t> multiples;
    for (std::int32_t n = 3; n <= 60; n += 3) multiples.push_back(n);
    EXPECT_EQ(forward(), multiples);
    EXPECT_EQ(backward(), std::vector<std::int32_t>(multiples.rbegin(), multiples.rend()));

    // From a given record, passing or not.
    void* four = znfindrec(h, "PERS", db.objId(4), ZN_FIND_EXACT);
    // Record 4 fails the condition, since 4 % 3 is 1, but still serves as a starting point: the
    // next record that passes is 6 and the previous one is 3.
    ASSERT_NE(four, nullptr) << "the exact search ignores the filters";
    EXPECT_EQ(FilterDb::take(h, znnextrec(h, four)), 6);
    EXPECT_EQ(FilterDb::take(h, znprevrec(h, four)), 3);
    // Released only now, because both calls above read the block as their starting point.
    EXPECT_EQ(FilterDb::take(h, four), 4);
    // Unlike the exact search, this mode applies the conditions: 4 and 5 fail, so it goes on to 6.
    EXPECT_EQ(FilterDb::take(h, znfindrec(h, "PERS", db.objId(4), ZN_FIND_EQUAL_OR_NEXT)), 6);
    EXPECT_EQ(FilterDb::take(h, znfindrec(h, "PERS", db.objId(59), ZN_FIND_EQUAL_OR_NEXT)), 60);

    // A second condition narrows further; one that nothing passes ends
    // every walk at once.
    const std::int32_t thirty = 30;
    // Added to the first condition, not put in its place. The comparison is strict, so 30 drops
    // out although it is a multiple of three.
    ASSERT_EQ(znsetfilter(h, 1200, ">", &thirty, 4), 0);
    EXPECT_EQ(forward(), (std::vector<std::int32_t>{33, 36, 39, 42, 45, 48, 51, 54, 57, 60}));
    // Each record carries attribute 1200, so none can pass a test for its absence. The walks and
    // the search have to come to an end with null.
    ASSERT_EQ(znsetfilter(h, 1200, "!", nullptr, 0), 0);
    EXPECT_TRUE(forward().empty());
    EXPECT_TRUE(backward().empty());
    EXPECT_EQ(znfindrec(h, "PERS", db.objId(1), ZN_FIND_EQUAL_OR_NEXT), nullptr);

    ASSERT_EQ(znresetfilter(h), 0);
    EXPECT_EQ(forward().size(), 60u);
}

// Three layouts times three access modes make nine instances, with names such as NumericPerCall.
INSTANTIATE_TEST_SUITE_P(Files, FilteredNavigation, vvtest::everyFile(), vvtest::paramName);

}  // namespace
