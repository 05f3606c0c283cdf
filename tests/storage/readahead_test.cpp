// A walk in key order through a file held open, whose pages the store reads
// ahead in runs: it returns the records of the file, the store never holds
// more than its budget nor a byte the file does not hold, and a damaged
// page, a file that ends inside a run or a failed read gives each call what
// it gives when every page is read on its own.  Searches in such a file
// keep the pages they meet again and again.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/config.h"
#include "platform/fault.h"
#include "query/db_fixture.h"
#include "storage/page.h"
#include "storage/page_store.h"
#include "storage/pager.h"

namespace vvtest {
namespace {

using vv::plat::FaultPoint;

constexpr int kPage = 512;
constexpr int kRecords = 1500;  // about 400 data pages of 512 bytes
const KeyLayout kLayout{};

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        vv::plat::setRetryDelayMs(0);
        {
            TestDb db;
            db.create(kLayout, kPage, Access::QuickUpdate, path());
            for (int i = 0; i < kRecords; ++i) {
                const Bytes r = recordOf(db, i);
                ASSERT_EQ(db.save(r), 0);
                model[i] = r;
            }
        }
        file = readFile(path());
    }
    void TearDown() override {
        vv::setStoreBudgetPages(0);
        vv::plat::setRetryDelayMs(500);
    }
    std::string path() const { return dir.file("r.vdz"); }
    static Bytes recordOf(TestDb& db, int i) {
        char obj[16];
        std::snprintf(obj, sizeof obj, "R%06d", i);
        return db.record("PERS", obj, filled(100, static_cast<std::uint8_t>(i)));
    }

    // The records of a walk from the first, until a call gives none; the
    // file's last error then in *rc.  With a budget, the store is found to
    // hold no more pages than that after every call.
    static std::vector<Bytes> walk(TestDb& db, std::int16_t* rc, std::int32_t budget = 0) {
        std::vector<Bytes> seen;
        for (void* r = znfirstrec(db.handle()); r; r = znnextrec(db.handle(), nullptr)) {
            seen.push_back(TestDb::take(r));
            if (budget) {
                EXPECT_LE(pagesHeld(db), budget) << "after record " << seen.size();
            }
        }
        *rc = zngetlasterror(db.handle());
        return seen;
    }
    static std::int32_t pagesHeld(TestDb& db) {
        std::int32_t held = 0;
        for (int p = 0; p < db.fc()->pageCount; ++p) held += vv::storedPage(db.fc(), p) != nullptr;
        return held;
    }
    // The first n records of the model.
    std::vector<Bytes> firstOf(std::size_t n) const {
        std::vector<Bytes> out;
        for (auto it = model.begin(); out.size() < n && it != model.end(); ++it) out.push_back(it->second);
        return out;
    }

    // Every page the store holds is the page of `image` (the file as it was
    // opened), and there are at most `budget` of them.
    static void expectStoreHolds(TestDb& db, const Bytes& image, std::int32_t budget) {
        vv::FileControl* fc = db.fc();
        std::int32_t held = 0;
        for (int p = 1; p < fc->pageCount; ++p) {
            const std::uint8_t* frame = vv::storedPage(fc, p);
            if (!frame) continue;
            ++held;
            const auto at = image.begin() + static_cast<std::ptrdiff_t>(p) * kPage;
            ASSERT_EQ(Bytes(frame, frame + kPage), Bytes(at, at + kPage)) << "page " << p;
        }
        EXPECT_LE(held, budget);
    }

    // The data page of each record, in key order, from a walk held open.
    std::vector<int> pagesOfRecords() {
        TestDb db;
        db.attach(kLayout, kPage, path());
        EXPECT_EQ(znbeginquickread(db.handle()), 0);
        std::vector<int> pages;
        for (void* r = znfirstrec(db.handle()); r; r = znnextrec(db.handle(), nullptr)) {
            znreleaserec(r);
            vv::FileControl* fc = db.fc();
            pages.push_back(vv::slotsOf(fc)[fc->cursor.path.dataSlot].pageNo);
        }
        znendquick(db.handle());
        return pages;
    }

