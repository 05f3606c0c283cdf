#include "record/charset.h"

#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace vv {
namespace {

// One literal as both UTF-16 and wchar_t text; the compiler does the
// encoding, so expectations never come from the code under test.
#define BOTH(text) u##text, L##text

std::u16string toUtf16(int cp, std::string_view bytes) {
    std::u16string out(narrowToUtf16(cp, bytes.data(), bytes.size(), nullptr, 0), u'\0');
    out.resize(narrowToUtf16(cp, bytes.data(), bytes.size(), out.data(), out.size()));
    return out;
}

std::wstring toWide(int cp, std::string_view bytes) {
    std::wstring out(narrowToWide(cp, bytes.data(), bytes.size(), nullptr, 0), L'\0');
    out.resize(narrowToWide(cp, bytes.data(), bytes.size(), out.data(), out.size()));
    return out;
}

std::string fromUtf16(int cp, std::u16string_view text) {
    std::string out(utf16ToNarrow(cp, text.data(), text.size(), nullptr, 0), '\0');
    out.resize(utf16ToNarrow(cp, text.data(), text.size(), out.data(), out.size()));
    return out;
}

std::string fromWide(int cp, std::wstring_view text) {
    std::string out(wideToNarrow(cp, text.data(), text.size(), nullptr, 0), '\0');
    out.resize(wideToNarrow(cp, text.data(), text.size(), out.data(), out.size()));
    return out;
}

TEST(Charset, IdsSelectCodePages) {
    const struct { int id; int codePage; } cases[] = {
        {0, 1252}, {1, 65001}, {2, 1253}, {3, 1254}, {4, 1255},
        {5, 1256}, {6, 1257}, {7, 1250}, {8, 1251},
        {9, kCodePageSystemDefault}, {100, kCodePageSystemDefault},
        {-1, kCodePageSystemDefault}, {INT_MIN, kCodePageSystemDefault},
    };
    for (const auto& c : cases) EXPECT_EQ(codePageForCharset(c.id), c.codePage) << c.id;
    for (int id = -1; id <= 9; ++id) EXPECT_TRUE(isSupportedCodePage(codePageForCharset(id)));
}

// The system default stands for UTF-8; code pages we do not carry convert
// nothing and touch nothing.
TEST(Charset, DefaultIsUtf8AndUnknownCodePagesConvertNothing) {
    EXPECT_EQ(toWide(kCodePageSystemDefault, "\xC3\xA9"), L"\u00E9");
    EXPECT_EQ(fromWide(kCodePageSystemDefault, L"\u00E9"), "\xC3\xA9");

    for (int cp : {437, 1249, 1258, 28591, -1}) {
        EXPECT_FALSE(isSupportedCodePage(cp)) << cp;
        wchar_t w[4] = {L'x', L'x', L'x', L'x'};
        char n[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(narrowToWide(cp, "abc", 3, w, 4), 0u) << cp;
        EXPECT_EQ(wideToNarrow(cp, L"abc", 3, n, 4), 0u) << cp;
        EXPECT_EQ(w[0], L'x');
        EXPECT_EQ(n[0], 'x');
    }
}

// Known bytes of each table, written out from the code pages' mapping files.
TEST(Charset, SingleByteTables) {
    const struct { int cp; unsigned char byte; char32_t point; } cases[] = {
        {1250, 0x8A, 0x0160}, {1250, 0xB9, 0x0105},  // Š ą
        {1251, 0xC0, 0x0410}, {1251, 0xA8, 0x0401},  // А Ё
        {1252, 0x80, 0x20AC}, {1252, 0x9F, 0x0178},  // € Ÿ
        {1252, 0xE9, 0x00E9}, {1252, 0x41, 0x0041},  // é A
        {1253, 0xC1, 0x0391},                        // Α
        {1254, 0xD0, 0x011E}, {1254, 0xDD, 0x0130},  // Ğ İ
        {1255, 0xE0, 0x05D0},                        // א
        {1256, 0xC7, 0x0627}, {1256, 0x81, 0x067E},  // ا پ
        {1257, 0xC0, 0x0104}, {1257, 0xFF, 0x02D9},  // Ą ˙
    };
    for (const auto& c : cases) {
        const char byte = static_cast<char>(c.byte);
        const std::u16string one(1, static_cast<char16_t>(c.point));
        EXPECT_EQ(toUtf16(c.cp, std::string_view(&byte, 1)), one) << c.cp << " " << int(c.byte);
        EXPECT_EQ(fromUtf16(c.cp, one), std::string(1, byte)) << c.cp << " " << int(c.byte);
    }
}

TEST(Charset, BytesWithoutCharacterReadAsReplacement) {
    const struct { int cp; unsigned char byte; } cases[] = {
        {1250, 0x81}, {1250, 0x98}, {1251, 0x98}, {1252, 0x81}, {1252, 0x8D},
        {1252, 0x8F}, {1252, 0x90}, {1252, 0x9D}, {1253, 0xAA}, {1253, 0xFF},
        {1254, 0x8E}, {1255, 0xD9}, {1255, 0xFF}, {1257, 0xA1},
    };
    for (const auto& c : cases) {
        const char bytes[] = {'a', static_cast<char>(c.byte), 'b'};
        EXPECT_EQ(toUtf16(c.cp, std::string_view(bytes, 3)), u"a\uFFFDb") << c.cp << " " << int(c.byte);
    }
    // cp1256 is the one page with a character on every byte.
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        EXPECT_NE(toUtf16(1256, std::string_view(&byte, 1)), u"\uFFFD") << b;
    }
}

// Every byte that has a character comes back from it; catches a reverse
// table that is unsorted or out of step with the forward one.
TEST(Charset, EverySingleByteCharacterRoundTrips) {
    for (int cp = 1250; cp <= 1257; ++cp) {
        int mapped = 0;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const std::wstring w = toWide(cp, std::string_view(&byte, 1));
            ASSERT_EQ(w.size(), 1u);
            if (b < 0x80) {
                EXPECT_EQ(w[0], static_cast<wchar_t>(b)) << cp;
            }
            if (w[0] == L'\uFFFD') continue;
            ++mapped;
            EXPECT_EQ(fromWide(cp, w), std::string(1, byte)) << cp << " " << b;
        }
        EXPECT_EQ(static_cast<std::size_t>(mapped), detail::findCodePageTable(cp)->fromUnicodeCount);
    }
}

