// Setting and clearing the conditions of a file.
//
// Everything a condition needs at evaluation time is decided here, once:
// the comparison type, the element size, the coordinate of a point, the
// operator code, and a value that is already cut, terminated and, for
// "contains", upper-cased.  passesFilters (filter_eval.cpp) only compares.
#include "query/filter.h"

#include <cstdio>
#include <cstring>

#include "engine/errors.h"
#include "engine/state.h"
#include "storage/file_control.h"
#include "vadevudez.h"

namespace vv {

std::uint8_t toUpperLatin(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
    switch (c) {
    case 228: return 196;  // a umlaut
    case 246: return 214;  // o umlaut
    case 229: return 197;  // a ring
    default: return c;
    }
}

int trimmedLength(const std::uint8_t* text, int n) {
    int len = 0;
    while (len < n && text[len] != 0) ++len;
    while (len > 0 && text[len - 1] <= 32) --len;
    return len;
}

namespace {

// The code of an operator text that is upper-cased and free of blanks.
int matchOperator(const char* text) {
    static const char* const kTexts[] = {">=", "<=", "<>", ">", "<", "=", "!"};
    for (int i = 0; i < 7; ++i)
        if (std::strstr(text, kTexts[i])) return i + 1;
    return -1;
}

std::int16_t syntaxError() { return reportError(ZN_E_FILTER_SYNTAX, nullptr); }

}  // namespace

}  // namespace vv

using namespace vv;

extern "C" {

int16_t znsetfilter(int16_t fileHandle, int16_t attId, const char* op, const void* value,
                    zn_long length) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    // Attribute ids are positive, lengths 0 or more: anything else is a
    // malformed condition, refused before the list changes.
    if (attId < 0 || length < 0) return syntaxError();
    if (fc->filters.count >= kMaxFilters) return ZN_E_TOO_MANY_FILTERS;
    if (!value) length = 0;

    auto bytes = static_cast<zn_ulong>(sizeof(FilterItem) * (fc->filters.count + 1u));
    void* grown = zn_realloc_mem(fc->filters.items, bytes, 0);
    if (!grown) return reportError(ZN_E_NO_MEMORY, nullptr);
    fc->filters.items = static_cast<FilterItem*>(grown);
    FilterItem& f = fc->filters.items[fc->filters.count];
    std::memset(&f, 0, sizeof f);

    f.attId = attId;
    if (attId == 0) {
        const bool numeric = fc->keyType == ZN_KEYTYPE_NUMERIC;
        f.valueType = numeric ? ZN_DT_LONG : ZN_DT_STRING;
        f.itemSize = numeric ? 4 : fc->objIdLength;
    } else {
        f.valueType = ddz_getdatatype(attId);
        f.itemSize = ddz_datatypesize(fc->dictHandle, f.valueType);
        if (f.valueType > 999) {
            if (f.itemSize > 250) {
                char text[64];
                std::snprintf(text, sizeof text, "Too long attribute for filter!\r\nAttID=%hd",
                              static_cast<short>(attId));
                reportWarning(kWarnFilterTooLong, text);
            }
            f.valueType = kCompareUserText;
        }
    }
    const bool textType = f.valueType == ZN_DT_STRING || f.valueType == kCompareUserText;

    if (!op) {
        f.op = kOpAlways;
        ++fc->filters.count;
        return 0;
    }
    char ops[32];
    int n = 0;
    for (int i = 0; i < 31 && op[i]; ++i) {
        const auto c = toUpperLatin(static_cast<std::uint8_t>(op[i]));
        if (c != ' ') ops[n++] = static_cast<char>(c);
    }
    ops[n] = 0;

    int code;
    if (n == 0) {
        code = length != 0 && textType ? kOpContains : kOpAlways;
    } else {
        const char* rest = ops;
        if (*rest == 'X' || *rest == 'Y' || *rest == 'Z') {
            if (f.valueType != ZN_DT_POINT) return syntaxError();
            f.coordOffset = static_cast<std::int16_t>((*rest - 'X') * 4);
            ++rest;
        }
        code = *rest ? matchOperator(rest) : kOpAlways;
        if (code < 0) return syntaxError();
    }
    f.op = static_cast<std::uint8_t>(code);
    if (f.valueType == ZN_DT_POINT) f.valueType = ZN_DT_FLOAT;

    if (length > kFilterValueMax) length = kFilterValueMax;
    if (length > 0 && code != kOpAlways && code != kOpAbsent) {
        std::memcpy(f.value, value, static_cast<std::size_t>(length));
        if (textType) {
            const int len = trimmedLength(f.value, static_cast<int>(length));
            f.value[len] = 0;
            if (code == kOpContains)
                for (int i = 0; i < len; ++i) f.value[i] = toUpperLatin(f.value[i]);
        }
    }
    ++fc->filters.count;
    return 0;
}

int16_t znresetfilter(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    zn_free_mem(fc->filters.items);
    fc->filters.items = nullptr;
    fc->filters.count = 0;
    return 0;
}

}  // extern "C"
