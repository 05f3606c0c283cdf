// The structural check of a data file.
#pragma once

#include <string>

#include "storage/file_control.h"

namespace vv {

// Walks the whole data file behind `fc` and verifies every invariant of its
// format: page kinds and fills, entry forms, keys ascending across pages,
// root and index keys equal to the greatest key below them, the end record
// last, overflow chains whole and of their stored length, a free list
// without loops, every page reachable exactly once, the record count.
//
// Returns "" for a sound file, else a readable description of the first
// violation found, naming its page.  The file is read as the engine sees
// it: through the page cache and the FileControl's header while it is open
// or in memory, straight from the disk (header included) otherwise.
// Nothing is changed: no cache slot, no cursor, no error state; only a hot
// journal beside a closed file is rolled back first, as any opening would.
std::string checkDataFile(FileControl* fc);

}  // namespace vv
