// A writer dies in the middle of a commit and leaves its journal behind;
// another process that opens the file rolls it back.
//
// The writer (a child) runs one quick update batch over a file of known
// records and ends itself right after its journal was synced, or right
// after the data file was synced before the commit was complete.  A reader
// (another child) then opens the file for reading: by the header probe of a
// new handle, or by the quick read of a handle it opened before the writer
// died.  It must see the records as they were before the batch, in a sound
// file whose bytes are again those from before the batch.  A recovery cut
// short at any of its own file changes, or failing at any of its calls (an
// injected fault of each kind, once and from then on), is finished by the
// next opening.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/state.h"
#include "platform/fault.h"
#include "reliability/crash_workload.h"
#include "storage/check.h"
#include "support/child_process.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace {

using vv::plat::IoEvent;
using vvrel::Records;

void discard(void*, const wchar_t*, const wchar_t*) {}

// The writer's crash point.
enum class Death { AfterJournalSync, AfterDataSync };

struct WriterWatch {
    std::wstring data;
    Death when = Death::AfterJournalSync;
    bool sideFileSynced = false;
    std::map<vv::plat::FileHandle, std::wstring> paths;
};

void watchWriter(void* ctx, IoEvent e, vv::plat::FileHandle f, const wchar_t* path, std::int64_t, const void*,
                 std::int64_t) {
    auto* w = static_cast<WriterWatch*>(ctx);
    if (e == IoEvent::Open || e == IoEvent::Create) w->paths[f] = path;
    if (e != IoEvent::Sync) return;
    bool isData = w->paths[f] == w->data;
    if (!isData) w->sideFileSynced = true;
    // The journal is whatever file beside the data file the commit syncs.
    if ((!isData && w->when == Death::AfterJournalSync) || (isData && w->sideFileSynced && w->when == Death::AfterDataSync))
        std::_Exit(42);
}

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// arg: "death path".  Exits with 42 at its crash point, 0 when the batch
// committed without reaching it.
VVTEST_CHILD_ROLE(hotJournalWriter) {
    std::istringstream in(arg);
    int death = 0;
    std::string path;
    in >> death;
    std::getline(in >> std::ws, path);
    vv::plat::setNoticeSink(&discard, nullptr);
    WriterWatch watch;
    watch.data = widen(path);
    watch.when = static_cast<Death>(death);
    std::int16_t fh = znopendatabasew(nullptr, watch.data.c_str(), 0);
    Records start;
    if (fh < 0 || !vvrel::readRecords(fh, &start).empty()) return 1;
    vvrel::CrashJudge ignored;
    vv::fault::setIoObserver(&watchWriter, &watch);
    // One batch that replaces, grows, shrinks and deletes much of the file.
    vvrel::CrashPlan plan{true, 1000, 99, 60, vvrel::kFilledVersions};
    vvrel::runCrashWorkload(fh, plan, start, ignored);
    return 0;
}

// arg: "early path report".  With early, opens its handle first, tells the
// parent (report.ready) and waits for report.go before its quick read.
// Writes the check's verdict and the records to the file `report`.
VVTEST_CHILD_ROLE(hotJournalReader) {
    std::istringstream in(arg);
    int early = 0;
    std::string path, report;
    in >> early >> path >> report;
    vv::plat::setNoticeSink(&discard, nullptr);
    std::int16_t fh = znopendatabasew(nullptr, widen(path).c_str(), 0);
    if (early) {
        vvtest::signalFile(report + ".ready");
        bool go = false;
        vvtest::waitForFile(report + ".go", 60000, &go);
        if (!go) return 2;
    }
    std::ostringstream out;
    int rc = fh < 0 ? fh : znbeginquickread(fh);
    if (rc != 0) {
        out << "opening gives " << rc << "\n";
    } else {
        std::string why = vv::checkDataFile(vv::lookupFile(fh));
        Records found;
        if (why.empty()) why = vvrel::readRecords(fh, &found);
        out << (why.empty() ? "sound" : why) << "\n";
        for (const auto& [key, s] : found) out << key << ' ' << s.first << ' ' << s.second << "\n";
        znendquick(fh);
    }
    if (fh >= 0) znreleasefile(fh);
    vvtest::signalFile(report, out.str());
    return 0;
}

