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

struct CacheSlot {
    std::int16_t dirty;        // the buffer differs from the page on disk
    std::int16_t pageNo;       // page held; 0 = none
    std::uint8_t* kind;        // page offset 0
    std::uint8_t* field;       // page offset 1 (16-bit fill / next page)
    std::uint8_t* data;        // page offset 3 (data area)
    std::uint8_t* buffer;      // pageSize bytes
};

// The key layout, dictionary handle, error slot and attribute cursor are
// the RecordFile base (record/record_file.h), which the record layer works
// on; the header's key offset and key type (offsets 12, 14) live there.
struct FileControl : RecordFile {
    // Header image (header offsets 0..29).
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

    plat::FileHandle osHandle;
    std::int64_t openedBytes;   // size of the OS file when it was opened (and locked)
    wchar_t fileName[301];
    std::uint32_t expectedUserVersion;
    std::int16_t ownsDictionary;
    std::int16_t slotCount;
    std::int16_t firstDataSlot;
    std::int16_t nextIndexSlot;
    std::int16_t nextDataSlot;
    std::int16_t entrySize;
    std::int16_t dataAreaSize;
    std::uint8_t diskFileOpen;
    std::uint8_t headerDirty;
    std::uint8_t userTypesDirty;
    std::int16_t openMode;      // 1 update, 0 read
    TreePath cursorPath;
    std::uint8_t cursorValid;
    plat::ThreadRef ownerThread;
    std::uint8_t currentKey[50];
    std::uint8_t currentClassId[4];
    FilterItem* filterItems;
    std::uint16_t filterCount;
    std::int16_t inMemory;
    std::uint8_t** memPages;
    std::int32_t memPageCount;
    std::int16_t slotPageSize;  // page size the slot buffers were made for
    // The transaction of a file on disk (storage/page_store.h): the pages
    // changed since the last commit, and the page count at that commit.
    PageStore* store;
    std::int16_t committedPageCount;
    // A call of the batch held open for update failed part way and the batch
    // was rolled back: the next commit point the application calls (flush,
    // end of the quick mode, close) reports -1.
    std::uint8_t batchLost;
    // Held open by a quick mode (or znopenfile): no other process can change
    // the file, so pages read once are kept in the store.
    std::uint8_t heldOpen;
    // Which entry of its slot this is: handed out once by allocFileEntry,
    // so that a holder of the handle can tell its own entry from a later
    // one in the same slot.
    std::uint32_t serial;
};

static_assert(sizeof(FileControl) % alignof(CacheSlot) == 0);

inline CacheSlot* slotsOf(FileControl* fc) { return reinterpret_cast<CacheSlot*>(fc + 1); }

}  // namespace vv
