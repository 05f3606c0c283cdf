// Attribute and class symbols: NUL-terminated names in 22-byte fields.
// Tables reached through ddz_getdbptr may have been changed by the
// application, so nothing here trusts a field to hold its terminator.
#pragma once

#include <cstddef>

namespace vv {

inline constexpr std::size_t kSymbolBytes = 22;

// Copies a symbol field into a 22-byte output, always terminated.
inline void copySymbol(char* out, const char* field) {
    std::size_t i = 0;
    for (; i < kSymbolBytes - 1 && field[i]; ++i) out[i] = field[i];
    out[i] = 0;
}

// Letter case is ignored for ASCII letters only, so that a symbol matches
// the same way whatever the process locale or code page.
inline char foldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether a symbol field holds the given text, ignoring case.
inline bool sameSymbol(const char* field, const char* text) {
    std::size_t i = 0;
    for (; i < kSymbolBytes && field[i]; ++i)
        if (foldCase(field[i]) != foldCase(text[i])) return false;  // also stops at text's end
    return text[i] == 0;
}

}  // namespace vv