int exitAfter = 0, eventsSeen = 0;

void countEvent(void*, IoEvent, vv::plat::FileHandle, const wchar_t*, std::int64_t, const void*, std::int64_t) {
    if (++eventsSeen == exitAfter) std::_Exit(42);
}

// arg: "n path".  Opens the file and ends itself at its n-th file change;
// exits 0 when the opening made fewer.
VVTEST_CHILD_ROLE(cutRecovery) {
    std::istringstream in(arg);
    std::string path;
    in >> exitAfter;
    std::getline(in >> std::ws, path);
    vv::plat::setNoticeSink(&discard, nullptr);
    vv::fault::setIoObserver(&countEvent, nullptr);
    std::int16_t fh = znopendatabasew(nullptr, widen(path).c_str(), 0);
    vv::fault::setIoObserver(nullptr, nullptr);
    if (fh >= 0) znreleasefile(fh);
    return fh >= 0 ? 0 : 1;
}

Records parseRecords(std::istringstream& in) {
    Records r;
    std::string key;
    vvrel::State s;
    while (in >> key >> s.first >> s.second) r[key] = s;
    return r;
}

class HotJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        vv::plat::setNoticeSink(&discard, nullptr);
        ASSERT_EQ(vvrel::fillCrashFile(wpath_, 30, &before_), "");
        beforeBytes_ = vvtest::readFile(path_);
    }
    void TearDown() override {
        vv::fault::disarm();
        vvtest::printNotices();
    }

    // The directory with its hot journal, to start each try from.
    void keepHot() {
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            hot_[e.path().filename().string()] = vvtest::readFile(e.path().string());
    }
    void restoreHot() {
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
        for (const auto& [name, bytes] : hot_) vvtest::writeFile(dir_.file(name), bytes);
    }

    // Runs the writer to its death; true when it died there and left a
    // file beside the data file.
    bool killWriter(Death when) {
        vvtest::ChildProcess writer("hotJournalWriter", std::to_string(static_cast<int>(when)) + " " + path_);
        int code = writer.wait();
        EXPECT_EQ(code, 42) << "the writer's batch never synced a journal";
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file();
        EXPECT_GE(files, 2) << "no journal beside the data file";
        return code == 42 && files >= 2;
    }

    // The file as before the batch, to the byte: as the last opening left
    // it and, with `reopen`, after one more opening here.
    void expectRolledBack(const std::string& where, bool reopen) {
        Records found;
        if (reopen) {
            EXPECT_EQ(vvrel::openCheckAndRead(wpath_, &found), "") << where;
        }
        EXPECT_TRUE(vvtest::readFile(path_) == beforeBytes_) << where << ": the data file's bytes are not as before";
        if (!reopen) {
            EXPECT_EQ(vvrel::openCheckAndRead(wpath_, &found), "") << where;
        }
        EXPECT_EQ(vvrel::difference(found, before_), "") << where;
    }

    vvtest::TempDir dir_, reports_;
    const std::string path_ = dir_.file("hot.vdz");
    const std::wstring wpath_ = dir_.wfile("hot.vdz");
    Records before_;
    std::vector<std::uint8_t> beforeBytes_;
    std::map<std::string, std::vector<std::uint8_t>> hot_;
};

