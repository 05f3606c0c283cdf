// A file held open whose store is full: a few records searched again and
// again, among records searched once each all over the file, have their
// pages (and the index pages above them) kept, so that once they are warm
// they are never read again; every search gives the record of the model.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/config.h"
#include "platform/fault.h"
#include "query/db_fixture.h"
#include "storage/page_store.h"

namespace vvtest {
namespace {

using vv::plat::FaultPoint;

constexpr int kPage = 512;
constexpr int kRecords = 1500;  // about 400 data pages of 512 bytes
constexpr int kHot = 8;
constexpr int kColdPerRound = 10;
const KeyLayout kLayout{};

class HotSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        vv::plat::setRetryDelayMs(0);
        TestDb db;
        db.create(kLayout, kPage, Access::QuickUpdate, path());
        for (int i = 0; i < kRecords; ++i) {
            model.push_back(db.record("PERS", "R" + std::to_string(100000 + i), filled(100, static_cast<std::uint8_t>(i))));
            ASSERT_EQ(db.save(model.back()), 0);
        }
        for (int k = 0; k < kHot; ++k) hot.insert(90 + k * (kRecords / kHot));
        // The others in a scattered order, each to be searched once.
        for (int n = 1; n <= kRecords; ++n)
            if (!hot.count((n * 7) % kRecords)) cold.push_back((n * 7) % kRecords);
    }
    void TearDown() override {
        vv::setStoreBudgetPages(0);
        vv::plat::setRetryDelayMs(500);
    }
    std::string path() const { return dir.file("h.vdz"); }

    TempDir dir;
    std::vector<Bytes> model;
    std::set<int> hot;
    std::vector<int> cold;
};

TEST_F(HotSetTest, PagesSearchedAgainAndAgainStayWhileOthersPass) {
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
    const Bytes before = readFile(path());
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
        EXPECT_EQ(readFile(path()), before) << "searches change nothing";
    }
}

}  // namespace
}  // namespace vvtest
