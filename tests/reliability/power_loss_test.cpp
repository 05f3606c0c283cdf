// Power cuts, replayed.  While the crash workload runs, the test seam
// records every change the engine makes to a file of the test's directory
// (creations, writes, truncations, syncs, deletions, directory syncs).  The
// directory is then rebuilt as a power cut could leave it at many points of
// that history:
//   prefix   every change before the cut reached the disk;
//   torn     the same, and the first 512 bytes of the write at the cut;
//   dropped  of the changes not yet covered by a sync, any subset is lost;
//            once with creations and deletions durable at once, once with
//            them lost too until a directory sync follows.
// Every rebuilt directory must open (rolling back what needs it), pass the
// structural check and hold the state of a commit: at least the last one
// whose call had returned before the cut, at most the last one begun.
//
// Subsets are tried exhaustively up to VV_POWER_SUBSETS per cut (default 16,
// 4 on Windows; "all": every subset of up to 16 changes), the cuts all.
// VV_POWER_OPS (default 30, 10 on Windows) sets the workload's length,
// VV_POWER_SEED its seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "platform/fault.h"
#include "reliability/crash_workload.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace {

using vv::plat::IoEvent;
using vvrel::Records;
using vvrel::State;

void discard(void*, const wchar_t*, const wchar_t*) {}

// Each rebuilt state costs many file calls, which are slow under wine: the
// Windows build replays a shorter history of the same workload on a smaller
// file, with fewer subsets.
#ifdef _WIN32
constexpr int kFillOps = 50;
constexpr long kDefaultOps = 10, kDefaultSubsets = 4;
#else
constexpr int kFillOps = 150;
constexpr long kDefaultOps = 30, kDefaultSubsets = 16;
#endif

// One change to the disk.  Files are told apart by inode: a creation makes
// a new one, whatever the name held before.
struct Change {
    enum Kind { Create, Write, Truncate, Sync, Delete, SyncDir } kind;
    int inode = -1;
    std::string name;  // Create, Delete
    std::int64_t offset = 0;  // Write: where; Truncate: the new size
    std::vector<std::uint8_t> data;
    bool isFileChange() const { return kind == Write || kind == Truncate; }
    bool isDirChange() const { return kind == Create || kind == Delete; }
};

// Listens to the seam and keeps the changes to files below `dir`.
class Recorder {
public:
    explicit Recorder(const std::string& dir, const std::vector<std::string>& existing) : prefix_(dir + "/") {
        for (const auto& name : existing) byName_[name] = nextInode_++;
        vv::fault::setIoObserver(&Recorder::observe, this);
    }
    ~Recorder() { stop(); }
    void stop() { vv::fault::setIoObserver(nullptr, nullptr); }

    std::vector<Change> changes;
    int inodes() const { return nextInode_; }

private:
    static void observe(void* ctx, IoEvent e, vv::plat::FileHandle f, const wchar_t* path, std::int64_t offset,
                        const void* data, std::int64_t n) {
        static_cast<Recorder*>(ctx)->take(e, f, path, offset, data, n);
    }

    // The name of a file of the directory; "" for any other file.
    std::string nameOf(const wchar_t* path) const {
        std::string p;
        for (const wchar_t* c = path; c && *c; ++c) p += static_cast<char>(*c);
        return p.rfind(prefix_, 0) == 0 ? p.substr(prefix_.size()) : "";
    }

