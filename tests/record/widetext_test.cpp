// Text attributes as wide text in every character set.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "dictionary/dictionary.h"
#include "record/attr_testing.h"

using vvtest::Bytes;

namespace {

class WideText : public vvtest::AttrTest {
protected:
    // Gives attribute 1501 the character set 8 (Cyrillic) in the dictionary.
    void SetUp() override {
        AttrTest::SetUp();
        vv::Dictionary* d = vv::lookupDictionary(dict);
        d->charsets = static_cast<vv::CharsetEntry*>(zn_alloc_mem(sizeof(vv::CharsetEntry), 0));
        d->charsets[0] = vv::CharsetEntry{1501, 8, {0, 0, 0}};
        d->charsetCount = 1;
    }
    // The stored item of a text attribute: id, count, bytes.
    static Bytes textItem(std::int16_t id, const Bytes& text) {
        Bytes b = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                   static_cast<std::uint8_t>(text.size()), 0};
        for (std::uint8_t x : text) b.push_back(x);
        return b;
    }
    std::wstring copyBack(std::size_t r, std::int16_t id, zn_long charset) {
        wchar_t* w = zncopywsz(handle, rec(r), id, nullptr, 0, charset);
        if (!w) return L"<null>";
        std::wstring s(w);
        zn_free_mem(w);
        return s;
    }
};

TEST_F(WideText, RoundTripsInEveryCharacterSet) {
    struct Case {
        zn_long charset;
        std::int16_t id;
        const wchar_t* text;
        Bytes stored;
    } cases[] = {
        {0, 1500, L"\u00E9\u20AC", {0xE9, 0x80}},
        {1, 1500, L"\u00E9", {0xC3, 0xA9}},
        {1, 1500, L"a\U0001F600", {'a', 0xF0, 0x9F, 0x98, 0x80}},  // a surrogate pair on Windows
        {2, 1500, L"\u03A9\u03B1", {0xD9, 0xE1}},
        {3, 1500, L"\u011F\u0130", {0xF0, 0xDD}},
        {4, 1500, L"\u05D0", {0xE0}},
        {5, 1500, L"\u0627", {0xC7}},
        {6, 1500, L"\u0161\u0105", {0xF0, 0xE0}},
        {7, 1500, L"\u0161\u0159", {0x9A, 0xF8}},
        {8, 1500, L"\u0416\u044F", {0xC6, 0xFF}},
        // 9 and above: the system's default, UTF-8 on POSIX.
        {9, 1500, L"\u00E9", {0xC3, 0xA9}},
        {1000, 1500, L"\u00E9", {0xC3, 0xA9}},
        // Negative: the attribute's own, 1252 when the dictionary lists none.
        {-1, 1500, L"\u00E9", {0xE9}},
        {-1, 1501, L"\u0416", {0xC6}},
    };
    for (const auto& c : cases) {
        std::size_t r = add(pers());
        ASSERT_EQ(zninsertwsz(handle, &owned[r], c.id, c.text, c.charset), 0) << c.charset;
        EXPECT_EQ(bytesOf(rec(r)), pers(textItem(c.id, c.stored))) << c.charset;
        EXPECT_EQ(copyBack(r, c.id, c.charset), c.text) << c.charset;
    }
}

TEST_F(WideText, WhatDoesNotConvertIsReplaced) {
    std::size_t r = add(pers());
    // A character without a byte in 1252 is stored as '?'.
    ASSERT_EQ(zninsertwsz(handle, &owned[r], 1500, L"a\u4E2Db", 0), 0);
    EXPECT_EQ(bytesOf(rec(r)), pers(textItem(1500, {'a', '?', 'b'})));
    // A byte without a character reads as U+FFFD, and so does bad UTF-8.
    std::size_t s = add(pers(textItem(1500, {'a', 0x81, 'b'})));
    EXPECT_EQ(copyBack(s, 1500, 0), L"a\uFFFDb");
    EXPECT_EQ(copyBack(s, 1500, 1), L"a\uFFFDb");
}

