// Attribute conditions set on a data file.
#pragma once

#include <cstdint>

namespace vv {

struct FileControl;

// True when the record satisfies every condition set on the file (always
// true without conditions).  `record` is a whole record buffer.
bool passesFilters(FileControl* fc, const std::uint8_t* record);

}  // namespace vv
