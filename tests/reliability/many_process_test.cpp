// Many processes on one data file.  Each child saves, finds and deletes
// records of its own keys and reads the others' keys, in per-call mode (the
// file opened for each call) or in short bursts of quick update; then the
// parent checks that every save that reported success is there, nothing
// deleted is, the structure is sound and no process saw -16.
//
// VV_PROCESS_COUNT (default 8, at most 26) and VV_PROCESS_OPS (default 2000 per
// process) size the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "engine/config.h"
#include "engine/state.h"
#include "engine/status.h"
#include "platform/fault.h"
#include "reliability/workload.h"
#include "storage/check.h"
#include "support/child_process.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace {

int envOr(const char* name, int fallback, int least = 1) {
    const char* v = std::getenv(name);
    return v && *v ? std::max(least, std::atoi(v)) : fallback;
}

constexpr int kKeysPerProcess = 60;

// A letter per process, then the key's number: 6 bytes at most.
std::string keyOf(int process, int k) {
    char b[16];
    std::snprintf(b, sizeof b, "%cK%03d", 'A' + process, k % 1000);
    return b;
}

// What one child saw.
struct ChildReport {
    int ops = 0;
    int busy = 0;      // -16
    int errors = 0;    // any other failure
    int mismatches = 0;  // a find of its own key that gave the wrong record
    int badReads = 0;    // a record of another process that was not whole
    std::map<std::string, int> keys;  // own key -> version (0: deleted)
    std::string firstProblem;
};

void discard(void*, const wchar_t*, const wchar_t*) {}

struct RunShape {
    int processes;
    int ops;
    bool bursts;
    int pauseMs;  // mean pause between two calls, as an application makes
};

// Opens the database, says so (the file dir/ready-<self>), waits for the
// start (dir/go), then runs its calls.
ChildReport runChild(const std::string& dir, int self, const RunShape& shape) {
    ChildReport r;
    std::mt19937 rng(static_cast<unsigned>(1234 + self));
    std::string file = dir + "/shared.vdz";
    std::wstring path(file.begin(), file.end());
    std::int16_t fh = znopendatabasew(nullptr, path.c_str(), 0);
    vvtest::signalFile(dir + "/ready-" + std::to_string(self));
    bool started = false;
    vvtest::waitForFile(dir + "/go", 120000, &started);
    if (!started || fh < 0) {
        r.errors = 1;
        r.firstProblem = "open gave " + std::to_string(fh);
        return r;
    }
    const int processes = shape.processes, ops = shape.ops;
    const bool bursts = shape.bursts;
    auto problem = [&](const std::string& what) {
        if (r.firstProblem.empty()) r.firstProblem = what;
    };
    auto failed = [&](const char* what, int rc) {
        if (rc == ZN_E_BUSY) ++r.busy;
        else ++r.errors;
        problem(std::string(what) + " gave " + std::to_string(rc));
    };
    int burstLeft = 0;
    for (int i = 0; i < ops; ++i) {
        if (bursts && burstLeft == 0) {
            // Short bursts of quick update: a few calls, then the file is
            // let go for the others.
            int rc = znbeginquickupdate(fh);
            if (rc != 0) failed("begin quick update", rc);
            else burstLeft = 1 + static_cast<int>(rng() % 8);
        }
        int k = static_cast<int>(rng() % kKeysPerProcess);
        std::string key = keyOf(self, k);
        unsigned dice = rng() % 100;
        ++r.ops;
        if (dice < 45) {
            int version = self * 1000000 + i + 1;
            void* rec = zncreaterec(fh, "PROC", key.c_str());
            std::int32_t v = version;
            std::string text = vvrel::textOf(version);
            zninsertatt(fh, &rec, vvrel::kVersionAtt, &v, 1);
            zninsertatt(fh, &rec, vvrel::kTextAtt, text.data(), static_cast<std::int16_t>(text.size()));
            int rc = znsaverec(fh, rec);
            znreleaserec(rec);
            if (rc == 0) r.keys[key] = version;
            else failed("save", rc);
        } else if (dice < 60) {
            int rc = zndeleterec(fh, "PROC", key.c_str());
            if (rc == 0 || rc == 1) r.keys[key] = 0;
            else failed("delete", rc);
        } else if (dice < 80) {
            void* rec = znfindrec(fh, "PROC", key.c_str(), 0);
            auto it = r.keys.find(key);
            int expected = it == r.keys.end() ? 0 : it->second;
            int got = rec ? vvrel::versionOf(fh, rec) : 0;
            znreleaserec(rec);
            if (!rec && zngetlasterror(fh) != 0) failed("find", zngetlasterror(fh));
            else if (got != expected) {
                ++r.mismatches;
                problem(key + " read as " + std::to_string(got) + ", saved as " + std::to_string(expected));
            }
        } else {
            int other = static_cast<int>(rng() % static_cast<unsigned>(processes));
            void* rec = znfindrec(fh, "PROC", keyOf(other, k).c_str(), 0);
            if (rec && vvrel::versionOf(fh, rec) < 0) {
                ++r.badReads;
                problem(keyOf(other, k) + " was not whole");
            } else if (!rec && zngetlasterror(fh) != 0) {
                failed("find of another's key", zngetlasterror(fh));
            }
            znreleaserec(rec);
        }
        if (bursts && burstLeft > 0 && --burstLeft == 0) {
            int rc = znendquick(fh);
            if (rc != 0) failed("end quick update", rc);
        }
        if (shape.pauseMs > 0 && burstLeft == 0) vv::plat::sleepMs(static_cast<std::uint32_t>(rng() % (2 * shape.pauseMs + 1)));
    }
    if (bursts && burstLeft > 0 && znendquick(fh) != 0) failed("end quick update", zngetlasterror(fh));
    znreleasefile(fh);
    return r;
}