    void take(IoEvent e, vv::plat::FileHandle f, const wchar_t* path, std::int64_t offset, const void* data,
              std::int64_t n) {
        Change c{};
        switch (e) {
        case IoEvent::Open: {
            std::string name = nameOf(path);
            if (name.empty()) return;
            auto it = byName_.find(name);
            if (it == byName_.end()) it = byName_.emplace(name, nextInode_++).first;
            handles_[f] = it->second;
            return;
        }
        case IoEvent::Create: {
            std::string name = nameOf(path);
            if (name.empty()) return;
            handles_[f] = byName_[name] = nextInode_++;
            c.kind = Change::Create;
            c.inode = handles_[f];
            c.name = name;
            break;
        }
        case IoEvent::Delete: {
            std::string name = nameOf(path);
            if (name.empty()) return;
            c.kind = Change::Delete;
            c.name = name;
            byName_.erase(name);
            break;
        }
        case IoEvent::SyncDir:
            if (nameOf(path).empty()) return;
            c.kind = Change::SyncDir;
            break;
        case IoEvent::Close:
            handles_.erase(f);
            return;
        case IoEvent::Write:
        case IoEvent::Truncate:
        case IoEvent::Sync: {
            auto it = handles_.find(f);
            if (it == handles_.end()) return;
            c.inode = it->second;
            c.kind = e == IoEvent::Write ? Change::Write : e == IoEvent::Truncate ? Change::Truncate : Change::Sync;
            c.offset = offset;
            if (e == IoEvent::Write) {
                // Sequential writes carry no offset: they append.
                if (offset < 0) c.offset = sizes_[c.inode];
                c.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n);
                sizes_[c.inode] = std::max(sizes_[c.inode], c.offset + n);
            } else if (e == IoEvent::Truncate) {
                sizes_[c.inode] = offset;
            }
            break;
        }
        }
        changes.push_back(std::move(c));
    }

    std::string prefix_;
    int nextInode_ = 0;
    std::map<std::string, int> byName_;
    std::map<vv::plat::FileHandle, int> handles_;
    std::map<int, std::int64_t> sizes_;
};

using Bytes = std::vector<std::uint8_t>;

void applyTo(Bytes& b, const Change& c, std::size_t limit = SIZE_MAX) {
    if (c.kind == Change::Truncate) {
        b.resize(static_cast<std::size_t>(c.offset));
        return;
    }
    std::size_t n = std::min(c.data.size(), limit), at = static_cast<std::size_t>(c.offset);
    if (b.size() < at + n) b.resize(at + n);
    std::memcpy(b.data() + at, c.data.data(), n);
}

// A directory as the OS sees it (`files`, `names`) and as the disk holds it
// for sure (`durable`, `durableNames`), with the changes in between.
struct Disk {
    bool dirChangesWaitForSyncDir = true;
    std::vector<Bytes> files, durable;        // by inode
    std::map<std::string, int> names, durableNames;
    std::vector<std::size_t> pending;         // indices of changes not yet durable

    void apply(const std::vector<Change>& all, std::size_t i) {
        const Change& c = all[i];
        switch (c.kind) {
        case Change::Create:
            names[c.name] = c.inode;
            break;
        case Change::Delete:
            names.erase(c.name);
            break;
        case Change::Write:
        case Change::Truncate:
            applyTo(files[static_cast<std::size_t>(c.inode)], c);
            break;
        case Change::Sync:
            durable[static_cast<std::size_t>(c.inode)] = files[static_cast<std::size_t>(c.inode)];
            std::erase_if(pending, [&](std::size_t p) { return all[p].isFileChange() && all[p].inode == c.inode; });
            return;
        case Change::SyncDir:
            durableNames = names;
            std::erase_if(pending, [&](std::size_t p) { return all[p].isDirChange(); });
            return;
        }
        if (c.isDirChange() && !dirChangesWaitForSyncDir) durableNames = names;
        else pending.push_back(i);
    }

    // The directory after a cut that kept only the pending changes marked.
    std::map<std::string, Bytes> afterCut(const std::vector<Change>& all, const std::vector<bool>& keep) const {
        std::vector<Bytes> f = durable;
        std::map<std::string, int> n = durableNames;
        for (std::size_t k = 0; k < pending.size(); ++k) {
            if (!keep[k]) continue;
            const Change& c = all[pending[k]];
            if (c.kind == Change::Create) n[c.name] = c.inode;
            else if (c.kind == Change::Delete) n.erase(c.name);
            else applyTo(f[static_cast<std::size_t>(c.inode)], c);
        }
        std::map<std::string, Bytes> dir;
        for (const auto& [name, inode] : n) dir[name] = f[static_cast<std::size_t>(inode)];
        return dir;
    }

