// The page cache and file I/O of one data file.
//
// All operations take the FileControl.  Each returns `lastError` unchanged
// when it is already nonzero, and every I/O failure sets it to -1, so that
// a run of page operations can be checked once at its end.
//
// Slots: 0 holds the root; 1 .. firstDataSlot-1 are the index group;
// firstDataSlot .. slotCount-1 the data group (data, overflow, free pages).
// "keep" names a slot that must not be chosen as a victim (-1: none).
#pragma once

#include <cstdint>

#include "storage/file_control.h"

namespace vv {

// Opens the OS file in fc->openMode with 10 attempts: 0, or -16.  An
// in-memory file: 0 at once.
std::int16_t openDataFile(FileControl* fc);
// Creates the OS file (or the in-memory pages): 0 or the error.
std::int16_t createDataFile(FileControl* fc);

std::int16_t writeBackSlot(FileControl* fc, int slot);
std::int16_t readPageIntoSlot(FileControl* fc, std::int16_t page, int slot);

// The slot holding the page, reading it into a victim of its group when it
// is not cached; negative on error.
int fetchIndexPage(FileControl* fc, std::int16_t page, int keep);
int fetchDataPage(FileControl* fc, std::int16_t page, int keep);
// A victim of the group, written back and free for a new page.
int takeIndexSlot(FileControl* fc, int keep);
int takeDataSlot(FileControl* fc, int keep);

// A new page number (from the free list or the end of the file), or -1/-2.
std::int32_t allocatePage(FileControl* fc);
std::int16_t freePageInSlot(FileControl* fc, int slot);
std::int16_t freeChain(FileControl* fc, std::int32_t firstPage, int keep);

// Writes back every dirty slot, then the header fields and the user type
// table when they changed.  0, -10 not open, -17 read only, or lastError.
std::int16_t flushFile(FileControl* fc);

// (Re)allocates the slot buffers for fc->pageSize; false when out of memory.
bool allocateSlotBuffers(FileControl* fc);

}  // namespace vv
