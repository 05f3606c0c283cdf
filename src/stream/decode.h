// Reading a stream's header and blocks.  Everything here treats the stream
// as outside input: a length is checked against what the stream can still
// hold before anything is allocated for it, and every damaged piece ends the
// reading with an error instead of being guessed at.
#pragma once

#include <cstdint>

#include "stream/format.h"
#include "stream/stream_state.h"

namespace vv {

// Checks the signature (-3 "File is not Vedaz compatible"), the version
// (-29 "Incompatible file format") and the layout (-33 "Erroneous
// fileheader"), each reported; -1 when the header cannot be read.  0 with
// the layout.
std::int16_t readStreamHeader(StreamState& st, StreamLayout* layout);

// What becomes of the blocks read.
struct StreamSink {
    void* context;
    // Each user data type of block 11; null: they are read and not checked.
    // A negative result ends the reading with it.
    std::int16_t (*userType)(void* context, std::int16_t typeId, std::int16_t size);
    // Each record with its attachment (null and 0 when the stream carries
    // none).  The bytes stay the reader's.  A nonzero result ends the
    // reading with it.
    std::int16_t (*record)(void* context, const std::uint8_t* record, const std::uint8_t* attachment,
                           std::int32_t attachmentLength);
};

// Reads the blocks after the header up to the end block and hands them to
// the sink.  `recordHead` is the shortest record the layout allows.
// 0 at the end block; -1 for a damaged or short stream (a short one was
// reported by the read); -2 when memory runs out (reported); or the sink's
// result.
//
// Damaged means: a block with a negative length, a block 12 shorter than a
// record head or longer than a record can be, or whose record says another
// length than its block, a block 11 that is not whole pairs, and any block
// other than 12, 13 after 12, and 9999 that has a payload.
std::int16_t readStreamBlocks(StreamState& st, std::int32_t recordHead, const StreamSink& sink);

}  // namespace vv
