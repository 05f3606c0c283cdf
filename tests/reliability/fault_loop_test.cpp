// The workload of workload.h under injected faults.  For each kind of call
// (open, read, write, seek, sync, truncate, allocation), once and from then
// on, the n-th call fails, n rising from 1 until the workload runs without a
// fault.  After each run: every call returned success or a documented code,
// no handle or OS file was left, and the file, reopened right after the
// failed call (with whatever lies beside it) and again at the end of the
// workload, passes the structural check and holds every change that
// reported success.  (A creation that failed made no database: whatever it
// left counts as never created.)
//
// By default about 60 fault points per kind and mode are tried, spread
// over all calls of that kind; VV_FAULT_POINTS=N tries N, VV_FAULT_POINTS=all
// every one of them.  VV_FAULT_VERBOSE=1 prints every point's outcome, and
// VV_FAULT_ONLY=kind:n[:persistent] runs one point alone and keeps the files
// it left in vv-fault/ (after the failed call) and vv-fault-end/ in the
// temporary directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/config.h"
#include "platform/fault.h"
#include "reliability/workload.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace {

using vv::plat::FaultPoint;
using vvrel::Outcome;

const char* pointName(FaultPoint p) {
    switch (p) {
    case FaultPoint::Open: return "open";
    case FaultPoint::Read: return "read";
    case FaultPoint::Write: return "write";
    case FaultPoint::Seek: return "seek";
    case FaultPoint::Alloc: return "alloc";
    case FaultPoint::Sync: return "sync";
    case FaultPoint::Truncate: return "truncate";
    }
    return "?";
}

// Points to try per kind and mode; 0 for all.
std::int64_t pointBudget() {
    const char* v = std::getenv("VV_FAULT_POINTS");
    if (!v || !*v) return 60;
    if (std::strcmp(v, "all") == 0) return 0;
    return std::max(1L, std::strtol(v, nullptr, 10));
}

void discard(void*, const wchar_t*, const wchar_t*) {}

struct Tally {
    int points = 0;
    // The file right after the failed operation.
    int damaged = 0;
    int lost = 0;
    int missing = 0;
    // The file after the workload went on to its end in spite of the
    // failure, as an application that ignores errors would.
    int damagedAtEnd = 0;
    int lostAtEnd = 0;
};

class FaultLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        vv::plat::setNoticeSink(&discard, nullptr);
        vv::plat::setRetryDelayMs(0);
    }
    void TearDown() override {
        vv::fault::disarm();
        vv::plat::setNoticeSink(nullptr, nullptr);
        vv::plat::setRetryDelayMs(500);
    }

    // The number of calls of each kind in a run without faults.
    std::int64_t callsOf(FaultPoint p) {
        vvtest::TempDir dir;
        vvrel::Model model;
        vvrel::WorkloadLog log;
        vv::fault::resetCounts();
        vvrel::runWorkload(paths(dir), model, log);
        std::int64_t calls = vv::fault::calls(p);
        for (const auto& b : log.breaches) ADD_FAILURE() << "without faults: " << b;
        std::string why;
        EXPECT_EQ(vvrel::verify(paths(dir).data, model, &why), Outcome::Sound) << why;
        return calls;
    }

    std::error_code ec_;

    static vvrel::Paths paths(const vvtest::TempDir& dir) {
        return {dir.wfile("data.vdz"), dir.wfile("data.str"), dir.wfile("snapshot/data.vdz")};
    }

    // Runs the loop for one kind and mode; fails the test on a breach.
    Tally loop(FaultPoint p, bool persistent, std::int64_t total) {
        Tally t;
        std::int64_t budget = pointBudget();
        std::int64_t stride = budget == 0 ? 1 : std::max<std::int64_t>(1, total / budget);
        // VV_FAULT_ONLY=write:88 (or write:88:persistent) runs that point alone.
        std::int64_t only = 0;
        if (const char* o = std::getenv("VV_FAULT_ONLY")) {
            std::string chosen = o, kind = chosen.substr(0, chosen.find(':'));
            if (kind != pointName(p) || (chosen.find(":persistent") != std::string::npos) != persistent) return t;
            only = std::strtoll(chosen.c_str() + kind.size() + 1, nullptr, 10);
        }
        for (std::int64_t n = only ? only : 1; !only || n == only; n += stride) {
            vvtest::TempDir dir;
            vvrel::Model model, atSnapshot;
            vvrel::WorkloadLog log;
            std::int64_t injected;
            {
                vv::fault::Scope plan(p, n, persistent);
                vvrel::runWorkload(paths(dir), model, log, &atSnapshot);
                injected = vv::fault::injected();
            }
            if (injected == 0) break;  // the workload ran to its end untouched
            ++t.points;
            std::string where = std::string(pointName(p)) + (persistent ? " from " : " at ") + std::to_string(n);
            for (const auto& b : log.breaches) ADD_FAILURE() << where << ": " << b;
            // A failed change must not be reported as a success.  A failed
            // read (or the seek before it) may be: a journal too short to
            // hold a header is no journal, whether or not its read went
            // through, and what a call read wrongly the check and the
            // records' comparison find.  Every write's seek fails in the
            // write loop too, as that write.
            const bool readSide = p == FaultPoint::Read || p == FaultPoint::Seek;
            for (const auto& op : log.ops)
                if (op.faulted && op.rc == 0 && p != FaultPoint::Alloc && !readSide)
                    ADD_FAILURE() << where << ": " << op.name << " reported success";
            if (only) {
                // Kept for a closer look.
                namespace fs = std::filesystem;
                auto tmp = fs::temp_directory_path();
                auto keep = fs::copy_options::overwrite_existing;
                fs::remove_all(tmp / "vv-fault", ec_);
                fs::remove_all(tmp / "vv-fault-end", ec_);
                fs::copy(dir.file("snapshot"), tmp / "vv-fault", keep | fs::copy_options::recursive, ec_);
                fs::create_directories(tmp / "vv-fault-end", ec_);
                for (const auto& e : fs::directory_iterator(dir.path(), ec_))
                    if (e.is_regular_file(ec_)) fs::copy_file(e.path(), tmp / "vv-fault-end" / e.path().filename(), keep, ec_);
            }
            EXPECT_TRUE(log.snapshotTaken) << where;
            std::string why, whyAtEnd;
            Outcome o = vvrel::verify(paths(dir).snapshot, atSnapshot, &why);
            // A creation that failed made no database, whatever it left:
            // nothing was ever stored in it.
            if (!log.created && o == Outcome::Damaged) o = Outcome::Missing;
            if (o == Outcome::Damaged && ++t.damaged <= 3) ADD_FAILURE() << where << ": the file is damaged: " << why;
            if (o == Outcome::Missing) ++t.missing;
            if (o == Outcome::Lost) {
                ++t.lost;
                ADD_FAILURE() << where << ": the file lost what succeeded: " << why;
            }
            Outcome atEnd = vvrel::verify(paths(dir).data, model, &whyAtEnd);
            if (!log.created && atEnd == Outcome::Damaged) atEnd = Outcome::Missing;
            if (atEnd == Outcome::Damaged && ++t.damagedAtEnd <= 3)
                ADD_FAILURE() << where << ": going on, the file is damaged: " << whyAtEnd;
            if (atEnd == Outcome::Lost && ++t.lostAtEnd <= 3)
                ADD_FAILURE() << where << ": going on, the file lost what succeeded: " << whyAtEnd;
            if (only || std::getenv("VV_FAULT_VERBOSE")) {
                std::string hit;
                for (const auto& op : log.ops)
                    if (op.faulted) hit += " [" + op.name + " gave " + std::to_string(op.rc) + "]";
                std::printf("%s%s: %s%s%s; at the end %s%s%s\n", where.c_str(), hit.c_str(), vvrel::outcomeName(o),
                            why.empty() ? "" : ": ", why.c_str(), vvrel::outcomeName(atEnd),
                            whyAtEnd.empty() ? "" : ": ", whyAtEnd.c_str());
            }
        }
        return t;
    }

    void run(std::initializer_list<FaultPoint> kinds) {
        for (FaultPoint p : kinds) {
            std::int64_t total = callsOf(p);
            if (total == 0 && (p == FaultPoint::Truncate ||
                               (p == FaultPoint::Sync && vv::syncMode() == vv::SyncMode::Off))) {
                // A file is cut only when a commit is rolled back, which a run
                // without faults never does (with Sync=Off, or when a journal
                // is cut short at a commit point); the recovery under faults of
                // hot_journal_test fails those truncations.  With Sync=Off
                // (VV_TEST_SYNC=off) nothing is synced.
                std::printf("fault %-5s: no calls in a run without faults\n", pointName(p));
                continue;
            }
            ASSERT_GT(total, 0) << pointName(p);
            for (bool persistent : {false, true}) {
                Tally t = loop(p, persistent, total);
                std::printf("fault %-5s %-10s: %lld calls, %d points tried: %d damaged, %d lost, %d never created;"
                            " going on: %d damaged, %d lost\n",
                            pointName(p), persistent ? "persistent" : "once", static_cast<long long>(total), t.points,
                            t.damaged, t.lost, t.missing, t.damagedAtEnd, t.lostAtEnd);
                if (!std::getenv("VV_FAULT_ONLY")) {
                    EXPECT_GT(t.points, 0);
                }
                EXPECT_EQ(t.damaged, 0) << pointName(p);
                EXPECT_EQ(t.damagedAtEnd, 0) << pointName(p);
                EXPECT_EQ(t.lostAtEnd, 0) << pointName(p);
            }
        }
    }
};

TEST_F(FaultLoopTest, FailedFileCallsAreReportedAndLeaveTheFileCheckable) {
    run({FaultPoint::Open, FaultPoint::Read, FaultPoint::Write, FaultPoint::Seek, FaultPoint::Sync,
         FaultPoint::Truncate});
}

TEST_F(FaultLoopTest, FailedAllocationsAreReportedAndLeakNothing) { run({FaultPoint::Alloc}); }

}  // namespace
