// Without syncs, a batch far bigger than the page store's budget writes
// back only the pages the clock lets go: a page changed again and again
// stays in memory and reaches the file once, at the commit; every page of
// the file as it was goes in place only after a journal write that holds
// its original; and the file after the commit is the one an unspilled
// batch gives.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/config.h"
#include "platform/fault.h"
#include "query/db_fixture.h"
#include "storage/io_recorder.h"
#include "storage/page_store.h"

namespace vvtest {
namespace {

constexpr int kPage = 512;
constexpr int kRecords = 900;  // about 300 data pages of 512 bytes
constexpr int kJournalHeader = 64;
constexpr int kJournalRecord = kPage + 8;  // page number, image, checksum
const KeyLayout kLayout{0, 1, 4, 6};

class EvictTest : public ::testing::Test {
protected:
    void SetUp() override {
        vv::plat::setRetryDelayMs(0);
        syncBefore_ = vv::syncMode();
        vv::setSyncMode(vv::SyncMode::Off);
        TestDb db;
        db.create(kLayout, kPage, Access::QuickUpdate, path());
        for (int i = 0; i < kRecords; ++i) ASSERT_EQ(db.save(recordOf(db, i, 0)), 0);
    }
    void TearDown() override {
        vv::setStoreBudgetPages(0);
        vv::setSyncMode(syncBefore_);
        vv::plat::setRetryDelayMs(500);
    }
    std::string path() const { return dir.file("e.vdz"); }
    static Bytes recordOf(TestDb& db, int i, int round) {
        return db.record("PERS", "R" + std::to_string(i), Bytes(150, static_cast<std::uint8_t>(i + round)));
    }

    // One quick update with the store's budget at `budget` pages (0: the
    // default, which holds the whole file): the records in a scattered
    // order, each replaced by one of the same size, and after each of them
    // record 0 again (its page is the hot one).  The commit's result.
    std::int16_t batch(std::int32_t budget, const Recorder* rec = nullptr) {
        vv::setStoreBudgetPages(budget);
        TestDb db;
        db.attach(kLayout, kPage, path());
        EXPECT_EQ(znbeginquickupdate(db.handle()), 0);
        for (int n = 1; n <= kRecords; ++n) {
            const int i = (n * 7) % kRecords;
            EXPECT_EQ(db.save(recordOf(db, i, n)), 0);
            EXPECT_EQ(db.save(recordOf(db, 0, n)), 0);
        }
        if (rec) commitAt = rec->events.size();
        const std::int16_t rc = znendquick(db.handle());
        EXPECT_EQ(db.check(), "");
        return rc;
    }

