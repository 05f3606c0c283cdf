// The dictionary scrambler: the form in which a dictionary keeps its
// password, in memory and in the file header.
#pragma once

#include <cstdint>

namespace vv {

inline constexpr int kPasswordBytes = 10;

// The seed both the password setter and the loader's check pass.
inline constexpr std::int32_t kPasswordSeed = 29;

// Scrambles n bytes in place.  Each output byte depends only on its position
// and its input byte, so equal passwords give equal stored bytes.
void scrambleBytes(std::uint8_t* buf, int n, std::int32_t seed);

}  // namespace vv
