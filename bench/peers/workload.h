// The db_bench shape: keys "BNCH" + 12 digits, 100-byte values, and random
// orders that cost no memory (so they do not count in the peak RSS).
#pragma once

#include <cstdint>

#include "store.h"

namespace peers {

void makeKey(long i, std::uint8_t* key);
void makeValue(long i, std::uint8_t* value);

// A permutation of 0..n-1 computed position by position: invertible
// mixing on the smallest power of two >= n, walking past values >= n.
class Shuffle {
public:
    Shuffle(long n, std::uint64_t seed);
    long operator()(long position) const;

private:
    std::uint64_t mix(std::uint64_t x) const;
    long n_;
    int bits_;
    std::uint64_t mask_, seed_;
};

// Runs the five phases on `store` and prints one line each
// ("phase NAME OPS" or "phase NAME stopped AT CODE"), then "rss KB".
int runPhases(Store& store, const RunOptions& o);

}  // namespace peers
