// The key of a record: where it lies in a record buffer, and the most bytes
// it can have.  The tree compares and stores these bytes; finding, saving
// and the stream writer all take a record's key from here.
#pragma once

#include <cstdint>

#include "storage/file_control.h"
#include "vadevudez.h"

namespace vv {

inline constexpr int kMaxKeyLength = ZN_MAX_ID_LEN;

// The key bytes of a record buffer.
inline const std::uint8_t* recordKey(const FileControl* fc, const void* record) {
    return static_cast<const std::uint8_t*>(record) + fc->keyOffset;
}

}  // namespace vv
