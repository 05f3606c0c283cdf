// The Unicode codecs under every text conversion: UTF-8 bytes, and wide
// text as UTF-16 or UTF-32 by the width of its unit.  One character at a
// time, replacing what is not well-formed with U+FFFD, never refusing.  The
// character sets (record/charset.h) build their conversions on these, and
// so does the POSIX backend's conversion of paths and texts; they touch
// nothing of the OS and live here, at the bottom, so that both can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

namespace vv::plat {

// U+FFFD, REPLACEMENT CHARACTER.
inline constexpr char32_t kReplacement = 0xFFFD;

inline bool isSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Reads one UTF-8 character from s[0..n), n >= 1, and sets `used` to the
// bytes it took.  An ill-formed sequence gives U+FFFD for its maximal
// subpart: the lead byte and every following byte that could still have
// continued a well-formed sequence, so the next byte that could not is read
// again as the start of a character.
inline char32_t readUtf8(const unsigned char* s, std::size_t n, std::size_t& used) {
    const unsigned char lead = s[0];
    used = 1;
    if (lead < 0x80) return lead;

    int more;
    char32_t c;
    // The range the first continuation byte must fall in; it is narrower
    // after E0, ED, F0 and F4 so that overlong forms, surrogates and values
    // above U+10FFFF are rejected at the byte where they go wrong.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        c = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        c = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return kReplacement;  // 80..C1 and F5..FF never start a character
    }
    for (; more > 0; --more) {
        if (used == n || s[used] < lo || s[used] > hi) return kReplacement;
        c = (c << 6) | (s[used] & 0x3F);
        ++used;
        lo = 0x80;
        hi = 0xBF;
    }
    return c;
}

// Writes c (a Unicode scalar value) as UTF-8 into out; returns its length.
inline std::size_t writeUtf8(char32_t c, unsigned char out[4]) {
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

// Wide unit types and how they carry text.  wchar_t follows its width.
template <class Unit> inline constexpr bool kIsUtf16 = sizeof(Unit) == 2;
template <> inline constexpr bool kIsUtf16<wchar_t> = WCHAR_MAX <= 0xFFFF;

// Reads one character from s[0..n), n >= 1, and sets `used` to the units it
// took.  A lone surrogate, and in UTF-32 any value that is no Unicode scalar
// value (a negative wchar_t included), gives U+FFFD.
template <class Unit>
char32_t readWide(const Unit* s, std::size_t n, std::size_t& used) {
    used = 1;
    if constexpr (kIsUtf16<Unit>) {
        const std::uint32_t u = static_cast<std::uint16_t>(s[0]);
        if (!isSurrogate(u)) return u;
        if (u <= 0xDBFF && n > 1) {
            const std::uint32_t low = static_cast<std::uint16_t>(s[1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                used = 2;
                return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return kReplacement;
    } else {
        const std::uint32_t u = static_cast<std::uint32_t>(s[0]);
        return (u > 0x10FFFF || isSurrogate(u)) ? kReplacement : u;
    }
}

// Writes c (a Unicode scalar value) into out; returns the units.
template <class Unit>
std::size_t writeWide(char32_t c, Unit out[2]) {
    if constexpr (kIsUtf16<Unit>) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out[0] = static_cast<Unit>(0xD800 + (c >> 10));
            out[1] = static_cast<Unit>(0xDC00 + (c & 0x3FF));
            return 2;
        }
    }
    out[0] = static_cast<Unit>(c);
    return 1;
}

}  // namespace vv::plat
