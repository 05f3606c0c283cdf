// A position in the fixed-depth tree: the root entry, the index page and
// entry under it, the data page and entry under that.
#pragma once

#include <cstdint>

namespace vv {

// Where a key was found: the same five values the navigation cursor keeps.
struct TreePath {
    std::int16_t rootPos;
    std::int16_t indexSlot;
    std::int16_t indexPos;
    std::int16_t dataSlot;
    std::int16_t dataPos;
};

}  // namespace vv