void writeReport(const std::string& file, const ChildReport& r) {
    std::ofstream out(file);
    out << r.ops << ' ' << r.busy << ' ' << r.errors << ' ' << r.mismatches << ' ' << r.badReads << '\n';
    out << r.keys.size() << '\n';
    for (const auto& [k, v] : r.keys) out << k << ' ' << v << '\n';
    out << r.firstProblem << '\n';
}

bool readReport(const std::string& file, ChildReport* r) {
    std::ifstream in(file);
    std::size_t n = 0;
    if (!(in >> r->ops >> r->busy >> r->errors >> r->mismatches >> r->badReads >> n)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        std::string k;
        int v;
        if (!(in >> k >> v)) return false;
        r->keys[k] = v;
    }
    std::getline(in >> std::ws, r->firstProblem);
    return true;
}

// A child: arg is "self processes ops bursts pauseMs dir"; it writes its
// report to dir/report-<self>.
VVTEST_CHILD_ROLE(manyProcessChild) {
    std::istringstream in(arg);
    int self = 0, bursts = 0;
    RunShape shape{};
    std::string dir;
    in >> self >> shape.processes >> shape.ops >> bursts >> shape.pauseMs;
    std::getline(in >> std::ws, dir);
    shape.bursts = bursts != 0;
    vv::plat::setNoticeSink(&discard, nullptr);
    // The test is about sharing.  With every commit synced, eight processes
    // that save with 1 ms pauses hold the file nearly all the time, and the
    // opening's ten attempts 500 ms apart can miss every gap.
    vv::setSyncMode(vv::SyncMode::Off);
    writeReport(dir + "/report-" + std::to_string(self), runChild(dir, self, shape));
    return 0;
}

class ManyProcessTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        vv::plat::setNoticeSink(&discard, nullptr);
        std::int16_t dict = ddz_createdatabase("SHARED", 1024, 10, ZN_KEYORDER_CLASS_OBJ, 4, 6, 0);
        std::int16_t fh = ddz_initfilew(dict, dir.wfile("shared.vdz").c_str(), 2);
        ASSERT_EQ(zncreatefile(fh), 0);
        znreleasefile(fh);
        ddz_releasedatabase(dict);
    }
    void TearDown() override { vvtest::printNotices(); }

    vvtest::TempDir dir;
};

