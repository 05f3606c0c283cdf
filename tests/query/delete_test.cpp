// Existence and deletion: results, freed pages and the tree after every
// kind of rebalancing.
#include "engine/le.h"
#include "query/db_fixture.h"

namespace vvtest {
namespace {

// Object identifiers have room for 10 characters, so the six-character ones made by rec() are
// stored padded with blanks.
const KeyLayout kText{0, 1, 4, 10};

// db is destroyed before the members of the base class, so its file is released before the
// directory object goes. Closing ends the quick mode only for QuickUpdate, so a test that changes
// the mode has to restore it.
class Delete : public RecordTest, public ::testing::WithParamInterface<Access> {
protected:
    TestDb db;
    void SetUp() override {
        RecordTest::SetUp();
        open(db, kText, 512, GetParam());
    }
    // Equal arguments give equal bytes, so a test can rebuild a record instead of keeping it. The
    // padded digits make text order follow number order: R00009 sorts before R00010. Find, delete
    // and exists use only the identifiers, so the body size need not match the stored one.
    Bytes rec(int i, std::size_t body = 60) {
        char obj[12];
        std::snprintf(obj, sizeof obj, "R%05d", i);
        return db.record("PERS", obj, filled(body, static_cast<std::uint8_t>(i)));
    }
    // Counts the free list by following it: freePageHead names the first page, bytes 1 and 2 of
    // each free page hold the number of the next, and -1 ends it. The limit of 10000 stops a list
    // that runs in a circle.
    int freePages() {
        int n = 0;
        for (std::int16_t p = db.fc()->freePageHead; p != -1 && n < 10000; ++n) {
            Bytes b = db.pageBytes(p);
            p = vv::get16(b.data() + 1);
        }
        return n;
    }
};

TEST_P(Delete, TheOnlyRecordLeavesAnEmptyFileThatStillWorks) {
    Bytes r = rec(1);
    ASSERT_EQ(db.save(r), 0);
    EXPECT_EQ(db.exists(r), 1);
    EXPECT_EQ(db.remove(r), 0);
    // Deleting a record that is not there gives 1, a plain result and not an error: lastError is
    // still 0 below.
    EXPECT_EQ(db.remove(r), 1);
    EXPECT_EQ(db.exists(r), 0);
    EXPECT_EQ(zngetnrecs(db.handle()), 0);
    EXPECT_EQ(znfirstrec(db.handle()), nullptr);
    EXPECT_EQ(znlastrec(db.handle()), nullptr);
    EXPECT_EQ(db.fc()->lastError, 0);
    EXPECT_EQ(db.check(), "");
    ASSERT_EQ(db.save(r), 0);
    EXPECT_EQ(TestDb::take(znfirstrec(db.handle())), r);
}

// All records deleted in ascending and in descending order, with the
// structure checked after each deletion: data pages borrow from their right
// neighbour or merge into it, index pages merge or borrow, keys follow.
TEST_P(Delete, EverythingInAscendingAndInDescendingOrder) {
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        const int n = 400;
        // Body sizes run from 20 to 169 bytes and jump between neighbours: record 4 gets 20 + 148
        // = 168, record 5 gets 20 + 185 % 150 = 55.
        for (int i = 0; i < n; ++i) ASSERT_EQ(db.save(rec(i, static_cast<std::size_t>(20 + (i * 37) % 150))), 0);
        ASSERT_EQ(db.check(), "");
        for (int k = 0; k < n; ++k) {
            int i = ascending ? k : n - 1 - k;
            ASSERT_EQ(db.remove(rec(i)), 0) << i;
            ASSERT_EQ(db.check(), "") << "after deleting " << i;
            if (k % 50 == 0 && k + 1 < n) {
                // The survivor is the record this order deletes last, so it must be found at each
                // sample.
                int survivor = ascending ? n - 1 : 0;
                ASSERT_EQ(db.exists(rec(survivor)), 1);
            }
        }
        EXPECT_EQ(zngetnrecs(db.handle()), 0);
        EXPECT_EQ(znfirstrec(db.handle()), nullptr);
        Bytes fresh = rec(7);
        ASSERT_EQ(db.save(fresh), 0);
        EXPECT_EQ(TestDb::take(znfirstrec(db.handle())), fresh);
        // The second pass has to start from an empty file again.
        ASSERT_EQ(db.remove(fresh), 0);
    }
}

TEST_P(Delete, ChainsOfBodyAndAttachmentGoToTheFreeList) {
    Bytes big = rec(1, 2000);  // a body chain of four 507-byte pages
    ASSERT_EQ(db.saveWith(big, filled(1200, 4)), 0);  // and an attachment of three
    ASSERT_EQ(db.save(rec(2)), 0);
    EXPECT_EQ(freePages(), 0);
    int pages = db.fc()->pageCount;
    ASSERT_EQ(db.remove(big), 0);
    // 4 pages of body plus 3 of attachment.
    EXPECT_EQ(freePages(), 7);
    EXPECT_EQ(db.check(), "");
    // They are used again before the file grows.
    ASSERT_EQ(db.save(rec(3, 2000)), 0);
    EXPECT_EQ(db.fc()->pageCount, pages);
    // The new 2000-byte body takes 4 of the 7 pages, which leaves 3.
    EXPECT_EQ(freePages(), 3);
    EXPECT_EQ(db.check(), "");
}

TEST_P(Delete, AMergedPageIsTheNextOneAllocated) {
    // Fill two data pages, then empty the first one until it merges.
    int i = 0;
    while (db.fc()->pageCount < 5) ASSERT_EQ(db.save(rec(i++)), 0);
    ASSERT_EQ(db.fc()->pageCount, 5);  // pages 3 and 4 hold the records
    // Deletes from the lowest key up and stops at the first deletion that puts a page on the free
    // list.
    for (int k = 0; k < i && db.fc()->freePageHead == -1; ++k) ASSERT_EQ(db.remove(rec(k)), 0);
    std::int16_t merged = db.fc()->freePageHead;
    ASSERT_GT(merged, 0);
    EXPECT_EQ(db.check(), "");
    ASSERT_EQ(db.save(rec(1000, 100)), 0);  // splits, taking the freed page
    EXPECT_EQ(db.fc()->freePageHead, -1);
    EXPECT_EQ(db.fc()->pageCount, 5);
    EXPECT_EQ(db.check(), "");
}

TEST_P(Delete, AFileHeldOpenForReadingRefuses) {
    if (GetParam() == Access::InMemory) GTEST_SKIP() << "an in-memory file is never held open";
    Bytes r = rec(1);
    ASSERT_EQ(db.save(r), 0);
    if (GetParam() == Access::QuickUpdate) {
        // The fixture holds the file open for update, so that mode is ended before the one for
        // reading begins.
        ASSERT_EQ(znendquick(db.handle()), 0);
    }
    ASSERT_EQ(znbeginquickread(db.handle()), 0);
    notices.clear();
    EXPECT_EQ(db.remove(r), ZN_E_READ_ONLY);
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_EQ(db.exists(r), 1);
    ASSERT_EQ(znendquick(db.handle()), 0);
    EXPECT_EQ(db.exists(r), 1);
    if (GetParam() == Access::QuickUpdate) {
        // Puts back the mode that close() ends for QuickUpdate.
        ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
    }
}

TEST_P(Delete, AfterDeletingTheCurrentRecordTheWalkGoesOn) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(db.save(rec(i)), 0);
    EXPECT_EQ(TestDb::take(znfirstrec(db.handle())), rec(0));
    EXPECT_EQ(TestDb::take(znnextrec(db.handle(), nullptr)), rec(1));
    ASSERT_EQ(db.remove(rec(1)), 0);
    // The position outlives the deleted record: next gives record 2 and does not skip to 3, and
    // prev from there goes straight to record 0.
    EXPECT_EQ(TestDb::take(znnextrec(db.handle(), nullptr)), rec(2));
    EXPECT_EQ(TestDb::take(znprevrec(db.handle(), nullptr)), rec(0));
}

TEST_P(Delete, InvalidHandles) {
    EXPECT_EQ(zndeleterec(-1, "PERS", "R00001"), ZN_E_BAD_FILE_HANDLE);
    // A bad handle gives the same 0 as a record that is not there.
    EXPECT_EQ(znexistrec(-1, "PERS", "R00001"), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Delete, ::testing::Values(Access::PerCall, Access::QuickUpdate, Access::InMemory),
                         accessParamName);

}  // namespace
}  // namespace vvtest
