// Killed writers.  A child process runs the crash workload on a data file
// and reports through a pipe what it is about to change and each commit
// that returned success; the parent kills it with SIGKILL at a random
// moment, then opens the file through the engine: it must open, pass the
// structural check and hold exactly the last acknowledged state (or, when
// the kill came during a commit, the state that commit makes).  The next
// child goes on with the same file.
//
// A file found damaged is counted and replaced by a new one, so that a run
// measures an engine that damages files too.
//
// The second test makes the crash points deterministic: the child ends
// itself (_exit) right after its n-th change to a file, for every n of a
// short workload on a file of a few dozen records.
//
// VV_CRASH_ROUNDS (default 25 per mode) sets the kills per mode,
// VV_CRASH_SEED the random seed; VV_CRASH_OPS (default 24) the length of the
// short workload and VV_CRASH_POINTS (default 150 per mode; "all": every
// one) the crash points tried in it.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "engine/config.h"
#include "platform/fault.h"
#include "reliability/crash_workload.h"
#include "support/child_process.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace {

using vvrel::CrashJudge;
using vvrel::CrashPlan;
using vvrel::Records;
using vvrel::State;

void discard(void*, const wchar_t*, const wchar_t*) {}

// Sends the workload's reports up the pipe: "I key version attachment",
// "B" (a commit begins), "C" (it returned success).
class PipeReporter : public vvrel::CrashReporter {
public:
    void intent(const std::string& key, State next) override {
        vvtest::reportToParent("I " + key + " " + std::to_string(next.first) + " " + std::to_string(next.second));
    }
    void commitBegins() override { vvtest::reportToParent("B"); }
    void committed() override { vvtest::reportToParent("C"); }
};

// Feeds one report line to the judge.  "X why" is a failure the child saw,
// "E" the end of its workload.
struct ReportReader {
    explicit ReportReader(CrashJudge& j) : judge(j) {}
    CrashJudge& judge;
    std::string childFailure;
    bool ended = false;
    int maxVersion = 0;

    void take(const std::string& line) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "I") {
            std::string key;
            State s{};
            in >> key >> s.first >> s.second;
            maxVersion = std::max({maxVersion, s.first, s.second});
            judge.intent(key, s);
        } else if (tag == "B") {
            judge.commitBegins();
        } else if (tag == "C") {
            judge.committed();
        } else if (tag == "E") {
            ended = true;
        } else if (childFailure.empty()) {
            childFailure = line;
        }
    }
};

int exitAfter = 0;  // the child's own crash point: after this many file events
int eventsSeen = 0;

void countEvent(void*, vv::plat::IoEvent, vv::plat::FileHandle, const wchar_t*, std::int64_t, const void*,
                std::int64_t) {
    if (++eventsSeen == exitAfter) std::_Exit(42);
}

// arg: "quick syncOff commitEvery seed firstVersion ops exitAfter path".
// Reports "E events" at the end of the workload.
VVTEST_CHILD_ROLE(crashChild) {
    std::istringstream in(arg);
    CrashPlan plan;
    int quick = 0, syncOff = 0;
    std::string path;
    in >> quick >> syncOff >> plan.commitEvery >> plan.seed >> plan.firstVersion >> plan.ops >> exitAfter;
    std::getline(in >> std::ws, path);
    plan.quick = quick != 0;
    if (syncOff) vv::setSyncMode(vv::SyncMode::Off);
    vv::plat::setNoticeSink(&discard, nullptr);
    std::wstring wpath(path.begin(), path.end());
    std::int16_t fh = znopendatabasew(nullptr, wpath.c_str(), 0);
    Records start;
    std::string why = fh < 0 ? "opening gives " + std::to_string(fh) : vvrel::readRecords(fh, &start);
    if (!why.empty()) {
        vvtest::reportToParent("X " + why);
        return 1;
    }
    vv::fault::setIoObserver(&countEvent, nullptr);
    PipeReporter reporter;
    why = vvrel::runCrashWorkload(fh, plan, start, reporter);
    vv::fault::setIoObserver(nullptr, nullptr);
    if (!why.empty()) {
        vvtest::reportToParent("X " + why);
        return 1;
    }
    znreleasefile(fh);
    vvtest::reportToParent("E " + std::to_string(eventsSeen));
    return 0;
}

std::string childArg(const CrashPlan& plan, bool syncOff, int exitAt, const std::string& path) {
    std::ostringstream arg;
    arg << (plan.quick ? 1 : 0) << ' ' << (syncOff ? 1 : 0) << ' ' << plan.commitEvery << ' ' << plan.seed << ' ' << plan.firstVersion << ' '
        << plan.ops << ' ' << exitAt << ' ' << path;
    return arg.str();
}

class CrashKillTest : public ::testing::TestWithParam<vvrel::CrashMode> {
protected:
    void SetUp() override { vv::plat::setNoticeSink(&discard, nullptr); }
    void TearDown() override { vvtest::printNotices(); }

    // Counts a file that is not as the judge allows; prints the first few.
    void tally(const std::string& where, const std::string& damage, const std::string& loss) {
        if (!damage.empty()) ++damaged_;
        else if (!loss.empty()) ++lost_;
        else return;
        if (++shown_ <= 5) ADD_FAILURE() << where << ": " << (damage.empty() ? "lost: " + loss : "damaged: " + damage);
    }

    vvtest::TempDir dir_;
    int damaged_ = 0, lost_ = 0, shown_ = 0;
};

