// Narrow text on Windows is in the ANSI code page of the system (CP_ACP).
// A text that does not fit is cut between characters: never inside a
// surrogate pair, never inside a double-byte character.
#include "platform/platform.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>

namespace vv::plat {
namespace {

int clampLen(std::size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The result for an empty or unconvertible text.
template <typename Char>
std::size_t empty(Char* out) {
    if (out) out[0] = 0;
    return 0;
}

}  // namespace

std::size_t ansiToWide(const char* src, wchar_t* out, std::size_t cap) {
    if (out && cap == 0) return 0;
    if (!src || !*src) return empty(out);
    int srcLen = clampLen(std::strlen(src));
    int need = MultiByteToWideChar(CP_ACP, 0, src, srcLen, nullptr, 0);
    if (need <= 0) return empty(out);
    std::size_t n = static_cast<std::size_t>(need);
    if (!out) return n;
    if (n < cap) {
        MultiByteToWideChar(CP_ACP, 0, src, srcLen, out, need);
        out[n] = 0;
        return n;
    }
    // Too long: convert in full, then keep what fits.
    std::vector<wchar_t> all(n);
    MultiByteToWideChar(CP_ACP, 0, src, srcLen, all.data(), need);
    std::size_t keep = cap - 1;
    if (keep > 0 && isHighSurrogate(all[keep - 1])) --keep;
    std::memcpy(out, all.data(), keep * sizeof(wchar_t));
    out[keep] = 0;
    return keep;
}

std::size_t wideToAnsi(const wchar_t* src, char* out, std::size_t cap) {
    if (out && cap == 0) return 0;
    if (!src || !*src) return empty(out);
    int srcLen = clampLen(std::wcslen(src));
    int need = WideCharToMultiByte(CP_ACP, 0, src, srcLen, nullptr, 0, nullptr, nullptr);
    if (need <= 0) return empty(out);
    std::size_t n = static_cast<std::size_t>(need);
    if (!out) return n;
    if (n < cap) {
        WideCharToMultiByte(CP_ACP, 0, src, srcLen, out, need, nullptr, nullptr);
        out[n] = 0;
        return n;
    }
    // Too long: add one character (a surrogate pair counts as one) at a time
    // while its bytes fit.
    std::size_t done = 0;
    for (int i = 0; i < srcLen;) {
        int units = (isHighSurrogate(src[i]) && i + 1 < srcLen) ? 2 : 1;
        char bytes[16];
        int len = WideCharToMultiByte(CP_ACP, 0, src + i, units, bytes, sizeof bytes, nullptr, nullptr);
        if (len <= 0 || done + static_cast<std::size_t>(len) >= cap) break;
        std::memcpy(out + done, bytes, static_cast<std::size_t>(len));
        done += static_cast<std::size_t>(len);
        i += units;
    }
    out[done] = 0;
    return done;
}

}  // namespace vv::plat
