// Conversions between stored text bytes and wide text.  See charset.h for
// what happens to text that does not convert cleanly.
//
// Each conversion is one loop: take one character (code point) from the
// input, put its units into the output if they all fit.  The readers and
// writers of the four encodings (single-byte table, UTF-8, UTF-16, UTF-32)
// are small functions, the Unicode ones in platform/unicode.h (the POSIX
// text conversion uses them too); the loops are templates over the wide
// unit type so that wchar_t, whatever its width, and char16_t share them.

#include "record/charset.h"

#include <algorithm>
#include <cwchar>

#include "platform/unicode.h"

namespace vv {

namespace {

using plat::readUtf8;
using plat::readWide;
using plat::writeUtf8;
using plat::writeWide;

constexpr char kUnmappable = '?';

// The byte of c in a single-byte code page, kUnmappable if it has none.
unsigned char byteOf(const detail::CodePageTable& t, char32_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);  // ASCII in all of them
    const detail::CodePointByte* end = t.fromUnicode + t.fromUnicodeCount;
    const detail::CodePointByte* it = std::lower_bound(
        t.fromUnicode, end, c,
        [](const detail::CodePointByte& e, char32_t v) { return e.codePoint < v; });
    return (it != end && it->codePoint == c) ? it->byte : kUnmappable;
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
