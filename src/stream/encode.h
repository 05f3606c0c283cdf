// Writing the pieces of a stream: header, user type block, record blocks,
// end block.  Each returns false once the stream has failed (reported by
// the append).
#pragma once

#include <cstdint>

#include "stream/format.h"
#include "stream/stream_state.h"

namespace vv {

struct UserType;

bool writeStreamHeader(StreamState& st, const StreamLayout& layout);
// Nothing at all when there are no user types.
bool writeUserTypeBlock(StreamState& st, const UserType* types, std::int32_t count);
// Block 12 with the record's own length, then block 13 when an attachment
// is given.
bool writeRecordBlocks(StreamState& st, const std::uint8_t* record, const std::uint8_t* attachment,
                       std::int32_t attachmentLength);
bool writeEndBlock(StreamState& st);

}  // namespace vv
