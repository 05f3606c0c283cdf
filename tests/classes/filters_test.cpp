// VIrozi's filters: conditions that navigation and member walks apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/classes_testing.h"

namespace {

class Filters : public vvtest::ObjectsTest {
protected:
    // Leaves four records: A1 to A4 with 1 to 4 in 1200, 10 to 40 in 1100, and ann, bob, cid, dan
    // in 1500.
    void SetUp() override {
        ASSERT_TRUE(openNew());
        const char* names[] = {"ann", "bob", "cid", "dan"};
        for (int i = 1; i <= 4; ++i) {
            const std::string id = "A" + std::to_string(i);
            ASSERT_TRUE(db.createRec("PERS", id.c_str()));
            ASSERT_TRUE(db.setLong(1200, i));
            ASSERT_TRUE(db.setShort(1100, static_cast<short>(10 * i)));
            ASSERT_TRUE(db.setSz(1500, names[i - 1]));
            ASSERT_TRUE(db.saveRec());
        }
    }
    // The walk itself applies the filters, so the loop just collects what it meets. It replaces
    // the current record.
    std::vector<std::string> passing() {
        std::vector<std::string> ids;
        for (bool ok = db.fetchFirstRec(); ok; ok = db.fetchNextRec()) {
            char obj[8];
            db.getObjId(obj);
            ids.push_back(obj);
        }
        return ids;
    }
    using Ids = std::vector<std::string>;
};

TEST_F(Filters, EachValueForm) {
    // The type of the value picks the overload, so the cast has to match the type of the
    // attribute.
    EXPECT_TRUE(db.setFilter(1200, ">", static_cast<zn_long>(2)));
    EXPECT_EQ(passing(), (Ids{"A3", "A4"}));
    db.resetFilters();
    EXPECT_EQ(passing(), (Ids{"A1", "A2", "A3", "A4"}));

    EXPECT_TRUE(db.setFilter(1100, "<=", static_cast<short>(20)));
    EXPECT_EQ(passing(), (Ids{"A1", "A2"}));
    EXPECT_TRUE(db.setFilter(1500, "", "O"));  // contains, ignoring case
    EXPECT_EQ(passing(), (Ids{"A2"}));
    db.resetFilters();

    // Members are filtered too.
    EXPECT_TRUE(db.setFilter(1500, "=", "cid"));
    // The search passes over A1 and A2 and stops at A3; after it only dan is left, who does not
    // match.
    ASSERT_TRUE(db.fetchFirstMember("PERS"));
    char obj[8];
    ASSERT_TRUE(db.getObjId(obj));
    EXPECT_STREQ(obj, "A3");
    EXPECT_FALSE(db.fetchNextMember());
}

TEST_F(Filters, LeaveTheCodeAlone) {
    short s = 0;
    // Reading a long as a short fails on purpose, to have a code that the filter calls could
    // overwrite.
    EXPECT_FALSE(db.getShort(1200, s));
    ASSERT_EQ(db.getLastError(), ZN_E_TYPE_CONFLICT);
    EXPECT_TRUE(db.setFilter(1200, ">", static_cast<zn_long>(0)));
    db.resetFilters();
    EXPECT_EQ(db.getLastError(), ZN_E_TYPE_CONFLICT);

    VIrozi none;
    EXPECT_FALSE(none.setFilter(1200, ">", static_cast<zn_long>(0)));
    EXPECT_EQ(none.getLastError(), 0);
}

// Dates compare by year, then month, then day: 1 February 2008 is after 31
// January 2008.
TEST_F(Filters, DatesCompareMonthBeforeDay) {
    // Given as day, month, year. Compared by day first, 1 would come before 31 and A1 would not
    // pass.
    const ZnDataType::date feb1{1, 2, 2008}, jan31{31, 1, 2008};
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    ASSERT_TRUE(db.setDate(1250, feb1));
    ASSERT_TRUE(db.saveRec());
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A2"));
    ASSERT_TRUE(db.setDate(1250, jan31));
    ASSERT_TRUE(db.saveRec());
    short fh = -1;
    ASSERT_TRUE(db.getZn(fh));
    // Set through the flat function on the handle of the object; the object's own walk obeys it.
    ASSERT_EQ(znsetfilter(fh, 1250, ">", &jan31, sizeof jan31), 0);
    // A3 and A4 have no date and do not pass either.
    EXPECT_EQ(passing(), (Ids{"A1"}));
}

}  // namespace