    TempDir dir;
    std::map<int, Bytes> model;
    Bytes file;
};

// Budgets: the default (the file fits), one the file outgrows many times
// (the walk goes through frames of its own), and a few pages.
const std::int32_t kBudgets[] = {0, 64, 8};

TEST_F(ReadAheadTest, AWalkReadsRunsOfPagesAndGivesTheRecordsOfTheFile) {
    for (std::int32_t budget : kBudgets) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        vv::setStoreBudgetPages(budget);
        TestDb db;
        db.attach(kLayout, kPage, path());
        ASSERT_EQ(znbeginquickread(db.handle()), 0);
        const std::int32_t held = budget ? budget : 65000;
        // Twice: the second walk finds what the first left in the store.
        for (int round = 0; round < 2; ++round) {
            vv::fault::resetCounts();
            std::int16_t rc = 0;
            const std::vector<Bytes> seen = walk(db, &rc, held);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(seen, firstOf(model.size()));
            expectStoreHolds(db, file, held);
            const std::int64_t reads = vv::fault::calls(FaultPoint::Read);
            const std::int64_t pages = db.fc()->pageCount;
            if (round == 1 && budget == 0) {
                EXPECT_EQ(reads, 0) << "the whole file stays in the store";
            } else if (budget != 8) {
                EXPECT_LT(reads, pages / 4) << "pages are read in runs";
            }
        }
        // A search after the walk sees the same records.
        for (int i = 0; i < kRecords; i += 97) EXPECT_EQ(TestDb::take(db.find(model[i])), model[i]);
        znendquick(db.handle());
    }
}

// In an update held open, with records changed all over the file (their
// pages pending, or written in place early by the clock without syncs),
// a walk reads ahead only the pages the store does not hold: it gives the
// records as changed, and so does the file after the commit.
TEST_F(ReadAheadTest, AWalkInAnUpdateSeesThePendingPages) {
    const vv::SyncMode syncBefore = vv::syncMode();
    for (vv::SyncMode sync : {vv::SyncMode::Full, vv::SyncMode::Off}) {
        for (std::int32_t budget : kBudgets) {
            SCOPED_TRACE("budget " + std::to_string(budget) + (sync == vv::SyncMode::Off ? ", Sync=Off" : ""));
            vv::setSyncMode(sync);
            vv::setStoreBudgetPages(budget);
            writeFile(path(), file);
            std::map<int, Bytes> changed = model;
            TestDb db;
            db.attach(kLayout, kPage, path());
            ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
            for (int i = 0; i < kRecords; i += 5) {
                Bytes r = recordOf(db, i);
                r.back() ^= 0xFF;
                ASSERT_EQ(db.save(r), 0);
                changed[i] = r;
            }
            std::vector<Bytes> want;
            for (const auto& [i, r] : changed) want.push_back(r);
            std::int16_t rc = 0;
            EXPECT_EQ(walk(db, &rc, budget ? budget : 65000), want);
            EXPECT_EQ(rc, 0);
            ASSERT_EQ(znendquick(db.handle()), 0);
            EXPECT_EQ(walk(db, &rc), want);
            EXPECT_EQ(db.check(), "");
        }
    }
    vv::setSyncMode(syncBefore);
}

