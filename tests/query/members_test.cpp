// Members of a class in key order, in files whose key begins with the class
// and in files whose key is the object identifier alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "query/filter_db_testing.h"

namespace {

using vvtest::Access;
using vvtest::FilterDb;
using vvtest::Layout;
using Numbers = std::vector<std::int32_t>;

// Records 1..45; the class follows n mod 3, so in a file keyed by class the
// classes lie in three runs, and in the other layouts they alternate.
const char* classOf(std::int32_t n) { return n % 3 == 0 ? "AAAA" : n % 3 == 1 ? "BBBB" : "CCCC"; }

Numbers numbersOf(const char* cls, int parity = -1) {
    Numbers out;
    for (std::int32_t n = 1; n <= 45; ++n)
        if (std::string(classOf(n)) == cls && (parity < 0 || n % 2 == parity)) out.push_back(n);
    return out;
}
Numbers reversed(Numbers v) { return Numbers(v.rbegin(), v.rend()); }

class Members : public ::testing::TestWithParam<std::tuple<Layout, Access>> {
protected:
    Members() : db(std::get<0>(GetParam()), std::get<1>(GetParam())) {}
    void SetUp() override {
        db.create();
        for (std::int32_t n = 1; n <= 45; ++n) db.add(classOf(n), n, {{1201, n % 2}});
        h = db.handle;
    }
    Numbers forward(const char* cls) {
        return db.walk([&] { return znfirstmember(h, cls); }, [&] { return znnextmember(h, nullptr); });
    }
    Numbers backward(const char* cls) {
        return db.walk([&] { return znlastmember(h, cls); }, [&] { return znprevmember(h, nullptr); });
    }
    void* find(std::int32_t n) { return znfindrec(h, classOf(n), db.objId(n), ZN_FIND_EXACT); }

