// The system's default narrow encoding on POSIX is UTF-8, whatever the
// process locale says: paths and texts convert the same way in every
// program that loads the engine.  The conversion itself is the engine's own
// UTF-8 codec, the one character sets use.
#include "platform/platform.h"

#include <cstring>
#include <cwchar>

#include "record/charset.h"

namespace vv::plat {

std::size_t ansiToWide(const char* src, wchar_t* out, std::size_t cap) {
    std::size_t len = src ? std::strlen(src) : 0;
    if (!out) return narrowToWide(kCodePageUtf8, src, len, nullptr, 0);
    if (cap == 0) return 0;
    std::size_t n = narrowToWide(kCodePageUtf8, src, len, out, cap - 1);
    out[n] = 0;
    return n;
}

std::size_t wideToAnsi(const wchar_t* src, char* out, std::size_t cap) {
    std::size_t len = src ? std::wcslen(src) : 0;
    if (!out) return wideToNarrow(kCodePageUtf8, src, len, nullptr, 0);
    if (cap == 0) return 0;
    std::size_t n = wideToNarrow(kCodePageUtf8, src, len, out, cap - 1);
    out[n] = 0;
    return n;
}

}  // namespace vv::plat
