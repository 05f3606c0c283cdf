// Attribute operations on stored records: znfindatt, zndeleteatt and
// znsaveatt fetch the record, change it and save it again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "query/filter_db_testing.h"

namespace {

using vvtest::Access;
using vvtest::FilterDb;
using vvtest::Layout;

// Runs attribute find, save and delete against a database file that SetUp fills with two PERS
// records, 1201 being 11 in record 1 and 22 in record 2. A test changes one record through the
// handle h, then reads it again with stored(), so what it compares comes from a new fetch and not
// from a buffer it still holds. The neighbouring record and the record count show that nothing
// else changed.
class StoredAttr : public ::testing::TestWithParam<Access> {
protected:
    StoredAttr() : db(Layout::ClassThenObject, GetParam()) {}
    void SetUp() override {
        db.create();
        db.add("PERS", 1, {{1201, 11}});
        db.add("PERS", 2, {{1201, 22}});
        h = db.handle;
    }
    // Attribute 1201 of stored record n; -1 when it or the record is absent.
    std::int32_t stored(std::int32_t n, std::int16_t id = 1201) {
        std::int32_t v = -1;
        std::int16_t count = 0;
        // The 4 bytes hold one long. A stored -1 would look the same as an absent attribute, so
        // the tests store positive values only.
        if (!znfindatt(h, "PERS", db.objId(n), id, &count, &v, 4)) return -1;
        return v;
    }
    FilterDb db;
    std::int16_t h = -1;
};

TEST_P(StoredAttr, FindCopiesFromTheStoredRecord) {
    std::int16_t count = 9;
    // A null buffer of size 0 asks for a new block, which the caller must give back with
    // znreleaseatt.
    auto* copy = static_cast<std::int32_t*>(znfindatt(h, "PERS", db.objId(2), 1201, &count, nullptr, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy, 22);
    EXPECT_EQ(count, 1);
    znreleaseatt(copy);
    EXPECT_EQ(znfindatt(h, "PERS", db.objId(2), 1300, &count, nullptr, 0), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(znfindatt(h, "PERS", db.objId(3), 1201, &count, nullptr, 0), nullptr);
    EXPECT_EQ(znfindatt(static_cast<std::int16_t>(h + 4), "PERS", db.objId(2), 1201, &count, nullptr, 0), nullptr);
}

TEST_P(StoredAttr, SaveReplacesAddsAndRemoves) {
    const std::int32_t v = 99;
    EXPECT_EQ(znsaveatt(h, "PERS", db.objId(1), 1201, &v, 1), 0);
    EXPECT_EQ(stored(1), 99);
    EXPECT_EQ(stored(2), 22);
    EXPECT_EQ(znsaveatt(h, "PERS", db.objId(1), 1500, "text", 4), 0);
    char text[8] = {};
    EXPECT_NE(znfindatt(h, "PERS", db.objId(1), 1500, nullptr, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(znsaveatt(h, "PERS", db.objId(1), 1201, &v, 0), 0) << "count 0 removes";
    EXPECT_EQ(stored(1), -1);
    // SetUp lists only 1201, yet 1200 reads back as the record number, so removing 1201 has left
    // the other item in place.
    EXPECT_EQ(stored(1, 1200), 1);
    EXPECT_EQ(zngetnrecs(h), 2);
}

TEST_P(StoredAttr, DeleteRemovesAndSaves) {
    EXPECT_EQ(zndeleteatt(h, "PERS", db.objId(2), 1201), 0);
    EXPECT_EQ(stored(2), -1);
    EXPECT_EQ(stored(2, 1200), 2);
    EXPECT_EQ(zndeleteatt(h, "PERS", db.objId(2), 1201), 0) << "already absent";
    EXPECT_EQ(stored(1), 11);
}

TEST_P(StoredAttr, AbsentRecordsAreNotCreated) {
    const std::int32_t v = 5;
    // Saving to an absent record returns 0 as well, so a result of 0 does not prove that anything
    // was written.
    EXPECT_EQ(znsaveatt(h, "PERS", db.objId(7), 1201, &v, 1), 0);
    EXPECT_EQ(zndeleteatt(h, "PERS", db.objId(7), 1201), 0);
    EXPECT_EQ(zngetnrecs(h), 2);
    EXPECT_EQ(stored(7, 1200), -1);
}

// A value the insertion refuses is reported, and the stored record stays.
TEST_P(StoredAttr, RefusedValuesAreReportedAndNothingIsWritten) {
    // The text alone is 32000 bytes, so its item head and the identifiers push the record over the
    // limit.
    const std::string longText(32000, 'x');
    EXPECT_EQ(znsaveatt(h, "PERS", db.objId(1), 1201, nullptr, 1), ZN_E_NULL_ATTRIBUTE);
    EXPECT_EQ(znsaveatt(h, "PERS", db.objId(1), 1500, longText.data(), 32000), ZN_E_RECSIZE);
    EXPECT_EQ(znsaveatt(h, "PERS", db.objId(1), 0, longText.data(), 1), ZN_E_TYPE_CONFLICT);
    EXPECT_EQ(zndeleteatt(h, "PERS", db.objId(1), -1201), ZN_E_TYPE_CONFLICT);
    EXPECT_EQ(stored(1), 11);
    EXPECT_EQ(stored(1, 1500), -1);

    const std::int16_t bad = static_cast<std::int16_t>(h + 4);
    EXPECT_EQ(znsaveatt(bad, "PERS", db.objId(1), 1201, "x", 1), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(zndeleteatt(bad, "PERS", db.objId(1), 1201), ZN_E_BAD_FILE_HANDLE);
}

// Each test body runs once per access mode, and the mode's name ends the test name.
INSTANTIATE_TEST_SUITE_P(Files, StoredAttr, ::testing::Values(Access::InMemory, Access::PerCall),
                         [](const ::testing::TestParamInfo<Access>& p) { return std::string(vvtest::accessName(p.param)); });

}  // namespace
