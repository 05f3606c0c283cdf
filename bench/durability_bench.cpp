// The cost of durable commits: saves per call and in quick update (a commit
// every VV_BENCH_BATCH saves) with each Sync setting, in saves per second and
// syncs per commit (counted through the test seam, hence the internal
// library).  The same source builds against an engine without a journal,
// where it measures that engine alone: bench/durability_compare.sh runs both
// side by side.
//
// VV_BENCH_PER_CALL (default 2000) and VV_BENCH_QUICK (default 50000) size
// the runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "vadevudez.h"
#if __has_include("engine/config.h")
#include "engine/config.h"
#define VV_HAVE_SYNC_SETTING 1
#endif

namespace {

constexpr std::int16_t kPageSize = 4096;
constexpr int kClassLength = 4, kObjLength = 12, kRecordLength = 100;

int envOr(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::max(1, std::atoi(v)) : fallback;
}

std::atomic<long long> gSyncs{0};
void countSyncs(void*, vv::plat::IoEvent e, vv::plat::FileHandle, const wchar_t*, std::int64_t, const void*,
                std::int64_t) {
    if (e == vv::plat::IoEvent::Sync || e == vv::plat::IoEvent::SyncDir) ++gSyncs;
}

std::vector<std::uint8_t> record(int i) {
    std::vector<std::uint8_t> r(kRecordLength, 0);
    r[0] = kRecordLength;
    std::memcpy(r.data() + 2, "BNCH", kClassLength);
    char obj[kObjLength + 1];
    std::snprintf(obj, sizeof obj, "%012d", i);
    std::memcpy(r.data() + 2 + kClassLength, obj, kObjLength);
    for (int k = 2 + kClassLength + kObjLength; k < kRecordLength; ++k) r[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(i + k);
    return r;
}

struct Result {
    double opsPerSecond;
    double syncsPerCommit;
};

// n saves in random key order; a commit after each (batch 0: per call) or
// after every `batch` saves in quick update.
Result run(int n, int batch) {
    std::string path = (std::filesystem::temp_directory_path() / ("vv_durability_" + std::to_string(std::rand()) + ".vdz")).string();
    std::int16_t dict = ddz_createdatabase("BENCH", kPageSize, 0, ZN_KEYORDER_CLASS_OBJ, kClassLength, kObjLength, 0);
    std::int16_t h = ddz_initfile(dict, path.c_str(), 2);
    if (dict < 0 || h < 0 || zncreatefile(h) != 0) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    std::vector<std::vector<std::uint8_t>> records;
    for (int i : order) records.push_back(record(i));

    long long commits = 0;
    gSyncs = 0;
    auto start = std::chrono::steady_clock::now();
    if (batch > 0) znbeginquickupdate(h);
    for (int i = 0; i < n; ++i) {
        if (znsaverec(h, records[static_cast<std::size_t>(i)].data()) != 0) {
            std::fprintf(stderr, "save failed\n");
            std::exit(1);
        }
        if (batch == 0) {
            ++commits;
        } else if ((i + 1) % batch == 0) {
            znflush(h);
            ++commits;
        }
    }
    if (batch > 0) {
        znendquick(h);
        if (n % batch) ++commits;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long long syncs = gSyncs.load();
    znreleasefile(h);
    ddz_releasedatabase(dict);
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    return {n / seconds, static_cast<double>(syncs) / static_cast<double>(commits)};
}

void report(const char* engine, const char* sync, const char* mode, const Result& r) {
    std::printf("%-10s %-7s %-13s %12.0f %10.2f\n", engine, sync, mode, r.opsPerSecond, r.syncsPerCommit);
}

}  // namespace

int main(int argc, char** argv) {
    const char* label = argc > 1 ? argv[1] : "engine";
    const int perCall = envOr("VV_BENCH_PER_CALL", 2000), quick = envOr("VV_BENCH_QUICK", 50000);
    const int batch = envOr("VV_BENCH_BATCH", 1000);
    znsetwarningmode(ZN_WARNINGS_OFF);
    vv::fault::setIoObserver(&countSyncs, nullptr);
    if (argc <= 2) std::printf("%-10s %-7s %-13s %12s %10s\n", "engine", "Sync", "mode", "saves/s", "syncs/commit");
#ifdef VV_HAVE_SYNC_SETTING
    struct Mode {
        const char* name;
        vv::SyncMode mode;
    };
    for (Mode m : {Mode{"Full", vv::SyncMode::Full}, Mode{"Normal", vv::SyncMode::Normal}, Mode{"Off", vv::SyncMode::Off}}) {
        vv::setSyncMode(m.mode);
        report(label, m.name, "per call", run(perCall, 0));
        report(label, m.name, "quick update", run(quick, batch));
    }
#else
    report(label, "-", "per call", run(perCall, 0));
    report(label, "-", "quick update", run(quick, batch));
#endif
    return 0;
}