TEST_P(ManyProcessTest, EverySuccessStaysAndNoProcessSeesBusy) {
    const RunShape shape{std::min(envOr("VV_PROCESS_COUNT", 8), 26), envOr("VV_PROCESS_OPS", 2000), GetParam(),
                         envOr("VV_PROCESS_PAUSE_MS", 1, 0)};
    const int processes = shape.processes;
    const bool bursts = shape.bursts;
    const std::wstring path = dir.wfile("shared.vdz");

    // Every child has its database open before the first call is made.
    std::vector<std::unique_ptr<vvtest::ChildProcess>> children;
    for (int i = 0; i < processes; ++i) {
        std::ostringstream arg;
        arg << i << ' ' << processes << ' ' << shape.ops << ' ' << (bursts ? 1 : 0) << ' ' << shape.pauseMs << ' '
            << dir.path();
        children.push_back(std::make_unique<vvtest::ChildProcess>("manyProcessChild", arg.str()));
        ASSERT_TRUE(children.back()->started());
    }
    for (int i = 0; i < processes; ++i) {
        bool arrived = false;
        vvtest::waitForFile(dir.file("ready-" + std::to_string(i)), 120000, &arrived);
        EXPECT_TRUE(arrived) << "process " << i << " did not start";
    }
    vvtest::signalFile(dir.file("go"));
    for (auto& child : children) EXPECT_EQ(child->wait(), 0) << "a child ended abnormally";

    std::map<std::string, int> expected;
    int total = 0, busy = 0, errors = 0;
    for (int i = 0; i < processes; ++i) {
        ChildReport r;
        ASSERT_TRUE(readReport(dir.file("report-" + std::to_string(i)), &r)) << "process " << i;
        total += r.ops;
        busy += r.busy;
        errors += r.errors;
        EXPECT_EQ(r.busy, 0) << "process " << i << ": " << r.firstProblem;
        EXPECT_EQ(r.errors, 0) << "process " << i << ": " << r.firstProblem;
        EXPECT_EQ(r.mismatches, 0) << "process " << i << ": " << r.firstProblem;
        EXPECT_EQ(r.badReads, 0) << "process " << i << ": " << r.firstProblem;
        expected.insert(r.keys.begin(), r.keys.end());
    }

    std::int16_t fh = znopendatabasew(nullptr, path.c_str(), 0);
    ASSERT_GE(fh, 0);
    EXPECT_EQ(vv::checkDataFile(vv::lookupFile(fh)), "");
    int stored = 0;
    for (const auto& [key, version] : expected) {
        void* rec = znfindrec(fh, "PROC", key.c_str(), 0);
        int got = rec ? vvrel::versionOf(fh, rec) : 0;
        znreleaserec(rec);
        EXPECT_EQ(got, version) << key;
        stored += version != 0;
    }
    EXPECT_EQ(zngetnrecs(fh), stored);
    znreleasefile(fh);
    std::printf("%d processes, %s: %d operations, %d records left, %d busy, %d other errors\n", processes,
                bursts ? "quick update in short bursts" : "per call", total, stored, busy, errors);
}

INSTANTIATE_TEST_SUITE_P(Modes, ManyProcessTest, ::testing::Values(false, true),
                         [](const auto& mode) { return std::string(mode.param ? "QuickBursts" : "PerCall"); });

// A per-call opening whose file another process grows and commits between
// the moment the file is opened and the moment its sharing lock is taken.
// The commit is over once the lock is had, so the opening must see the file
// as that commit left it: its new header, its new size.  A size taken before
// the lock is short of the pages the new header counts, and the sound file
// would be reported damaged (-20).  The fault seam's lock hook runs a child
// process to its end at that moment.

constexpr int kGrowingSaves = 40;

std::string grownKey(int k) { return "G" + std::to_string(100 + k); }