    std::map<std::string, Bytes> now() const {
        std::map<std::string, Bytes> dir;
        for (const auto& [name, inode] : names) dir[name] = files[static_cast<std::size_t>(inode)];
        return dir;
    }
};

// Where each commit of the workload began and returned, in changes, and the
// state it made.
class CommitLog : public vvrel::CrashReporter {
public:
    CommitLog(const std::vector<Change>& changes, Records start) : changes_(changes), judge_(std::move(start)) {
        states.push_back(judge_.last());
    }
    void intent(const std::string& key, State next) override { judge_.intent(key, next); }
    void commitBegins() override { begun.push_back(changes_.size()); }
    void committed() override {
        judge_.committed();
        returned.push_back(changes_.size());
        states.push_back(judge_.last());
    }

    std::vector<std::size_t> begun, returned;
    std::vector<Records> states;  // [0]: before the first commit

private:
    const std::vector<Change>& changes_;
    vvrel::CrashJudge judge_;
};

class PowerLossTest : public ::testing::TestWithParam<vvrel::CrashMode> {
protected:
    void SetUp() override { vv::plat::setNoticeSink(&discard, nullptr); }
    void TearDown() override { vvtest::printNotices(); }

    // Writes `files` into the scratch directory, alone, and judges the data
    // file there against the commits allowed after a cut before change `cut`.
    void tryState(const char* variant, std::size_t cut, const std::map<std::string, Bytes>& files) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(scratch_.path(), ec))
            std::filesystem::remove(e.path(), ec);
        for (const auto& [name, bytes] : files) vvtest::writeFile(scratch_.file(name), bytes);
        auto& t = tallies_[variant];
        ++t.first;
        std::size_t lo = 0, hi = 0;
        while (lo < log_->returned.size() && log_->returned[lo] <= cut) ++lo;
        while (hi < log_->begun.size() && log_->begun[hi] < cut) ++hi;
        Records found;
        std::string why = vvrel::openCheckAndRead(scratch_.wfile(kData), &found);
        if (why.empty()) {
            why = vvrel::difference(found, log_->states[lo]);
            for (std::size_t s = lo + 1; s <= hi && !why.empty(); ++s)
                if (vvrel::difference(found, log_->states[s]).empty()) why.clear();
            if (!why.empty()) why = "not the state of commits " + std::to_string(lo) + " to " + std::to_string(hi) + ": " + why;
        }
        if (why.empty()) return;
        ++t.second;
        if (++shown_ <= 6) ADD_FAILURE() << variant << " cut before change " << cut << " of " << changes_->size() << ": " << why;
    }

    static constexpr const char* kData = "power.vdz";
    vvtest::TempDir work_, scratch_;
    const std::vector<Change>* changes_ = nullptr;
    const CommitLog* log_ = nullptr;
    std::map<std::string, std::pair<long, long>> tallies_;  // variant -> states, failures
    int shown_ = 0;
};