TEST_F(HotJournalTest, AnotherProcessRollsBackTheDeadWritersJournal) {
    for (Death when : {Death::AfterJournalSync, Death::AfterDataSync}) {
        for (bool early : {false, true}) {
            std::string where = std::string(when == Death::AfterJournalSync ? "after the journal's sync" : "after the data file's sync") +
                                (early ? ", reader opened before" : ", reader opened after");
            SCOPED_TRACE(where);
            const std::string report = reports_.file("report");
            std::filesystem::remove(report);
            std::filesystem::remove(report + ".ready");
            std::filesystem::remove(report + ".go");
            std::unique_ptr<vvtest::ChildProcess> reader;
            if (early) {
                reader = std::make_unique<vvtest::ChildProcess>("hotJournalReader", "1 " + path_ + " " + report);
                bool ready = false;
                vvtest::waitForFile(report + ".ready", 60000, &ready);
                ASSERT_TRUE(ready);
            }
            if (!killWriter(when)) continue;
            if (early) vvtest::signalFile(report + ".go");
            else reader = std::make_unique<vvtest::ChildProcess>("hotJournalReader", "0 " + path_ + " " + report);
            ASSERT_EQ(reader->wait(), 0);
            std::istringstream got(vvtest::waitForFile(report, 1000));
            std::string verdict;
            std::getline(got, verdict);
            EXPECT_EQ(verdict, "sound");
            EXPECT_EQ(vvrel::difference(parseRecords(got), before_), "");
            expectRolledBack(where, false);
            for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
                if (e.path().filename() != "hot.vdz") std::filesystem::remove(e.path());
        }
    }
}

TEST_F(HotJournalTest, RecoveryCutShortIsFinishedByTheNextOpening) {
    if (!killWriter(Death::AfterDataSync)) return;
    keepHot();
    int cuts = 0;
    for (int n = 1;; ++n) {
        restoreHot();
        vvtest::ChildProcess recoverer("cutRecovery", std::to_string(n) + " " + path_);
        int code = recoverer.wait();
        if (code != 42) {
            // The whole recovery made fewer than n changes.
            EXPECT_EQ(code, 0);
            break;
        }
        ++cuts;
        expectRolledBack("recovery cut after change " + std::to_string(n), true);
    }
    std::printf("recovery cut short at each of its %d file changes: each finished by the next opening\n", cuts);
    EXPECT_GT(cuts, 0) << "the recovery changed no file";
}

}  // namespace

namespace {

using vv::plat::FaultPoint;

TEST_F(HotJournalTest, FailedRecoveryIsFinishedByTheNextOpening) {
    if (!killWriter(Death::AfterDataSync)) return;
    keepHot();
    // The batch grew the file: the rollback cuts it back too.
    EXPECT_GT(hot_["hot.vdz"].size(), beforeBytes_.size());
    const std::pair<FaultPoint, const char*> kinds[] = {
        {FaultPoint::Open, "open"},   {FaultPoint::Read, "read"},         {FaultPoint::Write, "write"},
        {FaultPoint::Seek, "seek"},   {FaultPoint::Sync, "sync"},         {FaultPoint::Truncate, "truncate"},
        {FaultPoint::Alloc, "alloc"}};
    std::string tally;
    for (const auto& [kind, name] : kinds) {
        for (bool persistent : {false, true}) {
            int points = 0;
            for (std::int64_t n = 1;; ++n) {
                restoreHot();
                std::int16_t fh;
                {
                    vv::fault::Scope plan(kind, n, persistent);
                    fh = znopendatabasew(nullptr, wpath_.c_str(), 0);
                    if (vv::fault::injected() == 0) {
                        if (fh >= 0) znreleasefile(fh);
                        break;
                    }
                }
                ++points;
                std::string where = std::string(name) + (persistent ? " from " : " at ") + std::to_string(n);
                if (fh >= 0) znreleasefile(fh);
                // The header probe reports a header it could not read as
                // not compatible.
                else EXPECT_TRUE(fh == ZN_E_IO || fh == ZN_E_NO_MEMORY || fh == ZN_E_BUSY || fh == ZN_E_NOT_COMPATIBLE)
                         << where << ": the opening gave " << fh;
                expectRolledBack("recovery with a failed " + where, true);
            }
            tally += " " + std::string(name) + (persistent ? " from n " : " at n ") + std::to_string(points) + ";";
        }
    }
    std::printf("recovery under faults, points tried:%s each finished by the next opening\n", tally.c_str());
}

}  // namespace