std::int16_t saveVersion(std::int16_t fh, const std::string& key, int version) {
    void* rec = zncreaterec(fh, "PROC", key.c_str());
    std::int32_t v = version;
    std::string text = vvrel::textOf(version);
    zninsertatt(fh, &rec, vvrel::kVersionAtt, &v, 1);
    zninsertatt(fh, &rec, vvrel::kTextAtt, text.data(), static_cast<std::int16_t>(text.size()));
    std::int16_t rc = znsaverec(fh, rec);
    znreleaserec(rec);
    return rc;
}

// arg: the data file.  Saves records enough for the file to grow by pages,
// each save a commit of its own.
VVTEST_CHILD_ROLE(growingCommits) {
    vv::plat::setNoticeSink(&discard, nullptr);
    std::wstring path(arg.begin(), arg.end());
    std::int16_t fh = znopendatabasew(nullptr, path.c_str(), 0);
    if (fh < 0) return 2;
    for (int k = 0; k < kGrowingSaves; ++k)
        if (saveVersion(fh, grownKey(k), 5000 + k) != 0) return 3;
    znreleasefile(fh);
    return 0;
}

struct Race {
    std::string file;
    int runs = 0;
    int exitCode = -1;
};

void commitOfAnother(void* context) {
    auto* race = static_cast<Race*>(context);
    if (race->runs++ > 0) return;
    vvtest::ChildProcess child("growingCommits", race->file);
    race->exitCode = child.started() ? child.wait() : -1;
}

// The file of ManyProcessTest; the parameter says whether the opening is
// a save's (for update), else a find's (for reading).
class OpeningRaceTest : public ManyProcessTest {};

TEST_P(OpeningRaceTest, ACommitJustBeforeTheLockIsSeenWhole) {
    const std::wstring path = dir.wfile("shared.vdz");
    std::int16_t fh = znopendatabasew(nullptr, path.c_str(), 0);
    ASSERT_GE(fh, 0);
    ASSERT_EQ(saveVersion(fh, "A0001", 1), 0);
    const std::int64_t before = vv::plat::fileSizeOf(path.c_str());

    Race race{dir.file("shared.vdz")};
    vv::clearDamageSite();
    vv::fault::setLockHook(&commitOfAnother, &race);
    if (GetParam()) {
        EXPECT_EQ(saveVersion(fh, "A0002", 2), 0) << vv::damageSiteText();
    } else {
        void* rec = znfindrec(fh, "PROC", grownKey(kGrowingSaves - 1).c_str(), 0);
        EXPECT_EQ(zngetlasterror(fh), 0) << vv::damageSiteText();
        EXPECT_EQ(rec ? vvrel::versionOf(fh, rec) : 0, 5000 + kGrowingSaves - 1);
        znreleaserec(rec);
    }
    vv::fault::setLockHook(nullptr, nullptr);
    ASSERT_GE(race.runs, 1) << "no opening took a lock";
    ASSERT_EQ(race.exitCode, 0) << "the other process's commits failed";
    EXPECT_GT(vv::plat::fileSizeOf(path.c_str()), before + 2 * 1024) << "the other process did not grow the file";

    EXPECT_EQ(vv::checkDataFile(vv::lookupFile(fh)), "");
    for (int k = 0; k < kGrowingSaves; ++k) {
        void* rec = znfindrec(fh, "PROC", grownKey(k).c_str(), 0);
        EXPECT_EQ(rec ? vvrel::versionOf(fh, rec) : 0, 5000 + k) << grownKey(k);
        znreleaserec(rec);
    }
    if (GetParam()) {
        void* rec = znfindrec(fh, "PROC", "A0002", 0);
        EXPECT_EQ(rec ? vvrel::versionOf(fh, rec) : 0, 2);
        znreleaserec(rec);
    }
    znreleasefile(fh);
}

INSTANTIATE_TEST_SUITE_P(Openings, OpeningRaceTest, ::testing::Values(true, false),
                         [](const auto& save) { return std::string(save.param ? "Save" : "Find"); });

}  // namespace
