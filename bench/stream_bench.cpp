// Writing and reading the stream of a database of 200,000 records, as a
// memory block and as a stream file, next to saving the same records one
// by one (what reading a stream does after decoding it).
//
// The database lives in memory: records of a text and a long attribute
// (about 40 bytes), every 1000th with an attachment of 100 bytes.  Figures:
// time per whole stream, records per second (items_per_second) and stream
// bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "vadevudez.h"

namespace {

// Compares building a database record by record with writing and reading it as a stream. The first
// call of db() builds one shared database, its stream block and its stream file, which the stream
// benchmarks then use as their source. Reads create a new database per pass and release it with
// the timer paused. Every benchmark ends in count, so all rates rest on the same record and byte
// totals.
constexpr int kRecords = 200000;

std::int16_t buildDatabase() {
    std::int16_t dict = ddz_createdatabase("bench", 4096, 12, ZN_KEYORDER_CLASS_OBJ, 4, 8, 0);
    std::int16_t h = ddz_initfile(dict, nullptr, 2);
    if (dict < 0 || h < 0 || zncreatefile(h) != 0) {
        std::fprintf(stderr, "cannot create the benchmark database\n");
        std::exit(1);
    }
    for (int i = 0; i < kRecords; ++i) {
        // The numbers are not padded, so records are not stored in key order: "K10" sorts before
        // "K2". The longest, "K199999", has 7 of the 8 characters allowed.
        std::string obj = "K" + std::to_string(i);
        void* r = zncreaterec(h, "CL", obj.c_str());
        std::string text = "value of " + std::to_string(i * 7);
        // Inserting may move the record, hence the address of r. The count is the byte length for
        // text, but the number of items for the long below.
        zninsertatt(h, &r, 1500, text.c_str(), static_cast<std::int16_t>(text.size()));
        std::int32_t v = i;
        zninsertatt(h, &r, 1200, &v, 1);
        // True for 0, 1000, up to 199000, which gives 200 attachments.
        if (i % 1000 == 0) {
            char attachment[100] = {};
            znsaverecwithahm(h, r, attachment, sizeof attachment);
        } else {
            znsaverec(h, r);
        }
        // Saving leaves the record with the caller, so it is released on both paths.
        znreleaserec(r);
    }
    return h;
}

void releaseDatabase(std::int16_t h) {
    // Must be read first, since the file handle is invalid once released.
    std::int16_t dict = zngetddz(h);
    znreleasefile(h);
    ddz_releasedatabase(dict);
}

struct StreamBenchDb {
    std::int16_t handle;
    zn_long streamLength = 0;
    void* stream = nullptr;
    std::string path;

    StreamBenchDb() {
        znsetwarningmode(ZN_WARNINGS_OFF);
        handle = buildDatabase();
        // This block stays alive for the whole run, as the memory read benchmark decodes it again
        // on each pass.
        stream = zncreatestreambuf(handle, &streamLength);
        path = (std::filesystem::temp_directory_path() /
                ("vv_bench_stream_" + std::to_string(std::random_device{}()) + ".str"))
                   .string();
        if (!stream || znwritestream(handle, path.c_str()) != 0) {
            std::fprintf(stderr, "cannot write the benchmark stream\n");
            std::exit(1);
        }
    }
    ~StreamBenchDb() {
        znreleasestreambuf(stream);
        std::filesystem::remove(path);
        releaseDatabase(handle);
    }
};

StreamBenchDb& db() {
    // Built on first use and destroyed at normal program exit, which also removes the stream file.
    static StreamBenchDb d;
    return d;
}

void count(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kRecords);
    // Uses the stream's length even for BM_SaveRecords, so its byte rate can be set beside the
    // others.
    state.SetBytesProcessed(state.iterations() * db().streamLength);
    state.counters["stream_bytes"] = static_cast<double>(db().streamLength);
}

void BM_SaveRecords(benchmark::State& state) {
    // Called ahead of the loop so the shared build is not timed and warnings are already off.
    db();
    for (auto _ : state) {
        std::int16_t h = buildDatabase();
        state.PauseTiming();
        releaseDatabase(h);
        state.ResumeTiming();
    }
    count(state);
}

void BM_WriteStreamMemory(benchmark::State& state) {
    std::int16_t h = db().handle;
    for (auto _ : state) {
        zn_long length = 0;
        void* block = zncreatestreambuf(h, &length);
        benchmark::DoNotOptimize(block);
        // Releasing the block is timed along with creating it.
        znreleasestreambuf(block);
    }
    count(state);
}

void BM_WriteStreamFile(benchmark::State& state) {
    std::int16_t h = db().handle;
    // A separate name keeps the shared stream file intact for BM_ReadStreamFile.
    std::string path = db().path + ".w";
    for (auto _ : state) benchmark::DoNotOptimize(znwritestream(h, path.c_str()));
    std::filesystem::remove(path);
    count(state);
}

void BM_ReadStreamMemory(benchmark::State& state) {
    const StreamBenchDb& d = db();
    for (auto _ : state) {
        // The block is read in place and not taken over, so each pass can use it again.
        std::int16_t h = znreadstreambuf(d.stream, d.streamLength);
        benchmark::DoNotOptimize(h);
        state.PauseTiming();
        // This also releases the dictionary, which a database read from a stream owns;
        // releaseDatabase is for those from buildDatabase.
        znreleasefile(h);
        state.ResumeTiming();
    }
    count(state);
}

void BM_ReadStreamFile(benchmark::State& state) {
    const StreamBenchDb& d = db();
    for (auto _ : state) {
        std::int16_t h = znreadstream(d.path.c_str());
        benchmark::DoNotOptimize(h);
        state.PauseTiming();
        znreleasefile(h);
        state.ResumeTiming();
    }
    count(state);
}

// With no fixed iteration count, the library chooses how many passes to run.
BENCHMARK(BM_SaveRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStreamMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStreamFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStreamMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStreamFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
