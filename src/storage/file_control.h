// The in-memory state of one open data file: the entry of the file table.
//
// One zero-filled heap block holds the FileControl followed by `slotCount`
// CacheSlot records (see slotsOf).  The header fields mirror header bytes
// 0..29 of the data file; they are decoded field by field, never copied as
// a block, and are authoritative while the file is in use.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "record/record_file.h"
#include "storage/tree_path.h"

namespace vv {

struct FilterItem;
struct PageStore;
struct EntryTables;

struct CacheSlot {
    std::int16_t dirty;        // the buffer differs from the page on disk
    std::int16_t pageNo;       // page held; 0 = none
    std::uint8_t* kind;        // page offset 0
    std::uint8_t* field;       // page offset 1 (16-bit fill / next page)
    std::uint8_t* data;        // page offset 3 (data area)
    std::uint8_t* buffer;      // pageSize bytes: the page as the slot holds it
    // The slot's own pageSize bytes.  `buffer` is another block when the
    // slot shows a page held elsewhere in place of a copy: a frame of the
    // page store or a page block of an in-memory file (storage/pager.cpp).
    std::uint8_t* own;
    // Counts the changes of what the slot holds: another buffer shown, the
    // slot emptied (so also every page read into it), its bytes written
    // (markSlotDirty).  A position found in the slot's page is trusted
    // later only while the count stands (SaveHint).
    std::uint64_t changes;
    // The write count of the page held (storage/entry_table.h), when the
    // file keeps tables of its pages' entries; else null.  Set whenever a
    // page number is given to the slot, cleared when it is emptied.
    std::uint64_t* pageWrites;
};

// Points the slot (buffer and the offsets into it) at b.
inline void showInSlot(CacheSlot& s, std::uint8_t* b) {
    ++s.changes;
    s.buffer = b;
    s.kind = b;
    s.field = b ? b + 1 : nullptr;
    s.data = b ? b + 3 : nullptr;
}

// Every change of a slot's bytes goes through here: it must reach the
// page, and it ends what a position found in the page promised.
inline void markSlotDirty(CacheSlot& s) {
    s.dirty = 1;
    ++s.changes;
    if (s.pageWrites) ++*s.pageWrites;
}

// The entries where a binary search of a root or index page went to the
// left (the key searched below the entry's key).
struct SearchTrail {
    std::int8_t count;        // -1: too many to keep
    std::int16_t at[16];      // positions of the entries, in search order
};

// A search of the root and index page (storage/tree.cpp): both slots'
// change counts when the search passed them, the positions found, the
// index page and its slot, and the trail of each binary search.
struct SearchDown {
    std::uint64_t rootChanges;
    std::uint64_t indexChanges;
    std::int16_t rootPos;
    std::int16_t indexSlot;
    std::int16_t indexPage;
    std::int16_t indexPos;
    SearchTrail rootTrail;
    SearchTrail indexTrail;
    // Both searches ended at a greater key (none found an equal one), and
    // the walk of the data page started behind a hinted entry.
    std::uint8_t keepable;
};
// Where the last save put its entry (storage/save_hint.h): in the data page
// `pageNo` held by `slot` (0: no hint) while the slot's change count is
// `changes`, the entry at `keyPos` ending at `nextPos`, the page's fill
// `fill`.  Every entry before keyPos has a smaller key than that entry's.
// `path`: the search down that led there, kept when `pathKept`.
struct SaveHint {
    std::uint64_t changes;
    std::int16_t slot;
    std::int16_t pageNo;
    std::int16_t keyPos;
    std::int16_t nextPos;
    std::int16_t fill;
    std::uint8_t pathKept;
    SearchDown path;
};

// The navigation cursor (query/search.h), owned by the query layer: reset
// with the entry, set by every fetch of a record.  `path` is trusted only
// while `valid` is set; `currentKey` / `currentClassId` name the record last
// returned (or the key set by znseek) and live as long as the entry.
struct FileCursor {
    TreePath path;
    std::uint8_t valid;
    std::uint8_t currentKey[50];
    std::uint8_t currentClassId[4];
};

// The attribute conditions of the file (query/filter.h), owned by the query
// layer: one block grown by each filter added, freed by znresetfilter and
// with the entry.
struct FilterList {
    FilterItem* items;
    std::uint16_t count;
};

// The pages of a file in memory (storage/modes.cpp): made by the in-memory
// mode, freed by releaseFileResources when it ends.
struct MemoryPages {
    std::int16_t active;        // the file lives in memory only
    std::uint8_t** pages;
    std::int32_t count;
    std::int32_t capacity;      // entries of `pages` allocated
};

// Commit state.  The transaction of a file on disk (storage/page_store.h):
// the pages changed since the last commit, and the page count at that
// commit; the store is made on first use and freed by releaseFileResources.
struct CommitState {
    PageStore* store;
    std::int16_t committedPageCount;
    // A call of the batch held open for update failed part way and the batch
    // was rolled back: the next commit point the application calls (flush,
    // end of the quick mode, close) reports -1.
    std::uint8_t batchLost;
    // Held open by a quick mode (or znopenfile): no other process can change
    // the file, so pages read once are kept in the store.
    std::uint8_t heldOpen;
};

// The key layout, dictionary handle, error slot and attribute cursor are
// the RecordFile base (record/record_file.h), which the record layer works
// on; the header's key offset and key type (offsets 12, 14) live there.
// The rest is storage's unless its part says otherwise.
// FileControl::plainFileSeen.
inline constexpr std::uint8_t kPlainDataFile = 1;
inline constexpr std::uint8_t kPlainJournal = 2;

struct FileControl : RecordFile {
    // Header image (header offsets 0..29): decoded when the file is opened
    // or set up, authoritative while the entry lives, written back at a
    // commit point when headerDirty (userTypesDirty: the user type block).
    std::int16_t formatVersion;
    std::int16_t reserved2;
    std::uint32_t userVersionId;
    std::int16_t reserved8;
    std::int16_t pageSize;
    std::int16_t pageCount;
    std::int16_t rootPage;
    std::int16_t freePageHead;
    std::int32_t recordCount;
    std::uint32_t updateVersion;
    std::uint8_t headerDirty;
    std::uint8_t userTypesDirty;