// A data page is damaged at each place of a run in turn: the walk returns
// the records before it and ends with -20 there, as when the page is read
// alone; a page is damaged in its kind or in its fill.
TEST_F(ReadAheadTest, ADamagedPageInARunEndsTheWalkThereWithItsError) {
    const std::vector<int> pageOf = pagesOfRecords();
    ASSERT_EQ(pageOf.size(), model.size());
    const int from = pageOf[pageOf.size() / 3];
    struct Damage {
        const char* name;
        void (*apply)(std::uint8_t* page);
    };
    const Damage damages[] = {
        {"kind", [](std::uint8_t* p) { p[0] = 0x7F; }},
        {"fill", [](std::uint8_t* p) { vv::put16(p + 1, static_cast<std::int16_t>(kPage)); }},
    };
    for (std::int32_t budget : {0, 64}) {
        for (const Damage& d : damages) {
            for (int bad = from; bad < from + 20; ++bad) {
                SCOPED_TRACE(std::string(d.name) + " of page " + std::to_string(bad) + ", budget " +
                             std::to_string(budget));
                vv::setStoreBudgetPages(budget);
                Bytes damaged = file;
                d.apply(damaged.data() + static_cast<std::size_t>(bad) * kPage);
                writeFile(path(), damaged);
                // The walk meets the data pages of the middle of the file in
                // page order.
                std::size_t before = 0;
                while (before < pageOf.size() && pageOf[before] != bad) ++before;
                if (before == pageOf.size()) continue;  // an index page
                for (std::size_t i = 0; i < before; ++i) ASSERT_LT(pageOf[i], bad);
                TestDb db;
                db.attach(kLayout, kPage, path());
                ASSERT_EQ(znbeginquickread(db.handle()), 0);
                std::int16_t rc = 0;
                EXPECT_EQ(walk(db, &rc), firstOf(before));
                EXPECT_EQ(rc, ZN_E_BAD_DATAFILE);
                expectStoreHolds(db, damaged, budget ? budget : 65000);
                znendquick(db.handle());
            }
        }
    }
    writeFile(path(), file);
}

// The file is cut inside a page while it is held open, at each place of a
// run in turn: the walk returns the records of the pages before it, and
// ends with -1 at that page, as a read of that page alone fails.  (The
// index pages are in the store before the cut, so that the walk meets the
// cut at a data page.)
TEST_F(ReadAheadTest, AFileCutShortInsideARunEndsTheWalkAtThePageItCuts) {
    const std::vector<int> pageOf = pagesOfRecords();
    const int from = pageOf[pageOf.size() / 2];
    for (int cut = from; cut < from + 20; ++cut) {
        SCOPED_TRACE("cut inside page " + std::to_string(cut));
        writeFile(path(), file);
        std::size_t before = 0;
        while (before < pageOf.size() && pageOf[before] < cut) ++before;
        TestDb db;
        db.attach(kLayout, kPage, path());
        ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
        vv::FileControl* fc = db.fc();
        for (int p = 1; p < fc->pageCount; ++p) {
            if (p != fc->rootPage && file[static_cast<std::size_t>(p) * kPage] == vv::kPageIndex) {
                ASSERT_GE(vv::fetchIndexPage(fc, static_cast<std::int16_t>(p), -1), 1);
            }
        }
        ASSERT_TRUE(vv::plat::truncateFile(fc->osHandle, std::int64_t{cut} * kPage + kPage / 2));
        std::int16_t rc = 0;
        EXPECT_EQ(walk(db, &rc), firstOf(before));
        EXPECT_EQ(rc, ZN_E_IO);
        expectStoreHolds(db, file, 65000);
        znendquick(db.handle());
    }
}

