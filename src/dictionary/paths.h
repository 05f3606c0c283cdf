// Narrow paths handed to the dictionary's narrow entry points.
#pragma once

#include "engine/errors.h"
#include "platform/platform.h"

namespace vv {

// Widens a narrow path into kWideBuf characters.  False when it does not
// fit: a cut path names another file, which must be neither read nor
// written in place of the one asked for.
inline bool widenPath(const char* path, wchar_t out[kWideBuf]) {
    if (plat::ansiToWide(path, nullptr, 0) >= static_cast<std::size_t>(kWideBuf)) return false;
    widenAnsi(path, out);
    return true;
}

}  // namespace vv
