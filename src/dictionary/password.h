// Dictionary passwords.  Only the scrambled form is ever kept; the clear
// text lives in a caller's buffer for the length of one call.
#pragma once

#include <cstdint>

namespace vv {

// Whether `given` opens a dictionary whose stored password is `stored`.
// Its first 10 bytes are compared as given, not trimmed.  A stored password
// whose first byte is zero means "none" and accepts anything.
bool passwordAccepted(const std::uint8_t stored[10], const char* given);

}  // namespace vv