TEST_P(CrashKillTest, KilledWriterLeavesTheLastCommit) {
    const vvrel::CrashMode mode = GetParam();
    const long rounds = vvrel::countFromEnv("VV_CRASH_ROUNDS", 25);
    const unsigned seed = static_cast<unsigned>(vvrel::countFromEnv("VV_CRASH_SEED", 1));
    std::mt19937 rng(seed);
    const std::string path = dir_.file("killed.vdz");
    const std::wstring wpath = dir_.wfile("killed.vdz");
    std::int16_t fh = vvrel::createCrashFile(wpath);
    ASSERT_GE(fh, 0);
    znreleasefile(fh);

    Records found;
    int kills = 0, finished = 0, inCommit = 0;
    long acknowledged = 0;
    int nextVersion = 1;
    for (long round = 0; round < rounds; ++round) {
        std::string where = std::string(mode.name) + " round " + std::to_string(round);
        if (!vvrel::openCheckAndRead(wpath, &found).empty()) {
            // Counted below in the round that damaged it: go on with a new file.
            fh = vvrel::createCrashFile(wpath);
            ASSERT_GE(fh, 0);
            znreleasefile(fh);
            found.clear();
        }
        CrashJudge judge(found);
        ReportReader reader(judge);
        CrashPlan plan{mode.quick, mode.commitEvery, seed + static_cast<unsigned>(round), 1000000, nextVersion};
        // The kill: after a random number of commits read, up to 10 ms
        // later, wherever the child then is.
        const int killAfter = static_cast<int>(rng() % 40);
        const auto delay = std::chrono::microseconds(rng() % 10000);
        vvtest::ChildProcess child("crashChild", childArg(plan, mode.syncOff, 0, path), true);
        ASSERT_TRUE(child.started());
        std::string line;
        while (judge.commits() < killAfter && !reader.ended && reader.childFailure.empty() && child.readLine(&line))
            reader.take(line);
        std::this_thread::sleep_for(delay);
        child.kill();
        // Everything the child said before it died is in the pipe.
        while (child.readLine(&line)) reader.take(line);
        ASSERT_EQ(reader.childFailure, "") << where;
        if (reader.ended) ++finished;
        else ++kills;
        inCommit += judge.inCommit() ? 1 : 0;
        acknowledged += judge.commits();
        nextVersion = reader.maxVersion + 1;
        std::string damage = vvrel::openCheckAndRead(wpath, &found);
        tally(where, damage, damage.empty() ? judge.judge(found) : "");
    }
    std::printf("kill -9, %s: %d kills (%d during a commit), %d runs ended first, %ld commits acknowledged:"
                " %d damaged, %d lost acknowledged operations\n",
                mode.name, kills, inCommit, finished, acknowledged, damaged_, lost_);
    EXPECT_EQ(damaged_, 0);
    EXPECT_EQ(lost_, 0);
}

TEST_P(CrashKillTest, WriterEndingAfterAnyFileEventLeavesTheLastCommit) {
    const vvrel::CrashMode mode = GetParam();
    const std::string path = dir_.file("cut.vdz");
    const std::wstring wpath = dir_.wfile("cut.vdz");
    const int ops = static_cast<int>(vvrel::countFromEnv("VV_CRASH_OPS", 24));
    const CrashPlan plan{mode.quick, std::min(mode.commitEvery, 4), 7, ops, vvrel::kFilledVersions};
    // Each run starts from the same file of a few dozen records.
    Records start;
    ASSERT_EQ(vvrel::fillCrashFile(wpath, 150, &start), "");
    const std::vector<std::uint8_t> filled = vvtest::readFile(path);
    auto freshFile = [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path(), ec)) std::filesystem::remove(e.path(), ec);
        vvtest::writeFile(path, filled);
        return true;
    };

    // The number of file events of the whole workload.
    ASSERT_TRUE(freshFile());
    int events = 0;
    {
        vvtest::ChildProcess child("crashChild", childArg(plan, mode.syncOff, 0, path), true);
        std::string line;
        while (child.readLine(&line))
            if (line.rfind("E ", 0) == 0) events = std::atoi(line.c_str() + 2);
        ASSERT_EQ(child.wait(), 0);
    }
    ASSERT_GT(events, 0);

    const long budget = vvrel::countFromEnv("VV_CRASH_POINTS", 150);
    const int stride = budget == 0 ? 1 : std::max(1, static_cast<int>(events / budget));
    int points = 0;
    for (int n = 1; n <= events; n += stride) {
        std::string where = std::string(mode.name) + " after file event " + std::to_string(n);
        ASSERT_TRUE(freshFile()) << where;
        CrashJudge judge(start);
        ReportReader reader(judge);
        vvtest::ChildProcess child("crashChild", childArg(plan, mode.syncOff, n, path), true);
        std::string line;
        while (child.readLine(&line)) reader.take(line);
        ASSERT_EQ(child.wait(), 42) << where << ": " << reader.childFailure;
        ++points;
        Records found;
        std::string damage = vvrel::openCheckAndRead(wpath, &found);
        tally(where, damage, damage.empty() ? judge.judge(found) : "");
    }
    std::printf("crash after file event n, %s: %d of %d events tried: %d damaged, %d lost\n", mode.name, points,
                events, damaged_, lost_);
    EXPECT_EQ(damaged_, 0);
    EXPECT_EQ(lost_, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashKillTest,
                         ::testing::Values(vvrel::CrashMode{"per call", false, 1},
                                           vvrel::CrashMode{"quick update, commit every 10", true, 10},
                                           vvrel::CrashMode{"quick update, commit every operation", true, 1},
                                           vvrel::CrashMode{"per call, Sync=Off", false, 1, true},
                                           vvrel::CrashMode{"quick update, commit every 10, Sync=Off", true, 10, true}),
                         [](const auto& m) {
                             return std::string(m.param.quick ? "Quick" + std::to_string(m.param.commitEvery)
                                                              : "PerCall") +
                                    (m.param.syncOff ? "SyncOff" : "");
                         });

}  // namespace

#endif  // _WIN32