    // The file and its entry (storage/setup.cpp, storage/file_table.cpp):
    // set when the entry is made, for as long as it lives; the OS file is
    // open only while diskFileOpen, for a call or for a mode that holds it.
    plat::FileHandle osHandle;
    std::int64_t openedBytes;   // size of the OS file when it was opened (and locked)
    // Plain files were opened at fileName (kPlainDataFile) and at its
    // journal's name (kPlainJournal): the next openings skip the query by
    // name that keeps them from opening anything else (plat::openExisting).
    std::uint8_t plainFileSeen;
    // The opening under way is of a quick mode (storage/modes.cpp): the file
    // is read through its handle many times, and leaves its access time
    // alone where the platform allows (plat::openExisting).
    std::uint8_t openingHeld;
    wchar_t fileName[301];
    std::uint32_t expectedUserVersion;
    std::int16_t ownsDictionary;
    std::uint8_t diskFileOpen;
    std::int16_t openMode;      // 1 update, 0 read
    plat::ThreadRef ownerThread;
    // Which entry of its slot this is: handed out once by allocFileEntry,
    // so that a holder of the handle can tell its own entry from a later
    // one in the same slot.
    std::uint32_t serial;

    // Tree geometry, derived from the layout when the entry is set up.
    std::int16_t entrySize;
    std::int16_t dataAreaSize;
    // 2^32 / entrySize, rounded up (setEntrySize): a fill is divided by the
    // entry size with a multiplication (wholeEntries).
    std::uint32_t entryReciprocal;

    // The page cache: the CacheSlot records behind the entry (slotsOf) and
    // their buffers, made by setup and freed by releaseFileResources.
    std::int16_t slotCount;
    std::int16_t firstDataSlot;
    std::int16_t nextIndexSlot;
    std::int16_t nextDataSlot;
    std::int16_t slotPageSize;  // page size the slot buffers were made for

    FileCursor cursor;
    FilterList filters;
    SaveHint saveHint;
    SearchDown lastSearch;  // of the last locate (storage/tree.cpp)

    MemoryPages memory;
    CommitState commit;
    // Tables of the entries of data pages, for a file in memory
    // (storage/entry_table.h); made on first use.
    EntryTables* entryTables;
};

static_assert(sizeof(FileControl) % alignof(CacheSlot) == 0);

inline CacheSlot* slotsOf(FileControl* fc) { return reinterpret_cast<CacheSlot*>(fc + 1); }

}  // namespace vv
