// One stream being written or read: a stream file, or a memory block.
//
// Both forms move bytes in whole pieces and report their own failures, so
// the writer and the reader only check a flag.  A stream file goes through
// a small buffer of the state's own: a stream is many small pieces (block
// heads of 6 bytes, records of a few dozen), and one system call per piece
// would cost more than the pieces themselves.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vv {

inline constexpr std::int16_t kStreamMemory = 0;
inline constexpr std::int16_t kStreamFile = 1;

// Room for the stream file's name as it is shown with messages.
inline constexpr int kStreamNameChars = 260;

inline constexpr std::int32_t kStreamIoBuffer = 16 * 1024;

struct StreamState {
    std::int16_t kind;              // kStreamFile or kStreamMemory
    plat::FileHandle file;          // kStreamFile
    std::uint8_t* block;            // kStreamMemory, writing: the growing block (owned)
    const std::uint8_t* source;     // kStreamMemory, reading: the caller's block (read in place)
    std::int32_t length;            // kStreamMemory: bytes written, or bytes available
    std::int32_t position;          // kStreamMemory: bytes written, or bytes consumed
    wchar_t fileName[kStreamNameChars + 1];

    std::int32_t capacity;          // kStreamMemory, writing: bytes allocated for `block`
    bool failed;                    // a write failed; later writes fail at once

    // kStreamFile: bytes buffered for writing (ioFill), or buffered for
    // reading (ioPos .. ioFill) with `fileLeft` bytes not yet fetched.
    std::int32_t ioFill;
    std::int32_t ioPos;
    std::int64_t fileLeft;
    std::uint8_t io[kStreamIoBuffer];
};

// A stream file already open: for writing (the caller created it) or for
// reading (its size is taken now).  `name` may be null: messages then carry
// no file name.  The state must be zero-initialised.
void streamOnFile(StreamState& st, plat::FileHandle f, const wchar_t* name, bool reading);
// A new memory stream to write, or the caller's block to read.
void streamToMemory(StreamState& st);
void streamFromMemory(StreamState& st, const void* block, std::int32_t length);

// Writing.  Appends n bytes; false after a failure, which was reported
// (-1 "I/O error" for a file, -2 "Out of memory" for a block, whose block
// is then released).
bool streamAppend(StreamState& st, const void* bytes, std::int32_t n);
// Ends writing: a file's buffered bytes are written out; a block is cut
// to exactly `length` bytes.  False when that fails (reported).
bool streamFinishWrite(StreamState& st);
// Hands the written block to the caller (null when there is none).
std::uint8_t* streamTakeBlock(StreamState& st);
// Gives back a block still held (after a failure or without a take).
void streamDiscard(StreamState& st);

// Reading.  Bytes left to read, without fetching anything.
std::int64_t streamAvailable(const StreamState& st);
// Reads exactly n bytes: 0, or -1 after reporting -1 "I/O error" (file) or
// -32 "Streambuffer overflow" (memory) with the state's file name.
std::int16_t streamRead(StreamState& st, void* out, std::int32_t n);
// Reports what streamRead reports when the stream ends too early, and
// returns -1.  For checks that see a piece will not fit before asking.
std::int16_t streamShort(const StreamState& st);

}  // namespace vv