// Each read of a walk fails in turn, once and from then on: the walk
// returns the records of the file up to the call that needed the page (a
// failed run is read again as the page alone, so a single failure may cost
// nothing), that call gives -1, and with the reads mended the next walk
// in the same opening gives the whole file: no frame was left with bytes
// the file does not hold.
TEST_F(ReadAheadTest, AFailedReadFailsOnlyTheCallThatNeedsThePage) {
    vv::setStoreBudgetPages(64);
    std::int64_t total = 0;
    {
        TestDb db;
        db.attach(kLayout, kPage, path());
        ASSERT_EQ(znbeginquickread(db.handle()), 0);
        vv::fault::resetCounts();
        std::int16_t rc = 0;
        ASSERT_EQ(walk(db, &rc).size(), model.size());
        total = vv::fault::calls(FaultPoint::Read);
        znendquick(db.handle());
    }
    ASSERT_GT(total, 4);
    for (bool persistent : {false, true}) {
        for (std::int64_t n = 1; n <= total; ++n) {
            SCOPED_TRACE((persistent ? "reads fail from read " : "read fails: ") + std::to_string(n));
            TestDb db;
            db.attach(kLayout, kPage, path());
            ASSERT_EQ(znbeginquickread(db.handle()), 0);
            std::vector<Bytes> seen;
            std::int16_t rc = 0;
            {
                vv::fault::Scope plan(FaultPoint::Read, n, persistent);
                seen = walk(db, &rc);
            }
            EXPECT_EQ(seen, firstOf(seen.size()));
            if (seen.size() < model.size()) {
                EXPECT_EQ(rc, ZN_E_IO);
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_FALSE(persistent) << "a walk that reads from the file after its reads fail";
            }
            expectStoreHolds(db, file, 64);
            EXPECT_EQ(walk(db, &rc), firstOf(model.size()));
            EXPECT_EQ(rc, 0);
            znendquick(db.handle());
        }
    }
}

// With the store full, a few records searched again and again, among
// records searched once each all over the file, have their pages (and the
// index pages above them) kept: once warm they are never read again, and
// every search gives the record of the model.
TEST_F(ReadAheadTest, PagesSearchedAgainAndAgainStayWhileOthersPass) {
    constexpr int kHot = 8;
    constexpr int kColdPerRound = 10;
    std::set<int> hot;
    for (int k = 0; k < kHot; ++k) hot.insert(90 + k * (kRecords / kHot));
    // The others in a scattered order, each to be searched once.
    std::vector<int> cold;
    for (int n = 1; n <= kRecords; ++n)
        if (!hot.count((n * 7) % kRecords)) cold.push_back((n * 7) % kRecords);
    struct Case {
        const char* name;
        bool update;
        std::int32_t budget;
    };
    const Case cases[] = {
        {"quick read, 64 pages", false, 64},
        {"quick read, 32 pages", false, 32},
        {"quick update, 64 pages", true, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vv::setStoreBudgetPages(c.budget);
        TestDb db;
        db.attach(kLayout, kPage, path());
        ASSERT_EQ(c.update ? znbeginquickupdate(db.handle()) : znbeginquickread(db.handle()), 0);
        std::size_t next = 0;
        auto searchCold = [&](int n) {
            for (int k = 0; k < n; ++k, ++next) {
                ASSERT_LT(next, cold.size());
                const int i = cold[next];
                ASSERT_EQ(TestDb::take(db.find(model[i])), model[i]) << "record " << i;
            }
        };
        // The store is full before the hot records are first searched.
        searchCold(2 * c.budget);
        for (int round = 0; round < 3; ++round) {  // warm-up
            for (int i : hot) ASSERT_EQ(TestDb::take(db.find(model[i])), model[i]) << "record " << i;
            searchCold(kColdPerRound);
        }
        std::int64_t coldReads = 0;
        for (int round = 0; round < 20; ++round) {
            vv::fault::resetCounts();
            for (int i : hot) ASSERT_EQ(TestDb::take(db.find(model[i])), model[i]) << "record " << i;
            EXPECT_EQ(vv::fault::calls(FaultPoint::Read), 0) << "round " << round;
            vv::fault::resetCounts();
            searchCold(kColdPerRound);
            coldReads += vv::fault::calls(FaultPoint::Read);
        }
        // Many of the records met once were read from the file: the store
        // was full all along.
        EXPECT_GT(coldReads, 20);
        if (c.update) ASSERT_EQ(znendquick(db.handle()), 0);
        else znendquick(db.handle());
        EXPECT_EQ(db.check(), "");
        EXPECT_EQ(readFile(path()), file) << "searches change nothing";
    }
}

}  // namespace
}  // namespace vvtest
