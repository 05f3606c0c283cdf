// A batch far bigger than the page store's budget: its spills write each
// page once, in page order, only after the journal holds the originals and
// is synced; the file after the commit is the one an unspilled batch gives,
// and a failed commit after such spills leaves the file as it was.
#include <gtest/gtest.h>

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
const KeyLayout kLayout{0, 1, 4, 6};

class SpillTest : public ::testing::Test {
protected:
    void SetUp() override {
        vv::plat::setRetryDelayMs(0);
        vv::setSyncMode(vv::SyncMode::Full);
        TestDb db;
        db.create(kLayout, kPage, Access::QuickUpdate, path());
        for (int i = 0; i < kRecords; ++i) ASSERT_EQ(db.save(recordOf(db, i, 0)), 0);
    }
    void TearDown() override {
        vv::setStoreBudgetPages(0);
        vv::fault::disarm();
        vv::plat::setRetryDelayMs(500);
    }
    std::string path() const { return dir.file("s.vdz"); }
    static Bytes recordOf(TestDb& db, int i, int round) {
        return db.record("PERS", "R" + std::to_string(i), Bytes(150, static_cast<std::uint8_t>(i + round)));
    }

    // Every record replaced by one of the same size in one quick update
    // with the store's budget at `budget` pages (0: the default); the
    // result of its commit.
    std::int16_t replaceAll(std::int32_t budget, bool failTheCommit = false) {
        vv::setStoreBudgetPages(budget);
        TestDb db;
        db.attach(kLayout, kPage, path());
        EXPECT_EQ(znbeginquickupdate(db.handle()), 0);
        for (int i = 0; i < kRecords; ++i) EXPECT_EQ(db.save(recordOf(db, i, 1)), 0);
        std::int16_t rc;
        if (failTheCommit) {
            vv::fault::Scope plan(vv::plat::FaultPoint::Write, 1, false);
            rc = znendquick(db.handle());
        } else {
            rc = znendquick(db.handle());
        }
        EXPECT_EQ(db.check(), "");
        return rc;
    }

    TempDir dir;
};

TEST_F(SpillTest, EachSpillWritesItsPagesOnceInPageOrderAfterTheJournal) {
    const Bytes original = readFile(path());
    ASSERT_EQ(replaceAll(0), 0);
    const Bytes unspilled = readFile(path());
    writeFile(path(), original);

    Recorder rec;
    ASSERT_EQ(replaceAll(280), 0);
    EXPECT_EQ(readFile(path()), unspilled);

    // The page writes in place between two syncs of the journal are one
    // spill (or the commit): ascending offsets, so no page twice.
    std::size_t biggest = 0, inSpill = 0;
    std::int64_t last = -1;
    bool journalSynced = false;
    for (const Event& e : rec.events) {
        if (e.kind == vv::plat::IoEvent::Sync && e.journal) {
            journalSynced = true;
            inSpill = 0;
            last = -1;
        } else if (e.kind == vv::plat::IoEvent::Write && !e.journal && e.data.size() == kPage) {
            EXPECT_TRUE(journalSynced) << "a page went in place before the journal was synced";
            EXPECT_GT(e.offset, last) << "out of page order";
            last = e.offset;
            biggest = std::max(biggest, ++inSpill);
        }
    }
    // The batch spilled with well over 256 pages at once (those are put in
    // order by a walk of the page index rather than by a sort).
    EXPECT_GE(biggest, 256u);
}

TEST_F(SpillTest, AFailedCommitAfterSpillsLeavesTheFileAsItWas) {
    const Bytes original = readFile(path());
    EXPECT_EQ(replaceAll(280, true), ZN_E_IO);
    TestDb db;
    db.attach(kLayout, kPage, path());
    // An opening rolls back whatever the failed commit left.
    void* found = db.find(recordOf(db, 0, 0));
    EXPECT_NE(found, nullptr);
    if (found) znreleaserec(found);
    EXPECT_EQ(readFile(path()), original);
    EXPECT_EQ(db.check(), "");
}

}  // namespace
}  // namespace vvtest
