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
#include "vadevudez.h"

namespace vv {

// Opens the OS file in fc->openMode with 10 attempts: 0, or -16.  An
// in-memory file: 0 at once.  Inline: one frame fewer on the stack during
// the system calls of an opening (see platform/posix/files.cpp).
inline std::int16_t openDataFile(FileControl* fc) {
    if (fc->lastError) return fc->lastError;
    if (fc->memory.active) return 0;
    plat::FileHandle h = plat::openExisting(fc->fileName, fc->openMode == 1, 10, &fc->openedBytes,
                                            fc->plainFileSeen & kPlainDataFile, fc->openingHeld != 0);
    fc->plainFileSeen = h != plat::kInvalidFile ? fc->plainFileSeen | kPlainDataFile : 0;
    if (h == plat::kInvalidFile) {
        fc->lastError = ZN_E_BUSY;
        return ZN_E_BUSY;
    }
    fc->osHandle = h;
    return 0;
}
// Creates the OS file (or the in-memory pages): 0 or the error.
std::int16_t createDataFile(FileControl* fc);

std::int16_t writeBackSlot(FileControl* fc, int slot);
std::int16_t readPageIntoSlot(FileControl* fc, std::int16_t page, int slot);
// What readPageIntoSlot does after its read, for a page the caller read
// into the slot's buffer itself (the root, in the read of the header).
void keepPageReadIntoSlot(FileControl* fc, std::int16_t page, int slot);

// The slot holding the page, reading it into a victim of its group when it
// is not cached; negative on error.  A page read from the file must be of
// its kind (index: 1 with a fill that is a multiple of entrySize; data: 2)
// with a fill inside the data area, and must not be the root: otherwise
// -20.  A page already cached is returned even while lastError is set.
int fetchIndexPage(FileControl* fc, std::int16_t page, int keep);
int fetchDataPage(FileControl* fc, std::int16_t page, int keep);
// A victim of the group, written back and emptied (pageNo 0): the caller
// fills it with a new page and sets pageNo.
int takeIndexSlot(FileControl* fc, int keep);
int takeDataSlot(FileControl* fc, int keep);

// A new page number (from the free list or the end of the file), or -1/-2;
// -9 "File is logically full" when the file already has 32767 pages; -20
// when the free list is damaged (its head is no free page, or a page that is
// still cached, or links to itself).  No cache slot holds the page returned.
std::int32_t allocatePage(FileControl* fc);
std::int16_t freePageInSlot(FileControl* fc, int slot);
// Frees the overflow chain from firstPage.  The chain ends at -1 or at any
// number outside the file; a chain page that is no overflow page, or a page
// met twice, ends it with -20.
std::int16_t freeChain(FileControl* fc, std::int32_t firstPage, int keep);

// A set of page numbers, to notice a walk that comes back to a page.
struct PageSet {
    std::uint8_t bits[4096];  // one bit for each possible page (0..32767)
    void clear();
    // True when the page was already in the set.
    bool testAndAdd(std::int32_t page);
};
// freeChain that also stops with -20 at the pages of `seen` (for example
// the chain just written over the old one), adding the freed pages to it.
std::int16_t freeChainAvoiding(FileControl* fc, std::int32_t firstPage, int keep, PageSet* seen);

// Empties a slot (pageNo 0, not dirty): it has its own buffer again, whose
// bytes are left as they are.
inline void emptySlot(CacheSlot& s) {
    ++s.changes;
    s.pageNo = 0;
    s.pageWrites = nullptr;
    s.dirty = 0;
    if (s.buffer != s.own) showInSlot(s, s.own);
}

// Whether a cache slot holds page `page` (a page is held by one at most).
inline bool heldByASlot(FileControl* fc, std::int32_t page) {
    CacheSlot* slots = slotsOf(fc);
    for (int t = 0; t < fc->slotCount; ++t)
        if (slots[t].pageNo == page) return true;
    return false;
}

// Writes back every dirty slot, then the header fields and the user type
// table when they changed, and commits (commitFile).  0, -10 not open, -17
// read only, or lastError.
std::int16_t flushFile(FileControl* fc);
// The commit point of what the store holds (storage/page_store.h).  On
// failure the file is rolled back and its header and root are read again
// (or, when the rollback failed too, the file is closed): the error.
std::int16_t commitFile(FileControl* fc);

// (Re)allocates the slot buffers for fc->pageSize; false when out of memory.
bool allocateSlotBuffers(FileControl* fc);

// Counts, up to `enough`, the pages of kind `kind` linked from `first`
// through the 16-bit link at byte `linkAt` of each page (1 for the free
// list, 3 for a chain), as allocation and the chain writer would take them:
// the walk ends at a page outside the file, of another kind or met before,
// and for free pages at one a slot holds.  The pages are read through a
// data slot other than `keep` and not kept cached.  The count, or a
// negative error.
std::int32_t countLinkedPages(FileControl* fc, std::int32_t first, std::uint8_t kind, int linkAt,
                              std::int32_t enough, int keep);

}  // namespace vv