TEST_P(PowerLossTest, EveryCutRecoversToACommit) {
    const vvrel::CrashMode mode = GetParam();
    // A file of a few dozen records, alone, is the disk's first state, all
    // of it durable: the first commit makes whatever lies beside it.
    Records start;
    ASSERT_EQ(vvrel::fillCrashFile(work_.wfile(kData), kFillOps, &start), "");
    for (const auto& e : std::filesystem::directory_iterator(work_.path()))
        if (e.path().filename() != kData) std::filesystem::remove(e.path());
    std::map<std::string, Bytes> base;
    for (const auto& e : std::filesystem::directory_iterator(work_.path()))
        base[e.path().filename().string()] = vvtest::readFile(e.path().string());
    std::vector<std::string> names;
    for (const auto& [name, bytes] : base) names.push_back(name);

    Recorder rec(work_.path(), names);
    CommitLog log(rec.changes, start);
    {
        std::int16_t fh = znopendatabasew(nullptr, work_.wfile(kData).c_str(), 0);
        ASSERT_GE(fh, 0);
        const int ops = static_cast<int>(vvrel::countFromEnv("VV_POWER_OPS", kDefaultOps));
        const unsigned seed = static_cast<unsigned>(vvrel::countFromEnv("VV_POWER_SEED", 11));
        vvrel::CrashPlan plan{mode.quick, mode.commitEvery, seed, ops, vvrel::kFilledVersions};
        ASSERT_EQ(vvrel::runCrashWorkload(fh, plan, start, log), "");
        znreleasefile(fh);
    }
    rec.stop();
    changes_ = &rec.changes;
    log_ = &log;
    const auto& all = rec.changes;
    int syncs = 0;
    for (const auto& c : all) syncs += c.kind == Change::Sync || c.kind == Change::SyncDir;

    const long budget = vvrel::countFromEnv("VV_POWER_SUBSETS", kDefaultSubsets);
    std::mt19937 rng(5);
    for (bool strictDir : {false, true}) {
        Disk disk;
        disk.dirChangesWaitForSyncDir = strictDir;
        disk.files.resize(static_cast<std::size_t>(rec.inodes()));
        // The recorder numbered the files found at its start in name order.
        int inode = 0;
        for (const auto& [name, bytes] : base) {
            disk.files[static_cast<std::size_t>(inode)] = bytes;
            disk.names[name] = inode++;
        }
        disk.durable = disk.files;
        disk.durableNames = disk.names;
        const char* dropped = strictDir ? "dropped, directory changes too" : "dropped";
        for (std::size_t cut = 0; cut <= all.size(); ++cut) {
            if (!strictDir) {
                tryState("prefix", cut, disk.now());
                if (cut < all.size() && all[cut].kind == Change::Write && all[cut].data.size() > 512) {
                    Disk torn = disk;
                    applyTo(torn.files[static_cast<std::size_t>(all[cut].inode)], all[cut], 512);
                    tryState("torn", cut, torn.now());
                }
            }
            // Subsets of the pending changes that lose at least one.
            const std::size_t k = disk.pending.size();
            if (k > 0) {
                std::set<std::vector<bool>> tried;
                const std::size_t every = k <= 16 ? (std::size_t{1} << k) - 1 : SIZE_MAX;
                const std::size_t want = budget == 0 ? every : std::min<std::size_t>(every, static_cast<std::size_t>(budget));
                auto attempt = [&](std::vector<bool> keep) {
                    if (tried.size() >= want || !tried.insert(keep).second) return;
                    tryState(dropped, cut, disk.afterCut(all, keep));
                };
                if (want == every && every != SIZE_MAX) {
                    for (std::size_t m = 0; m < every; ++m) {
                        std::vector<bool> keep(k);
                        for (std::size_t b = 0; b < k; ++b) keep[b] = (m >> b) & 1;
                        attempt(keep);
                    }
                } else {
                    // All lost, each one lost alone, then at random.
                    attempt(std::vector<bool>(k, false));
                    for (std::size_t b = 0; b < k; ++b) {
                        std::vector<bool> keep(k, true);
                        keep[b] = false;
                        attempt(keep);
                    }
                    for (int guard = 0; tried.size() < want && guard < 1000; ++guard) {
                        std::vector<bool> keep(k);
                        bool all_kept = true;
                        for (std::size_t b = 0; b < k; ++b) all_kept = (keep[b] = rng() & 1) && all_kept;
                        if (!all_kept) attempt(keep);
                    }
                }
            }
            if (cut < all.size()) disk.apply(all, cut);
        }
    }
    std::printf("power loss, %s: %zu changes, %d syncs, %zu commits; states tried (failures):", mode.name, all.size(),
                syncs, log.returned.size());
    for (const auto& [variant, t] : tallies_) std::printf(" %s %ld (%ld);", variant.c_str(), t.first, t.second);
    std::printf("\n");
    for (const auto& [variant, t] : tallies_) EXPECT_EQ(t.second, 0) << variant;
}

INSTANTIATE_TEST_SUITE_P(Modes, PowerLossTest,
                         ::testing::Values(vvrel::CrashMode{"per call", false, 1}, vvrel::CrashMode{"quick update, commit every 5", true, 5}),
                         [](const auto& m) { return std::string(m.param.quick ? "Quick" : "PerCall"); });

}  // namespace
