// Conversions between stored text bytes and wide text.  See charset.h for
// what happens to text that does not convert cleanly.
//
// Each conversion is one loop: take one character (code point) from the
// input, put its units into the output if they all fit.  The readers and
// writers of the four encodings (single-byte table, UTF-8, UTF-16, UTF-32)
// are small functions; the loops are templates over the wide unit type so
// that wchar_t, whatever its width, and char16_t share them.

#include "record/charset.h"

#include <algorithm>
#include <cwchar>

namespace vv {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kUnmappable = '?';

bool isSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// ---------------------------------------------------------------- narrow side

// Reads one UTF-8 character from s[0..n), n >= 1, and sets `used` to the
// bytes it took.  An ill-formed sequence gives U+FFFD for its maximal
// subpart: the lead byte and every following byte that could still have
// continued a well-formed sequence, so the next byte that could not is read
// again as the start of a character.
char32_t readUtf8(const unsigned char* s, std::size_t n, std::size_t& used) {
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
std::size_t writeUtf8(char32_t c, unsigned char out[4]) {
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

// The byte of c in a single-byte code page, kUnmappable if it has none.
unsigned char byteOf(const detail::CodePageTable& t, char32_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);  // ASCII in all of them
    const detail::CodePointByte* end = t.fromUnicode + t.fromUnicodeCount;
    const detail::CodePointByte* it = std::lower_bound(
        t.fromUnicode, end, c,
        [](const detail::CodePointByte& e, char32_t v) { return e.codePoint < v; });
    return (it != end && it->codePoint == c) ? it->byte : kUnmappable;
}

// ---------------------------------------------------------------- wide side

// Wide unit types and how they carry text.  wchar_t follows its width.
template <class Unit> constexpr bool kIsUtf16 = sizeof(Unit) == 2;
template <> constexpr bool kIsUtf16<wchar_t> = WCHAR_MAX <= 0xFFFF;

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

// ---------------------------------------------------------------- loops

int effectiveCodePage(int codePage) {
    return codePage == kCodePageSystemDefault ? kDefaultEncoding : codePage;
}

// Sets `table` to the code page's table, or to null for UTF-8; false when
// the code page is not one we know.
bool lookUp(int codePage, const detail::CodePageTable*& table) {
    codePage = effectiveCodePage(codePage);
    table = codePage == kCodePageUtf8 ? nullptr : detail::findCodePageTable(codePage);
    return codePage == kCodePageUtf8 || table != nullptr;
}

template <class Unit>
std::size_t toWide(int codePage, const char* src, std::size_t srcLen,
                   Unit* dst, std::size_t dstCap) {
    const detail::CodePageTable* table;
    if (!lookUp(codePage, table)) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    std::size_t in = 0, out = 0;
    while (in < srcLen) {
        char32_t c;
        std::size_t used = 1;
        if (table != nullptr) {
            c = table->toUnicode[s[in]];
        } else {
            c = readUtf8(s + in, srcLen - in, used);
        }
        Unit units[2];
        const std::size_t n = writeWide(c, units);
        if (dst != nullptr) {
            if (dstCap - out < n) break;
            std::copy(units, units + n, dst + out);
        }
        out += n;
        in += used;
    }
    return out;
}

template <class Unit>
std::size_t fromWide(int codePage, const Unit* src, std::size_t srcLen,
                     char* dst, std::size_t dstCap) {
    const detail::CodePageTable* table;
    if (!lookUp(codePage, table)) return 0;
    std::size_t in = 0, out = 0;
    while (in < srcLen) {
        std::size_t used;
        const char32_t c = readWide(src + in, srcLen - in, used);
        unsigned char bytes[4];
        std::size_t n = 1;
        if (table != nullptr) {
            bytes[0] = byteOf(*table, c);
        } else {
            n = writeUtf8(c, bytes);
        }
        if (dst != nullptr) {
            if (dstCap - out < n) break;
            std::copy(bytes, bytes + n, reinterpret_cast<unsigned char*>(dst) + out);
        }
        out += n;
        in += used;
    }
    return out;
}

}  // namespace

int codePageForCharset(int charsetId) {
    switch (charsetId) {
        case 0: return 1252;
        case 1: return kCodePageUtf8;
        case 2: return 1253;
        case 3: return 1254;
        case 4: return 1255;
        case 5: return 1256;
        case 6: return 1257;
        case 7: return 1250;
        case 8: return 1251;
        default: return kCodePageSystemDefault;
    }
}

bool isSupportedCodePage(int codePage) {
    const detail::CodePageTable* table;
    return lookUp(codePage, table);
}

std::size_t narrowToWide(int codePage, const char* src, std::size_t srcLen,
                         wchar_t* dst, std::size_t dstCap) {
    return toWide(codePage, src, srcLen, dst, dstCap);
}

std::size_t wideToNarrow(int codePage, const wchar_t* src, std::size_t srcLen,
                         char* dst, std::size_t dstCap) {
    return fromWide(codePage, src, srcLen, dst, dstCap);
}

std::size_t narrowToUtf16(int codePage, const char* src, std::size_t srcLen,
                          char16_t* dst, std::size_t dstCap) {
    return toWide(codePage, src, srcLen, dst, dstCap);
}

std::size_t utf16ToNarrow(int codePage, const char16_t* src, std::size_t srcLen,
                          char* dst, std::size_t dstCap) {
    return fromWide(codePage, src, srcLen, dst, dstCap);
}

namespace detail {

const CodePageTable* findCodePageTable(int codePage) {
    for (std::size_t i = 0; i < kCodePageTableCount; ++i) {
        if (kCodePageTables[i].codePage == codePage) return &kCodePageTables[i];
    }
    return nullptr;
}

}  // namespace detail
}  // namespace vv
