// The system's default narrow encoding on POSIX is UTF-8, whatever the
// process locale says: paths and texts convert the same way in every
// program that loads the engine.  The conversion itself is the engine's own
// UTF-8 codec, the one character sets use.
//
// A file name on POSIX is bytes, and not every name is UTF-8.  So that a
// narrow path names the same file after its trip through wide text, a byte
// that does not decode is carried as the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF) and turned back into that byte on the way out.  No
// well-formed UTF-8 decodes to a surrogate, so nothing else maps there and
// the round trip is exact for any bytes.
#include "platform/platform.h"

#include <cstring>
#include <cwchar>

#include "record/charset.h"

namespace vv::plat {
namespace {

constexpr std::uint32_t kEscapeBase = 0xDC00;

bool isEscape(wchar_t c) {
    auto u = static_cast<std::uint32_t>(c);
    return u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF;
}

// The bytes a UTF-8 character with this lead byte takes; 0 when the byte
// cannot lead one.
std::size_t leadLength(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// The one wide character of the well-formed UTF-8 character at s[0..n), or
// an escape of s[0] when none starts there; `used` is the bytes taken.
wchar_t decodeOne(const char* s, std::size_t n, std::size_t& used) {
    auto lead = static_cast<unsigned char>(s[0]);
    std::size_t len = leadLength(lead);
    if (len > 0 && len <= n) {
        wchar_t w[4];
        // The codec gives one character for a well-formed sequence, and a
        // U+FFFD first for an ill-formed one, which a real U+FFFD ("EF BF
        // BD") is told apart from by its bytes.
        if (narrowToWide(kCodePageUtf8, s, len, w, 4) == 1 &&
            (w[0] != 0xFFFD || std::memcmp(s, "\xEF\xBF\xBD", 3) == 0)) {
            used = len;
            return w[0];
        }
    }
    used = 1;
    return static_cast<wchar_t>(kEscapeBase + lead);
}

}  // namespace

std::size_t ansiToWide(const char* src, wchar_t* out, std::size_t cap) {
    if (out && cap == 0) return 0;
    std::size_t len = src ? std::strlen(src) : 0;
    std::size_t in = 0, n = 0;
    while (in < len) {
        std::size_t used;
        wchar_t c = decodeOne(src + in, len - in, used);
        if (out) {
            if (n + 1 >= cap) break;
            out[n] = c;
        }
        ++n;
        in += used;
    }
    if (out) out[n] = 0;
    return n;
}

std::size_t wideToAnsi(const wchar_t* src, char* out, std::size_t cap) {
    if (out && cap == 0) return 0;
    std::size_t len = src ? std::wcslen(src) : 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < len; ++i) {
        char bytes[4];
        std::size_t k = 1;
        if (isEscape(src[i])) {
            bytes[0] = static_cast<char>(static_cast<std::uint32_t>(src[i]) - kEscapeBase);
        } else {
            k = wideToNarrow(kCodePageUtf8, src + i, 1, bytes, sizeof bytes);
        }
        if (out) {
            if (n + k >= cap) break;  // never split a character
            std::memcpy(out + n, bytes, k);
        }
        n += k;
    }
    if (out) out[n] = 0;
    return n;
}

}  // namespace vv::plat
