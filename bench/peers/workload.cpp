/*
 * Runs the five timed phases against a store and prints one line for each that is reached, in the
 * form Result::parse reads. Keys and values are computed from an index, so nothing is kept in
 * memory for them, and Shuffle visits the indexes in a repeatable scattered order. The first
 * database is filled in key order and then read; a second is filled in shuffled order and then
 * emptied. A phase that depends on a fill is skipped when the fill stops early.
 */
#include "workload.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace peers {

// Four letters and twelve zero-padded digits, so byte order equals numeric order: 42 gives
// "BNCH000000000042". Above twelve digits the leading ones are lost and keys would repeat.
void makeKey(long i, std::uint8_t* key) {
    std::memcpy(key, "BNCH", 4);
    for (int d = kKeyBytes - 1; d >= 4; --d) {
        key[d] = static_cast<std::uint8_t>('0' + i % 10);
        i /= 10;
    }
}

void makeValue(long i, std::uint8_t* value) {
    // Index 27 fills with 'b' (27 % 26 = 1); the key then covers the first 16 bytes, which makes
    // each value distinct.
    std::memset(value, 'a' + static_cast<int>(i % 26), kValueBytes);
    makeKey(i, value);
}

// bits_ grows to the smallest power of two that holds n, at least 2: 200,000 needs 18 bits, or
// 262,144 slots.
Shuffle::Shuffle(long n, std::uint64_t seed) : n_(n), bits_(1), seed_(seed) {
    while ((1L << bits_) < n) ++bits_;
    mask_ = (std::uint64_t(1) << bits_) - 1;
}

// Each step is a bijection on bits_ bits: xor with a right shift, multiply
// by an odd number, add.
std::uint64_t Shuffle::mix(std::uint64_t x) const {
    const int half = bits_ / 2 + 1;
    for (int round = 0; round < 3; ++round) {
        x = (x + seed_ + static_cast<std::uint64_t>(round)) & mask_;
        x ^= x >> half;
        x = (x * 0x9E3779B97F4A7C15ull) & mask_;
        x ^= x >> (half / 2 + 1);
        x = (x * (0xBF58476D1CE4E5B9ull | 1)) & mask_;
    }
    return x;
}

long Shuffle::operator()(long position) const {
    std::uint64_t x = static_cast<std::uint64_t>(position);
    // Results at or above n are mixed again. As mix() is a bijection, the walk must come back
    // below n, and different positions cannot meet at one result, so each index comes up exactly
    // once.
    do x = mix(x);
    while (x >= static_cast<std::uint64_t>(n_));
    return static_cast<long>(x);
}

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* phase, long n, Clock::time_point start) {
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("phase %s %.0f\n", phase, s > 0 ? n / s : 0.0);
    // The flush hands the line over at once, so finished phases survive a later crash.
    std::fflush(stdout);
}

void stopped(const char* phase, long at, int code) {
    std::printf("phase %s stopped %ld %d\n", phase, at, code);
    std::fflush(stdout);
}

// Puts keys in `order`; the count stored, or -1 after a report of where
// it stopped.
template <class Order>
bool fill(Store& s, const char* phase, long n, Order order) {
    std::uint8_t key[kKeyBytes], value[kValueBytes];
    auto start = Clock::now();
    s.begin(true);
    for (long i = 0; i < n; ++i) {
        long k = order(i);
        makeKey(k, key);
        makeValue(k, value);
        if (int rc = s.put(key, value)) {
            // The phase is closed even after a failed put, so the store is not left inside an open
            // transaction.
            s.commit();
            stopped(phase, i, rc);
            return false;
        }
    }
    // The commit falls inside the timed span, so the cost of a sync counts towards the rate.
    s.commit();
    report(phase, n, start);
    return true;
}

}  // namespace

int runPhases(Store& s, const RunOptions& o) {
    const long n = o.count;
    std::uint8_t key[kKeyBytes], value[kValueBytes];
    if (!s.open("seq")) {
        std::printf("error cannot open\n");
        return 1;
    }
    if (fill(s, "fillseq", n, [](long i) { return i; })) {
        Shuffle order(n, 1);
        auto start = Clock::now();
        s.begin(false);
        long missing = 0;
        for (long i = 0; i < n; ++i) {
            makeKey(order(i), key);
            if (!s.get(key, value)) ++missing;
        }
        s.commit();
        // Misses do not end the loop: 5 of 200,000 print "stopped 199995 -1", the number found and
        // a code of -1.
        if (missing) stopped("readrandom", n - missing, -1);
        else report("readrandom", n, start);

        start = Clock::now();
        s.begin(false);
        long seen = s.scan(value);
        s.commit();
        if (seen != n) stopped("readseq", seen, -1);
        else report("readseq", n, start);
    }
    s.close();

    if (!s.open("random")) {
        std::printf("error cannot open\n");
        return 1;
    }
    Shuffle insertOrder(n, 2);
    if (fill(s, "fillrandom", n, insertOrder)) {
        // Another seed than the fill's, so keys are not deleted in the order they were inserted.
        Shuffle order(n, 3);
        auto start = Clock::now();
        s.begin(true);
        long failed = -1;
        for (long i = 0; i < n && failed < 0; ++i) {
            makeKey(order(i), key);
            if (!s.remove(key)) failed = i;
        }
        s.commit();
        if (failed >= 0) stopped("deleterandom", failed, -1);
        else report("deleterandom", n, start);
    }
    s.close();

    // The peak covers the whole process and both databases; Linux gives it in kilobytes, as the
    // table expects.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("rss %ld\n", u.ru_maxrss);
    return 0;
}

}  // namespace peers
