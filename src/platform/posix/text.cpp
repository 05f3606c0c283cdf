// The system's default narrow encoding on POSIX is UTF-8, whatever the
// process locale says: paths and texts convert the same way in every
// program that loads the engine.
#include "platform/platform.h"

#include <cwchar>

namespace vv::plat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s (NUL-terminated); advances s.  A malformed
// sequence yields U+FFFD and consumes one byte.
char32_t decodeUtf8(const unsigned char*& s) {
    unsigned c = *s++;
    if (c < 0x80) return c;
    int extra;
    char32_t cp;
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; min = 0x10000; }
    else return kReplacement;
    const unsigned char* p = s;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    s = p + extra;
    return cp;
}

// Appends one code point as wchar_t units; false when it does not fit.
bool putWide(char32_t cp, wchar_t* out, std::size_t cap, std::size_t& n) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            if (out && n + 2 >= cap) return false;
            if (out) {
                out[n] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[n + 1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            n += 2;
            return true;
        }
    }
    if (out && n + 1 >= cap) return false;
    if (out) out[n] = static_cast<wchar_t>(cp);
    n += 1;
    return true;
}

char32_t nextWide(const wchar_t*& s) {
    char32_t c = static_cast<char32_t>(*s++);
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0xD800 && c <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF) {
            char32_t lo = static_cast<char32_t>(*s++);
            return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        }
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    return c;
}

}  // namespace

std::size_t ansiToWide(const char* src, wchar_t* out, std::size_t cap) {
    if (out && cap == 0) return 0;
    std::size_t n = 0;
    if (src) {
        const auto* s = reinterpret_cast<const unsigned char*>(src);
        while (*s) {
            const unsigned char* before = s;
            if (!putWide(decodeUtf8(s), out, cap, n)) { s = before; break; }
        }
    }
    if (out) out[n] = 0;
    return n;
}

std::size_t wideToAnsi(const wchar_t* src, char* out, std::size_t cap) {
    if (out && cap == 0) return 0;
    std::size_t n = 0;
    if (src) {
        while (*src) {
            char32_t cp = nextWide(src);
            unsigned char b[4];
            std::size_t len;
            if (cp < 0x80) { b[0] = static_cast<unsigned char>(cp); len = 1; }
            else if (cp < 0x800) { b[0] = static_cast<unsigned char>(0xC0 | (cp >> 6)); b[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F)); len = 2; }
            else if (cp < 0x10000) { b[0] = static_cast<unsigned char>(0xE0 | (cp >> 12)); b[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)); b[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F)); len = 3; }
            else { b[0] = static_cast<unsigned char>(0xF0 | (cp >> 18)); b[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)); b[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)); b[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F)); len = 4; }
            if (out && n + len >= cap) break;  // never split a character
            for (std::size_t i = 0; out && i < len; ++i) out[n + i] = static_cast<char>(b[i]);
            n += len;
        }
    }
    if (out) out[n] = 0;
    return n;
}

}  // namespace vv::plat