TEST(Charset, CharactersWithoutByteBecomeQuestionMark) {
    const struct { int cp; std::u16string_view text; std::string_view bytes; } cases[] = {
        {1252, u"x\u0100y", "x?y"},          // no best fit: Ā is not 'A'
        {1252, u"\u4E2D", "?"},
        {1252, u"\U0001F600", "?"},          // one '?' for the whole pair
        {1251, u"\u00E9", "?"},
        {1253, u"\u0410", "?"},
        {1252, u"\uFFFD", "?"},
        {1252, std::u16string_view(u"\xD800" "a", 2), "?a"},  // lone surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(fromUtf16(c.cp, c.text), c.bytes) << c.cp;
    EXPECT_EQ(fromWide(1252, L"\u20AC\u4E2D"), "\x80?");
}

// Valid and invalid UTF-8, through both wide forms.  Invalid input gives
// one U+FFFD per maximal subpart.
TEST(Charset, Utf8Decoding) {
    const struct { std::string_view bytes; std::u16string_view u16; std::wstring_view w; } cases[] = {
        {"\xC3\xA9", BOTH("\u00E9")},
        {"\xE2\x82\xAC", BOTH("\u20AC")},
        {"\xEF\xBF\xBF", BOTH("\uFFFF")},
        {"\xF0\x9F\x98\x80", BOTH("\U0001F600")},
        {"\xF4\x8F\xBF\xBF", BOTH("\U0010FFFF")},
        {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3), std::wstring_view(L"a\0b", 3)},
        {"\x80", BOTH("\uFFFD")},
        {"\xBF\x80", BOTH("\uFFFD\uFFFD")},
        {"\xC0\xAF", BOTH("\uFFFD\uFFFD")},                  // overlong '/'
        {"\xC1\xBF", BOTH("\uFFFD\uFFFD")},
        {"\xE0\x80\x80", BOTH("\uFFFD\uFFFD\uFFFD")},        // overlong
        {"\xED\xA0\x80", BOTH("\uFFFD\uFFFD\uFFFD")},        // surrogate D800
        {"\xF0\x80\x80\x80", BOTH("\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"\xF4\x90\x80\x80", BOTH("\uFFFD\uFFFD\uFFFD\uFFFD")},  // above U+10FFFF
        {"\xF5\x80", BOTH("\uFFFD\uFFFD")},
        {"\xFF", BOTH("\uFFFD")},
        {"\xC3", BOTH("\uFFFD")},                            // cut at the end
        {"\xE1\x80", BOTH("\uFFFD")},
        {"\xF0\x9F\x98", BOTH("\uFFFD")},
        {"\xF0\x9F\x98" "A", BOTH("\uFFFD" "A")},            // cut, next byte kept
        {"a\xC3" "b", BOTH("a\uFFFD" "b")},
        {"\xC3\xC3\xA9", BOTH("\uFFFD\u00E9")},
        // The example Unicode gives for maximal subparts.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         BOTH("a\uFFFD\uFFFD\uFFFD" "b\uFFFD" "c\uFFFD\uFFFD" "d")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUtf16(kCodePageUtf8, c.bytes), c.u16) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(toWide(kCodePageUtf8, c.bytes), c.w) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(Charset, Utf8Encoding) {
    const struct { std::u16string_view u16; std::wstring_view w; std::string_view bytes; } cases[] = {
        {BOTH("A"), "A"},
        {BOTH("\u00E9"), "\xC3\xA9"},
        {BOTH("\u07FF\u0800"), "\xDF\xBF\xE0\xA0\x80"},
        {BOTH("\u20AC"), "\xE2\x82\xAC"},
        {BOTH("\U0001F600"), "\xF0\x9F\x98\x80"},
        {BOTH("\U0010FFFF"), "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromUtf16(kCodePageUtf8, c.u16), c.bytes);
        EXPECT_EQ(fromWide(kCodePageUtf8, c.w), c.bytes);
    }
}

// Surrogates that do not form a pair each become U+FFFD (EF BF BD).
TEST(Charset, BrokenSurrogatesEncodeAsReplacement) {
    const struct { std::vector<char16_t> units; std::string_view bytes; } cases[] = {
        {{0xD800}, "\xEF\xBF\xBD"},
        {{0xDC00}, "\xEF\xBF\xBD"},
        {{0xD83D, u'A'}, "\xEF\xBF\xBD" "A"},
        {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // pair reversed
        {{0xDE00, 0xDE00}, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // two low halves
        {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromUtf16(kCodePageUtf8, {c.units.data(), c.units.size()}), c.bytes);
#if WCHAR_MAX <= 0xFFFF
        const std::wstring w(c.units.begin(), c.units.end());
        EXPECT_EQ(fromWide(kCodePageUtf8, w), c.bytes);
#endif
    }
#if WCHAR_MAX > 0xFFFF
    // UTF-32 wide text: surrogates never pair up, and values that are no
    // Unicode scalar value are replaced too.
    const wchar_t bad[] = {0xD83D, 0xDE00, 0x110000, static_cast<wchar_t>(-1)};
    EXPECT_EQ(fromWide(kCodePageUtf8, {bad, 4}),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(fromWide(1252, {bad, 4}), "????");
#endif
}

// A text in each character set's script survives the way out and back,
// one byte per character in the single-byte code pages.
TEST(Charset, ScriptsRoundTripThroughTheirCharsets) {
    const struct { int id; std::u16string_view u16; std::wstring_view w; } cases[] = {
        {0, BOTH("Caf\u00E9 \u20AC5")},
        {1, BOTH("\u65E5\u672C \U0001F600 \u00E9")},
        {2, BOTH("\u0395\u03BB\u03BB\u03AC\u03B4\u03B1")},
        {3, BOTH("\u0130stanbul \u011F\u015F")},
        {4, BOTH("\u05E9\u05DC\u05D5\u05DD")},
        {5, BOTH("\u0633\u0644\u0627\u0645")},
        {6, BOTH("\u0104\u017Euolas \u0117")},
        {7, BOTH("P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD")},
        {8, BOTH("\u041F\u0440\u0438\u0432\u0435\u0442")},
    };
    for (const auto& c : cases) {
        const int cp = codePageForCharset(c.id);
        const std::string bytes = fromUtf16(cp, c.u16);
        EXPECT_EQ(bytes.find('?'), std::string::npos) << c.id;
        if (cp != kCodePageUtf8) {
            EXPECT_EQ(bytes.size(), c.w.size()) << c.id;
        }
        EXPECT_EQ(fromWide(cp, c.w), bytes) << c.id;
        EXPECT_EQ(toUtf16(cp, bytes), c.u16) << c.id;
        EXPECT_EQ(toWide(cp, bytes), c.w) << c.id;
    }
    // é: two bytes in UTF-8, one in cp1252.
    EXPECT_EQ(fromWide(codePageForCharset(1), L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(fromWide(codePageForCharset(0), L"\u00E9"), "\xE9");
}

// For every cap up to the full length: nothing is written past the cap, and
// the output is the longest run of whole characters that fits.  `cuts` are
// the lengths at which a character ends.
template <class In, class Out, class Fn>
void checkCaps(Fn convert, const std::basic_string_view<In> src, std::vector<std::size_t> cuts) {
    const Out kGuard = static_cast<Out>(0x5A);
    const std::size_t full = convert(src.data(), src.size(), static_cast<Out*>(nullptr), 0);
    ASSERT_EQ(full, cuts.back());
    std::vector<Out> whole(full);
    ASSERT_EQ(convert(src.data(), src.size(), whole.data(), full), full);
    for (std::size_t cap = 0; cap <= full; ++cap) {
        std::vector<Out> buf(full + 4, kGuard);
        const std::size_t n = convert(src.data(), src.size(), buf.data(), cap);
        std::size_t expect = 0;
        for (std::size_t cut : cuts) if (cut <= cap) expect = cut;
        EXPECT_EQ(n, expect) << "cap " << cap;
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(buf[i], whole[i]) << "cap " << cap;
        for (std::size_t i = n; i < buf.size(); ++i) EXPECT_EQ(buf[i], kGuard) << "cap " << cap;
    }
}

TEST(Charset, CapsAreNeverExceededAndCharactersNeverSplit) {
    const auto utf8ToU16 = [](const char* s, std::size_t n, char16_t* d, std::size_t cap) {
        return narrowToUtf16(kCodePageUtf8, s, n, d, cap);
    };
    const auto utf8ToW = [](const char* s, std::size_t n, wchar_t* d, std::size_t cap) {
        return narrowToWide(kCodePageUtf8, s, n, d, cap);
    };
    const auto u16ToUtf8 = [](const char16_t* s, std::size_t n, char* d, std::size_t cap) {
        return utf16ToNarrow(kCodePageUtf8, s, n, d, cap);
    };
    const auto wToUtf8 = [](const wchar_t* s, std::size_t n, char* d, std::size_t cap) {
        return wideToNarrow(kCodePageUtf8, s, n, d, cap);
    };
    const auto cp1252ToW = [](const char* s, std::size_t n, wchar_t* d, std::size_t cap) {
        return narrowToWide(1252, s, n, d, cap);
    };
    const auto wToCp1252 = [](const wchar_t* s, std::size_t n, char* d, std::size_t cap) {
        return wideToNarrow(1252, s, n, d, cap);
    };
    // a é 😀 \xFF(invalid) z
    const std::string_view utf8 = "a\xC3\xA9\xF0\x9F\x98\x80\xFF" "z";
    checkCaps<char, char16_t>(utf8ToU16, utf8, {0, 1, 2, 4, 5, 6});
    const bool wide16 = WCHAR_MAX <= 0xFFFF;
    checkCaps<char, wchar_t>(utf8ToW, utf8, wide16 ? std::vector<std::size_t>{0, 1, 2, 4, 5, 6}
                                                   : std::vector<std::size_t>{0, 1, 2, 3, 4, 5});
    checkCaps<char16_t, char>(u16ToUtf8, std::u16string_view(u"a\u00E9\U0001F600z"), {0, 1, 3, 7, 8});
    checkCaps<wchar_t, char>(wToUtf8, std::wstring_view(L"a\u00E9\U0001F600z"), {0, 1, 3, 7, 8});
    checkCaps<char, wchar_t>(cp1252ToW, std::string_view("ab\x80" "c"), {0, 1, 2, 3, 4});
    checkCaps<wchar_t, char>(wToCp1252, std::wstring_view(L"a\u20AC\u4E2D"), {0, 1, 2, 3});
}

TEST(Charset, EmptyInputWritesNothing) {
    wchar_t w = L'x';
    char n = 'x';
    EXPECT_EQ(narrowToWide(kCodePageUtf8, nullptr, 0, &w, 1), 0u);
    EXPECT_EQ(wideToNarrow(1252, nullptr, 0, &n, 1), 0u);
    EXPECT_EQ(narrowToWide(1251, nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(w, L'x');
    EXPECT_EQ(n, 'x');
}

}  // namespace
}  // namespace vv