TEST_F(WideText, BufferSizesCountWholeWideCharacters) {
    std::size_t r = add(pers(textItem(1500, {'a', 'b', 'c'})));
    // Room for two wide characters: 'a' and the terminator.
    wchar_t buf[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(zncopywsz(handle, rec(r), 1500, buf, 2 * sizeof(wchar_t), 0), buf);
    EXPECT_EQ(buf[0], L'a');
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], L'x');
    // The whole text fits four.
    EXPECT_EQ(zncopywsz(handle, rec(r), 1500, buf, sizeof buf, 0), buf);
    EXPECT_EQ(std::wstring(buf), L"abc");

    // Below one wide character (or negative) the buffer is not used: a new
    // block holds the whole text.
    for (zn_long size : {zn_long{0}, zn_long{1}, static_cast<zn_long>(sizeof(wchar_t) - 1), zn_long{-8}}) {
        buf[0] = L'x';
        wchar_t* got = zncopywsz(handle, rec(r), 1500, buf, size, 0);
        ASSERT_NE(got, nullptr);
        EXPECT_NE(got, buf);
        EXPECT_EQ(std::wstring(got), L"abc");
        EXPECT_EQ(buf[0], L'x') << size;
        zn_free_mem(got);
    }

    // A supplementary character is never split: on Windows a pair that does
    // not fit is left out whole.
    std::size_t e = add(pers(textItem(1500, {0xF0, 0x9F, 0x98, 0x80})));
    constexpr std::size_t unitsOfEmoji = sizeof(wchar_t) == 2 ? 2 : 1;
    wchar_t two[2] = {L'x', L'x'};
    EXPECT_EQ(zncopywsz(handle, rec(e), 1500, two, sizeof two, 1), two);
    EXPECT_EQ(std::wstring(two), unitsOfEmoji == 1 ? std::wstring(L"\U0001F600") : std::wstring());
}

TEST_F(WideText, EmptyTextRemovesTheAttribute) {
    std::size_t r = add(pers(textItem(1500, {'a'})));
    EXPECT_EQ(zninsertwsz(handle, &owned[r], 1500, L"", 1), 1);
    EXPECT_EQ(bytesOf(rec(r)), pers());
    EXPECT_EQ(zninsertwsz(handle, &owned[r], 1500, L"", 1), 0);
}

TEST_F(WideText, OnlyTextAttributes) {
    const std::int32_t v = 3;
    std::size_t r = add(pers());
    ASSERT_EQ(insert(r, 1200, &v, 1), 0);
    const Bytes before = bytesOf(rec(r));
    wchar_t buf[4] = {L'x'};
    EXPECT_EQ(zncopywsz(handle, rec(r), 1200, buf, sizeof buf, 0), nullptr);
    EXPECT_EQ(buf[0], 0);
    EXPECT_TRUE(shown(L"Operation allowed only for stringV\r\nzncopywsz()"));
    EXPECT_EQ(zninsertwsz(handle, &owned[r], 1200, L"x", 0), ZN_E_NOT_STRINGV);
    EXPECT_TRUE(shown(L"Operation allowed only for stringV\r\nzninsertwsz()"));
    EXPECT_EQ(bytesOf(rec(r)), before);
}

TEST_F(WideText, RefusedArguments) {
    std::size_t r = add(pers(textItem(1500, {'a'})));
    const Bytes before = bytesOf(rec(r));
    void* none = nullptr;
    EXPECT_EQ(zninsertwsz(handle, &none, 1500, L"x", 0), ZN_E_RECORD_NOT_INIT);
    EXPECT_EQ(zninsertwsz(handle, nullptr, 1500, L"x", 0), ZN_E_RECORD_NOT_INIT);
    EXPECT_EQ(zninsertwsz(handle, &owned[r], 1500, nullptr, 0), ZN_E_NULL_ATTRIBUTE);
    EXPECT_EQ(zninsertwsz(handle, &owned[r], -1500, L"x", 0), ZN_E_TYPE_CONFLICT);
    EXPECT_EQ(zninsertwsz(static_cast<std::int16_t>(handle + 3), &owned[r], 1500, L"x", 0),
              ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(zncopywsz(static_cast<std::int16_t>(handle + 3), rec(r), 1500, nullptr, 0, 0), nullptr);
    EXPECT_EQ(zncopywsz(handle, nullptr, 1500, nullptr, 0, 0), nullptr);
    EXPECT_EQ(zncopywsz(handle, rec(r), -1500, nullptr, 0, 0), nullptr);
    EXPECT_EQ(zncopywsz(handle, rec(r), 1501, nullptr, 0, 0), nullptr) << "absent";
    EXPECT_EQ(bytesOf(rec(r)), before);

    // A wide text whose stored form could never fit a record.
    const std::wstring huge(11000, L'\u20AC');  // 3 bytes each in UTF-8
    EXPECT_EQ(zninsertwsz(handle, &owned[r], 1500, huge.c_str(), 1), ZN_E_RECSIZE);
    EXPECT_EQ(fc->lastError, ZN_E_RECSIZE);
    EXPECT_EQ(bytesOf(rec(r)), before);
}

}  // namespace
