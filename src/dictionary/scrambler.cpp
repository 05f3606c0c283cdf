#include "dictionary/scrambler.h"

namespace vv {
namespace {

// File-format constants: every dictionary file with a password stores the
// password scrambled with exactly these values.  Never change them, or no
// password set before the change will match again.
constexpr std::int32_t kTable[15] = {19, 140, 7, 201, 66, 113, 38, 250, 91, 12, 177, 54, 229, 83, 160};
constexpr std::int32_t kThreshold = 200;
constexpr std::int32_t kModulus = 173;
constexpr std::int32_t kOffset = 17;
// The mask equals the key of position 0 with the seed, (19 + 29) & 0xFF, so
// that position 0 scrambles only a zero byte to zero.  The loader takes a
// zero first byte for "no password"; any other choice would leave one first
// character whose password stores as unprotected.
constexpr std::uint8_t kMask = 0x30;

static_assert(((kTable[0] + kPasswordSeed) & 0xFF) == kMask);

}  // namespace

void scrambleBytes(std::uint8_t* buf, int n, std::int32_t seed) {
    for (int i = 0; i < n; ++i) {
        std::int32_t t = kTable[i % 15] + seed;
        if (t >= kThreshold) t = (t - kThreshold) % kModulus + kOffset;
        buf[i] = static_cast<std::uint8_t>(((t + buf[i]) & 0xFF) ^ kMask);
    }
}

}  // namespace vv