    TempDir dir;
    std::size_t commitAt = 0;  // the events before the commit, of the last batch recorded

private:
    vv::SyncMode syncBefore_ = vv::SyncMode::Full;
};

std::int64_t le32(const std::uint8_t* b) {
    return static_cast<std::int64_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

bool isPageWrite(const Event& e) {
    return e.kind == vv::plat::IoEvent::Write && !e.journal && e.data.size() == kPage && e.offset % kPage == 0;
}

// Checks that every page of the file as it was (`originalPages` long) went
// in place only after a journal write that holds its record.  The writes
// of each page in place go to *writes; the count of those before event
// `commitAt` is returned.
int checkJournalAhead(const Recorder& rec, std::int64_t originalPages, std::map<std::int64_t, int>* writes,
                      std::size_t commitAt) {
    std::set<std::int64_t> journaled;
    int before = 0;
    for (std::size_t k = 0; k < rec.events.size(); ++k) {
        const Event& e = rec.events[k];
        if (e.kind == vv::plat::IoEvent::Write && e.journal && e.offset >= 0) {
            // Every whole record the write holds.
            const std::int64_t end = e.offset + static_cast<std::int64_t>(e.data.size());
            for (std::int64_t at = kJournalHeader; at + kJournalRecord <= end; at += kJournalRecord)
                if (at >= e.offset) journaled.insert(le32(e.data.data() + (at - e.offset)));
        } else if (isPageWrite(e)) {
            const std::int64_t page = e.offset / kPage;
            if (page < originalPages) {
                EXPECT_TRUE(journaled.count(page)) << "page " << page << " went in place before its original was journaled";
            }
            ++(*writes)[page];
            if (k < commitAt) ++before;
        }
    }
    return before;
}

TEST_F(EvictTest, OnlyPagesTheClockLetsGoAreWrittenBeforeTheCommit) {
    const Bytes original = readFile(path());
    ASSERT_EQ(batch(0), 0);
    const Bytes unspilled = readFile(path());
    writeFile(path(), original);

    Recorder rec;
    ASSERT_EQ(batch(64, &rec), 0);
    EXPECT_EQ(readFile(path()), unspilled);

    // The page writes before the commit are evictions.
    std::map<std::int64_t, int> writes;  // page -> writes in place
    const int evictions = checkJournalAhead(rec, static_cast<std::int64_t>(original.size()) / kPage, &writes, commitAt);
    // The batch outgrew the budget many times over...
    EXPECT_GT(evictions, 200);
    // ...yet the hot page, changed by every other save, was written once
    // at the commit, and at most once before it (the first round of the
    // clock's hand, when every page has just been used, may take it).
    std::int64_t hotPage = -1;
    {
        TestDb db;
        db.attach(kLayout, kPage, path());
        ASSERT_EQ(znbeginquickread(db.handle()), 0);
        void* found = db.find(recordOf(db, 0, 0));
        ASSERT_NE(found, nullptr);
        znreleaserec(found);
        vv::FileControl* fc = db.fc();
        for (int t = fc->firstDataSlot; t < fc->slotCount; ++t)
            if (vv::slotsOf(fc)[t].pageNo > 0) hotPage = vv::slotsOf(fc)[t].pageNo;
        znendquick(db.handle());
    }
    ASSERT_GT(hotPage, 0);
    EXPECT_GE(writes[hotPage], 1);
    EXPECT_LE(writes[hotPage], 2);
}

TEST_F(EvictTest, AFailedWriteBackLeavesTheBatchWhole) {
    // A write in place that fails part way through the batch fails the call
    // that caused it; the commit then commits nothing of the batch, and the
    // file is as it was.
    const Bytes original = readFile(path());
    vv::setStoreBudgetPages(24);
    {
        TestDb db;
        db.attach(kLayout, kPage, path());
        ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
        int failed = 0;
        {
            vv::fault::Scope plan(vv::plat::FaultPoint::Write, 40, false);
            for (int n = 1; n <= kRecords; ++n)
                if (db.save(recordOf(db, (n * 7) % kRecords, n)) != 0) ++failed;
        }
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(znendquick(db.handle()), ZN_E_IO);
    }
    EXPECT_EQ(readFile(path()), original);
    TestDb db;
    db.attach(kLayout, kPage, path());
    EXPECT_EQ(db.check(), "");
}

TEST_F(EvictTest, AFailedEvictionLeavesItsPagesToBeJournaledAgain) {
    // An eviction may fail in a call that does not break the batch (a find
    // that writes a slot back makes the store take the page): the pages it
    // was to journal must still be journaled before any of them goes in
    // place.  Here the pages are handed to the store directly, as the slots
    // hand them, with the file's own images.
    const Bytes original = readFile(path());
    const std::int64_t originalPages = static_cast<std::int64_t>(original.size()) / kPage;
    vv::setStoreBudgetPages(16);
    Recorder rec;  // before the journal is opened, so that it tells the journal's writes
    TestDb db;
    db.attach(kLayout, kPage, path());
    ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
    vv::FileControl* fc = db.fc();
    auto held = [&](std::int64_t p) {
        for (int t = 0; t < fc->slotCount; ++t)
            if (vv::slotsOf(fc)[t].pageNo == p) return true;
        return false;
    };
    std::int64_t p = 1;
    auto storeNext = [&] {
        while (held(p)) ++p;
        const std::int16_t rc = vv::storePage(fc, static_cast<std::int32_t>(p), original.data() + p * kPage);
        ++p;
        return rc;
    };
    for (int i = 0; i < 40; ++i) ASSERT_EQ(storeNext(), 0);
    const std::size_t before = rec.events.size();
    {
        // The next eviction's journal write fails.
        vv::fault::Scope plan(vv::plat::FaultPoint::Write, 1, false);
        std::int16_t rc = 0;
        for (int i = 0; i < 40 && rc == 0; ++i) rc = storeNext();
        EXPECT_EQ(rc, ZN_E_IO);
        EXPECT_EQ(vv::fault::injected(), 1);
    }
    for (int i = 0; i < 80 && p < originalPages; ++i) ASSERT_EQ(storeNext(), 0);
    EXPECT_GT(rec.events.size(), before);
    EXPECT_EQ(znendquick(db.handle()), 0);
    std::map<std::int64_t, int> writes;
    EXPECT_GT(checkJournalAhead(rec, originalPages, &writes, rec.events.size()), 100);
    EXPECT_EQ(readFile(path()), original);
}

}  // namespace
}  // namespace vvtest
