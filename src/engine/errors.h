// Error and warning reporting.  An error is shown in a notice (while
// warnings are on) and returned unchanged, so that callers can report and
// return in one step.  Warnings are shown only, with repeat suppression.
#pragma once

#include <cstdint>

namespace vv {

// The message of an error code, or "" outside -34..-1.
const char* errorMessage(std::int16_t code);

std::int16_t reportError(std::int16_t code, const wchar_t* name);
std::int16_t reportErrorA(std::int16_t code, const char* name);
void reportWarning(std::int16_t warningCode, const char* text);

// Warning numbers; they only select repeat suppression.
inline constexpr std::int16_t kWarnUnknownType = 101;
inline constexpr std::int16_t kWarnAttributeOverflow = 102;
inline constexpr std::int16_t kWarnMaxRecordLen = 103;
inline constexpr std::int16_t kWarnIoError = 104;
inline constexpr std::int16_t kWarnDictVersion = 105;
inline constexpr std::int16_t kWarnBinaryMode = 106;
inline constexpr std::int16_t kWarnFilterTooLong = 107;

// Paths and texts handed to narrow entry points are widened into a buffer
// of this many characters, terminator included.
inline constexpr int kWideBuf = 300;

// Widens byte by byte (each byte becomes the character of the same number),
// terminator included.  `out` must hold strlen(s) + 1 characters.
void widenLatin1(const char* s, wchar_t* out);
// Converts with the system's narrow encoding into kWideBuf characters.
void widenAnsi(const char* s, wchar_t* out);

}  // namespace vv
