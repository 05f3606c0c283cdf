// Storing a record under its key.
#pragma once

#include <cstdint>

#include "storage/file_control.h"

namespace vv {

// Inserts `record` or replaces the stored record with its key, and at the
// same time handles the record's attachment: `attachmentLength` above 0
// stores those bytes as the attachment (replacing a stored one), 0 keeps
// the stored attachment, below 0 removes it.  The record stays the
// caller's.  Acquires the file for update for the call when it is neither
// held open nor in memory (flushing and closing it at the end of a
// successful save, closing without a flush after a failure).  Returns 0 or
// an error code (also in fc->lastError).  Does not touch the cursor: the
// callers clear `cursor.valid`.
std::int16_t saveRecord(FileControl* fc, const std::uint8_t* record,
                        const std::uint8_t* attachment, std::int32_t attachmentLength);

// Ends a save (result `rc`) in a file that the caller opened for it:
// flushes after success, and also after a failure that leaves the cached
// tree whole (-9, -4, -14), since pages of an earlier split of the same
// save may already be on the disk.  Other failures are left unwritten, for
// the close to drop.  Returns rc, or the flush's error after a success.
std::int16_t writeOutSave(FileControl* fc, std::int16_t rc);

}  // namespace vv
