// Saving, finding, walking and deleting 100,000 records of 100 bytes with
// 16-byte keys, in each of the three ways a data file is used: opened for
// each call, held open for update (quick mode), and in memory.
//
// Each benchmark runs its whole batch once and reports operations per
// second (items_per_second).  VV_BENCH_RECORDS changes the batch size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "vadevudez.h"

namespace {

// Measures four kinds of batch work against a temporary database that Db creates, holds and
// removes again. Insert benchmarks start from an empty Db, while the others go through onFilledDb,
// which fills one first and then hands it to the work. Setup and teardown run with the timer
// paused, but the closing endQuick is timed, so quick mode pays for its pending writes. A failed
// operation ends the whole process instead of giving a misleading figure.
constexpr int kClassLength = 4;
constexpr int kObjLength = 12;  // with the class: 16-byte keys
constexpr int kRecordLength = 100;
constexpr std::int16_t kPageSize = 4096;

enum Mode { PerCall = 0, QuickUpdate = 1, InMemory = 2 };

int recordCount() {
    const char* v = std::getenv("VV_BENCH_RECORDS");
    return v && *v ? std::atoi(v) : 100000;
}

std::string objId(int i) {
    // The extra byte is for the terminator. Zero padding makes text order match number order: 42
    // becomes "000000000042", so sorted numbers give ascending keys.
    char text[kObjLength + 1];
    std::snprintf(text, sizeof text, "%012d", i);
    return text;
}

std::vector<std::uint8_t> makeRecord(int i) {
    std::vector<std::uint8_t> r(kRecordLength);
    // The engine's records start with their total length in 16 bits, these two bytes included. It
    // is written low byte first: 100 gives 0x64, 0x00.
    r[0] = static_cast<std::uint8_t>(kRecordLength & 0xFF);
    r[1] = static_cast<std::uint8_t>(kRecordLength >> 8);
    std::memcpy(r.data() + 2, "BNCH", kClassLength);
    std::memcpy(r.data() + 2 + kClassLength, objId(i).data(), kObjLength);
    // Filler from byte 18 (2 + 4 + 12) to byte 99, cut to 8 bits: i = 300 and k = 18 give 318 -
    // 256 = 62.
    for (int k = 2 + kClassLength + kObjLength; k < kRecordLength; ++k) r[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(i + k);
    return r;
}

// The seed fixes the order, so repeated runs work through the same sequence.
std::vector<int> shuffled(int n, unsigned seed) {
    std::vector<int> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    std::shuffle(v.begin(), v.end(), std::mt19937(seed));
    return v;
}

// One database for one benchmark run.
class Db {
public:
    explicit Db(Mode m) : mode_(m) {
        znsetwarningmode(ZN_WARNINGS_OFF);
        path_ = (std::filesystem::temp_directory_path() / ("vv_bench_" + std::to_string(std::rand()) + ".vdz")).string();
        dict_ = ddz_createdatabase("BENCH", kPageSize, 0, ZN_KEYORDER_CLASS_OBJ, kClassLength, kObjLength, 0);
        // A null path makes the file live in memory. A bad dictionary handle also makes this call
        // fail, so both handles can be checked together below.
        handle_ = ddz_initfile(dict_, m == InMemory ? nullptr : path_.c_str(), 2);
        if (dict_ < 0 || handle_ < 0 || zncreatefile(handle_) != 0) {
            std::fprintf(stderr, "cannot create the benchmark database\n");
            std::exit(1);
        }
        beginQuick();
    }
    ~Db() {
        // The benchmarks have normally ended quick mode by now; this covers a Db that is dropped
        // while still held open, and the result is ignored.
        endQuick();
        // The file goes first because it works on the dictionary, which ddz_initfile leaves in the
        // caller's ownership.
        znreleasefile(handle_);
        ddz_releasedatabase(dict_);
        if (mode_ != InMemory) std::filesystem::remove(path_);
    }
    // A copy would release the same two handles a second time.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Does nothing in the other modes; in PerCall the engine then opens and closes the file around
    // each call.
    void beginQuick() {
        if (mode_ == QuickUpdate) znbeginquickupdate(handle_);
    }
    // Ends quick mode, writing back what is pending.
    void endQuick() {
        if (mode_ == QuickUpdate) znendquick(handle_);
    }
    std::int16_t handle() const { return handle_; }

    void fill(const std::vector<int>& order) {
        for (int i : order) save(i);
    }
    void save(int i) {
        std::vector<std::uint8_t> r = makeRecord(i);
        if (znsaverec(handle_, r.data()) != 0) {
            std::fprintf(stderr, "save %d failed: %d\n", i, zngetlasterror(handle_));
            // std::exit skips the destructors of local objects, so a data file on disk is left
            // behind.
            std::exit(1);
        }
    }

private:
    Mode mode_;
    std::string path_;
    std::int16_t dict_ = -1;
    std::int16_t handle_ = -1;
};

const char* modeName(Mode m) { return m == PerCall ? "per-call" : m == QuickUpdate ? "quick-update" : "in-memory"; }

void insert(benchmark::State& state, bool ascending) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const int n = recordCount();
    std::vector<int> order = ascending ? shuffled(n, 0) : shuffled(n, 1);
    if (ascending) std::sort(order.begin(), order.end());
    for (auto _ : state) {
        state.PauseTiming();
        {
            Db db(mode);
            state.ResumeTiming();
            db.fill(order);
            // Timed on purpose: in quick mode the saves are not complete until the pending pages
            // are written back.
            db.endQuick();
            // Pausing before the scope closes keeps the destructor's release and file removal out
            // of the result.
            state.PauseTiming();
        }
        // The timer must be running again when the next pass, or the end of the loop, pauses it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(modeName(mode));
}

void BM_InsertAscending(benchmark::State& state) { insert(state, true); }
void BM_InsertRandom(benchmark::State& state) { insert(state, false); }

// Runs `work` on a database that already holds every record.
template <class Work>
void onFilledDb(benchmark::State& state, Work work) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const int n = recordCount();
    for (auto _ : state) {
        state.PauseTiming();
        {
            Db db(mode);
            db.fill(shuffled(n, 2));
            // Ending and reopening quick mode writes back the fill now; otherwise its pending
            // pages would be charged to the timed work.
            db.endQuick();
            db.beginQuick();
            // A different seed from the fill's, so records are not visited in the order they were
            // stored.
            std::vector<int> order = shuffled(n, 3);
            state.ResumeTiming();
            work(db, order);
            db.endQuick();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(modeName(mode));
}

void BM_FindRandom(benchmark::State& state) {
    onFilledDb(state, [](Db& db, const std::vector<int>& order) {
        for (int i : order) {
            void* r = znfindrec(db.handle(), "BNCH", objId(i).c_str(), ZN_FIND_EXACT);
            if (!r) std::exit(2);
            // Each find returns a new block, so its allocation and release are part of the
            // measured cost.
            znreleaserec(r);
        }
    });
}

void BM_WalkForward(benchmark::State& state) {
    onFilledDb(state, [](Db& db, const std::vector<int>& order) {
        std::size_t seen = 0;
        // The null record means "continue from the current position", which is why r can be
        // released before the step.
        for (void* r = znfirstrec(db.handle()); r; r = znnextrec(db.handle(), nullptr)) {
            znreleaserec(r);
            ++seen;
        }
        // The order serves only as the expected count here; a walk that misses or repeats records
        // stops the program.
        if (seen != order.size()) std::exit(3);
    });
}

void BM_DeleteRandom(benchmark::State& state) {
    onFilledDb(state, [](Db& db, const std::vector<int>& order) {
        for (int i : order)
            if (zndeleterec(db.handle(), "BNCH", objId(i).c_str()) != 0) std::exit(4);
    });
}

// The text starts with an arrow because it continues the registration each BENCHMARK makes. Arg
// reaches the benchmark as state.range(0), and one iteration is fixed because each pass rebuilds
// the database.
#define VV_MODES ->Arg(PerCall)->Arg(QuickUpdate)->Arg(InMemory)->Iterations(1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_InsertAscending) VV_MODES;
BENCHMARK(BM_InsertRandom) VV_MODES;
BENCHMARK(BM_FindRandom) VV_MODES;
BENCHMARK(BM_WalkForward) VV_MODES;
BENCHMARK(BM_DeleteRandom) VV_MODES;

}  // namespace

BENCHMARK_MAIN();
