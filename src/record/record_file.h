// What the record layer needs of the file a record belongs to: the key
// layout (where the identifiers and the attributes lie), the dictionary
// that sizes attribute values, the slot a failure is recorded in, and the
// attribute walk's cursor.  Storage's FileControl is one (file_control.h);
// the record layer sees no more of it than this.
#pragma once

#include <cstdint>

#include "engine/status.h"
#include "record/key_layout.h"

namespace vv {

struct RecordFile : KeyLayout {
    std::int16_t dictHandle;  // the dictionary of the file's attributes
    // The code of the file's last failure, 0 after a call that succeeded;
    // set through engine/status.h, read by zngetlasterror.
    std::int16_t lastError;
    std::int16_t attCursor;   // offset of the item zncopynextatt walked to; <= 0 ends the walk
};

}  // namespace vv
