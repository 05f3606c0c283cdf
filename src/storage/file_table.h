// The file table's entries: a FileControl with its cache slots behind it
// (file_control.h) in one zero-filled block per open database.  The engine
// keeps the table of pointers (engine/state.h); making, freeing and
// reclaiming the entries is storage's.
#pragma once

#include <cstdint>

namespace vv {

struct FileControl;

// Allocates a zero-filled entry with room for `slotCount` cache slots: the
// handle (>= 0) or a reported error code.
std::int16_t allocFileEntry(std::int16_t slotCount, FileControl** out);

// Releases an entry, with its filter list and the dictionary it owns; bad
// or empty handles are ignored.  The plain form takes the engine lock; the
// Locked form expects the caller to hold it already (zncheckthreads
// releases inside its own scan).
void releaseFileEntry(std::int16_t handle);
void releaseFileEntryLocked(std::int16_t handle);

// The serial of the file entry at the handle (never 0), or 0 when there is
// none; reports nothing.  A handle is a slot, and a slot released behind a
// holder's back (zncheckthreads) may be handed out again: the serial tells
// the entry the holder got from a later one.  For the object interface,
// which keeps the serial of the file it opened.
std::uint32_t fileSerial(std::int16_t handle);

}  // namespace vv
