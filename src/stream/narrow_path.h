// The narrow entry points of the stream functions take their path in the
// system's ANSI code page and hand it on widened.
#pragma once

#include "dictionary/paths.h"

namespace vv {

// Calls `call` with the widened path, or with null when there is no path
// or it is too long to be widened whole: a path cut short names another
// file, which must be neither read nor replaced in place of the one asked
// for.
template <typename Call>
auto withWidePath(const char* path, Call call) {
    wchar_t wide[kWideBuf];
    if (!path || !widenPath(path, wide)) return call(nullptr);
    return call(wide);
}

}  // namespace vv
