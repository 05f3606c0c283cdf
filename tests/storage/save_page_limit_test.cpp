// Saves at the file's page limit: a save that cannot get the pages it needs
// is refused with -9 before it changes a stored page, so the record it would
// replace keeps its content and every page it would have taken stays free.
#include "query/db_fixture.h"

namespace vvtest {
namespace {

constexpr int kMaxPages = 32767;
constexpr int kChunk = 512 - 5;  // bytes of a chain page

class PageLimit : public RecordTest, public ::testing::WithParamInterface<Access> {
protected:
    TestDb db;
    void SetUp() override {
        RecordTest::SetUp();
        // Key 14 bytes at offset 2: H = 16, half of the data area 254.
        open(db, KeyLayout{0, 1, 4, 10}, 512, GetParam());
    }
    int pages() const { return db.fc()->pageCount; }
    // Takes all pages but `left` at the end of the file with the attachment
    // of one more record.
    void fillTo(int left) {
        const int n = kMaxPages - left - pages();
        ASSERT_GT(n, 0);
        ASSERT_EQ(db.saveWith(db.record("FILL", "F"), Bytes(static_cast<std::size_t>(n) * kChunk, 0x5A)), 0);
        ASSERT_EQ(pages(), kMaxPages - left);
    }
    std::int16_t saveWith(const Bytes& r, const Bytes& att) { return att.empty() ? db.save(r) : db.saveWith(r, att); }
};

TEST_P(PageLimit, ARefusedReplacementKeepsTheStoredRecord) {
    const Bytes a = db.record("PERS", "A", filled(700, 1));  // body in 2 chain pages
    const Bytes att = filled(600, 2);                        // 2 pages
    ASSERT_EQ(db.saveWith(a, att), 0);
    fillTo(1);

    struct Case {
        const char* what;
        Bytes record, attachment;
    };
    const Case cases[] = {
        {"the body needs two more pages", db.record("PERS", "A", filled(1800, 3)), {}},
        {"the attachment needs two more pages", a, filled(2000, 4)},
        {"body and attachment need one more each", db.record("PERS", "A", filled(1200, 5)), filled(1200, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(saveWith(c.record, c.attachment), ZN_E_FILE_FULL);
        EXPECT_EQ(zngetlasterror(db.handle()), ZN_E_FILE_FULL);
        EXPECT_EQ(pages(), kMaxPages - 1);
        EXPECT_EQ(TestDb::take(db.find(a)), a);
        EXPECT_EQ(db.attachment(a), att);
        EXPECT_EQ(db.check(), "");
    }

    // One page more than the old chain is still there to take.
    const Bytes grown = db.record("PERS", "A", filled(1200, 7));
    ASSERT_EQ(db.save(grown), 0);
    EXPECT_EQ(pages(), kMaxPages);
    EXPECT_EQ(TestDb::take(db.find(grown)), grown);
    EXPECT_EQ(db.attachment(grown), att);
    EXPECT_EQ(db.check(), "");
}

TEST_P(PageLimit, ARefusedSaveTakesNoPageAndLeavesTheFreeListWhole) {
    // An empty file and an attachment one page larger than it could ever
    // hold: nothing is taken, and the file takes what fits afterwards.
    const Bytes r = db.record("PERS", "R", filled(10, 1));
    EXPECT_EQ(db.saveWith(r, Bytes(static_cast<std::size_t>(kMaxPages - 4 + 1) * kChunk, 7)), ZN_E_FILE_FULL);
    EXPECT_EQ(zngetnrecs(db.handle()), 0);
    EXPECT_EQ(pages(), 4);
    EXPECT_EQ(db.check(), "");

    // Three pages on the free list, none left at the end of the file.
    const Bytes b = db.record("PERS", "B", filled(1500, 2));
    ASSERT_EQ(db.save(b), 0);
    fillTo(0);
    ASSERT_EQ(db.remove(b), 0);
    const std::int16_t head = db.fc()->freePageHead;
    ASSERT_GT(head, 0);

    EXPECT_EQ(db.saveWith(r, filled(2000, 3)), ZN_E_FILE_FULL);  // 4 pages
    EXPECT_EQ(db.fc()->freePageHead, head);
    EXPECT_EQ(zngetnrecs(db.handle()), 1);
    EXPECT_EQ(db.check(), "");

    // A full data page: the save needs a split (one page) and three pages
    // for the attachment, one more than there is; the split does not happen.
    ASSERT_EQ(db.save(db.record("PERS", "C1", filled(210, 4))), 0);
    ASSERT_EQ(db.save(db.record("PERS", "C2", filled(210, 5))), 0);
    EXPECT_EQ(db.saveWith(r, filled(1500, 6)), ZN_E_FILE_FULL);
    EXPECT_EQ(db.fc()->freePageHead, head);
    EXPECT_EQ(pages(), kMaxPages);
    EXPECT_EQ(db.check(), "");

    // The split and two attachment pages take the whole free list.
    ASSERT_EQ(db.saveWith(r, filled(1000, 7)), 0);
    EXPECT_EQ(db.fc()->freePageHead, -1);
    EXPECT_EQ(zngetnrecs(db.handle()), 4);
    EXPECT_EQ(TestDb::take(db.find(r)), r);
    EXPECT_EQ(db.attachment(r), filled(1000, 7));
    EXPECT_EQ(db.check(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, PageLimit, ::testing::Values(Access::PerCall, Access::QuickUpdate, Access::InMemory),
                         accessParamName);

}  // namespace
}  // namespace vvtest