    FilterDb db;
    std::int16_t h = -1;
};

TEST_P(Members, WalkEachClassInBothDirections) {
    for (const char* cls : {"AAAA", "BBBB", "CCCC"}) {
        EXPECT_EQ(forward(cls), numbersOf(cls)) << cls;
        // The walk stays over, also with records of other classes after it.
        EXPECT_EQ(znnextmember(h, nullptr), nullptr) << cls;
        EXPECT_EQ(backward(cls), reversed(numbersOf(cls))) << cls;
        EXPECT_EQ(znprevmember(h, nullptr), nullptr) << cls;
    }
    EXPECT_TRUE(forward("DDDD").empty());
    EXPECT_TRUE(backward("DDDD").empty());
    EXPECT_TRUE(forward("AAA\0").empty()) << "the class is compared over all its bytes";
}

TEST_P(Members, FailingMembersAreSkipped) {
    const std::int32_t even = 0;
    ASSERT_EQ(znsetfilter(h, 1201, "=", &even, 4), 0);
    EXPECT_EQ(forward("BBBB"), numbersOf("BBBB", 0));
    EXPECT_EQ(backward("BBBB"), reversed(numbersOf("BBBB", 0)));
    // A filter no member passes.
    const std::int32_t big = 1000;
    ASSERT_EQ(znsetfilter(h, 1200, ">", &big, 4), 0);
    EXPECT_TRUE(forward("BBBB").empty());
    EXPECT_TRUE(backward("CCCC").empty());
}

TEST_P(Members, FromAGivenRecord) {
    void* four = find(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(FilterDb::take(h, znnextmember(h, four)), 7);
    EXPECT_EQ(FilterDb::take(h, znprevmember(h, four)), 1);
    EXPECT_EQ(FilterDb::take(h, znprevmember(h, nullptr)), -1) << "1 is the first of its class";
    FilterDb::take(h, four);
    void* fortyFour = find(44);
    EXPECT_EQ(znnextmember(h, fortyFour), nullptr);
    EXPECT_EQ(FilterDb::take(h, znprevmember(h, fortyFour)), 41);
    FilterDb::take(h, fortyFour);
}

TEST_P(Members, AfterSeek) {
    // 20 is of class CCCC; the sought key need not exist in class BBBB.
    ASSERT_EQ(znseek(h, "BBBB", db.objId(20)), 0);
    EXPECT_EQ(FilterDb::take(h, znnextmember(h, nullptr)), 22);
    EXPECT_EQ(FilterDb::take(h, znnextmember(h, nullptr)), 25);
    ASSERT_EQ(znseek(h, "BBBB", db.objId(20)), 0);
    EXPECT_EQ(FilterDb::take(h, znprevmember(h, nullptr)), 19);
    // An existing key is not returned itself.
    ASSERT_EQ(znseek(h, "BBBB", db.objId(22)), 0);
    EXPECT_EQ(FilterDb::take(h, znnextmember(h, nullptr)), 25);
}

// What a walk examined shows in the current key it leaves behind: a
// following znnextrec(NULL) goes on after it.
TEST_P(Members, AWalkThatFindsNothingLeavesTheLastKeyExamined) {
    const bool classKeyed = std::get<0>(GetParam()) == Layout::ClassThenObject;
    EXPECT_EQ(znfirstmember(h, "BBBA"), nullptr);
    EXPECT_EQ(std::memcmp(db.currentClass(), "BBBA", 4), 0);
    if (classKeyed) {
        EXPECT_EQ(FilterDb::take(h, znnextrec(h, nullptr)), 4) << "the walk stopped at BBBB's first record";
    } else {
        EXPECT_EQ(znnextrec(h, nullptr), nullptr) << "every record was examined";
    }
    forward("BBBB");
    EXPECT_EQ(std::memcmp(db.currentClass(), "BBBB", 4), 0);
    if (classKeyed) {
        EXPECT_EQ(FilterDb::take(h, znnextrec(h, nullptr)), 5) << "the walk stopped at CCCC's first";
    }
    // In every layout and access mode a step back finds the last member.
    forward("BBBB");
    EXPECT_EQ(FilterDb::take(h, znprevmember(h, nullptr)), 43);
}

TEST_P(Members, IsMember) {
    void* four = find(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(znismember(h, four, "BBBB"), 1);
    EXPECT_EQ(znismember(h, four, "AAAA"), 0);
    EXPECT_EQ(znismember(h, nullptr, "BBBB"), 0);
    EXPECT_EQ(znismember(h, four, nullptr), 0);
    EXPECT_EQ(znismember(static_cast<std::int16_t>(h + 9), four, "BBBB"), 0);
    FilterDb::take(h, four);
    EXPECT_EQ(znfirstmember(static_cast<std::int16_t>(h + 9), "BBBB"), nullptr);
    EXPECT_EQ(znnextmember(static_cast<std::int16_t>(h + 9), nullptr), nullptr);
}

// A class shorter than its field is given as a shorter text, which is read
// no further than its terminator and matched blank-padded, as stored.
TEST_P(Members, ShortClassTextsMatchTheirBlankPaddedClass) {
    db.add("AB", 100, {{1201, 0}});
    EXPECT_EQ(forward("AB"), Numbers{100});
    EXPECT_EQ(backward("AB"), Numbers{100});
    void* rec = znfindrec(h, "AB", db.objId(100), ZN_FIND_EXACT);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(znismember(h, rec, "AB"), 1);
    EXPECT_EQ(znismember(h, rec, "A"), 0);
    FilterDb::take(h, rec);
}

// A class of four bytes is taken as its four bytes, whatever they are: the
// zero bytes of a record made without a class and control bytes too, so
// the text functions agree with znnextmember, which walks the stored bytes.
TEST_P(Members, EveryStoredClassIsFoundByItsOwnBytes) {
    const std::string classes[] = {std::string(4, '\0'), "\x01\x02\x03\x04", "A\x1F" "BC", "\t\t\t\t"};
    std::int32_t n = 200;
    for (const std::string& cls : classes) {
        void* rec = zncreaterec(h, nullptr, db.objId(n));
        ASSERT_NE(rec, nullptr);
        std::memcpy(static_cast<char*>(rec) + 2, cls.data(), 4);  // the class field follows the length
        ASSERT_EQ(zninsertatt(h, &rec, vvtest::kNumberAtt, &n, 1), 0);
        ASSERT_EQ(znsaverec(h, rec), 0);
        znreleaserec(rec);
        ++n;
    }
    n = 200;
    for (const std::string& cls : classes) {
        SCOPED_TRACE(n);
        char text[5] = {};
        std::memcpy(text, cls.data(), 4);
        EXPECT_EQ(forward(text), Numbers{n});
        EXPECT_EQ(backward(text), Numbers{n});
        void* rec = znfirstmember(h, text);
        ASSERT_NE(rec, nullptr);
        char stored[5] = {};
        ASSERT_EQ(zngetID(h, rec, stored, nullptr), 0);
        EXPECT_EQ(std::memcmp(stored, text, 4), 0);
        EXPECT_EQ(znismember(h, rec, stored), 1);
        EXPECT_EQ(znismember(h, rec, "AAAA"), 0);
        EXPECT_EQ(znnextmember(h, rec), nullptr);
        FilterDb::take(h, rec);
        ++n;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Members, vvtest::everyFile(), vvtest::paramName);

}  // namespace
