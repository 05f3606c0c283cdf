// Opening a data file re-reads its header and root, because another process
// may have changed the file since.  The header comes from outside: every
// field that later sizes a buffer, an offset or a walk is checked before it
// replaces the image in the FileControl, so a damaged header leaves the
// handle as it was.
#include "storage/access.h"

#include <cstring>

#include "engine/errors.h"
#include "engine/le.h"
#include "engine/monitor.h"
#include "engine/status.h"
#include "record/key_layout.h"
#include "storage/header.h"
#include "storage/journal.h"
#include "storage/page.h"
#include "storage/page_store.h"
#include "storage/pager.h"
#include "vadevudez.h"

namespace vv {
namespace {

// Whether the header fits the key layout of the handle and describes a
// file that can exist.  0 with the header's key layout in `layout`, or the
// error to report.
std::int16_t checkHeader(const FileControl* fc, const std::uint8_t* h, std::int64_t fileBytes, KeyLayout* layout) {
    if (get16(h + kHdrFormatVersion) > kFormatVersion) return ZN_E_NOT_COMPATIBLE;
    if (fc->expectedUserVersion != 0 && fc->expectedUserVersion != getU32(h + kHdrUserVersion))
        return ZN_E_USER_VERSION;
    const int pageSize = get16(h + kHdrPageSize);
    const int pageCount = get16(h + kHdrPageCount), rootPage = get16(h + kHdrRootPage);
    if (pageSize < kMinPageSize) return damagedCode();
    if (!layoutFromHeader(get16(h + kHdrKeyOffset), get16(h + kHdrKeyType), *fc, layout)) return damagedCode();
    if (pageCount < 4 || fileBytes < static_cast<std::int64_t>(pageCount) * pageSize) return damagedCode();
    if (rootPage < 1 || rootPage >= pageCount) return damagedCode();
    return 0;
}

bool validRoot(const FileControl* fc, const CacheSlot& s) {
    std::int16_t fill = pageField(s);
    return pageKind(s) == kPageIndex && fill >= fc->entrySize && fill <= fc->dataAreaSize &&
           fill % fc->entrySize == 0;
}

void closeOsFile(FileControl* fc) {
    fc->commit.heldOpen = 0;
    if (fc->diskFileOpen) {
        closeStore(fc);
        plat::closeFile(fc->osHandle);
        fc->osHandle = plat::kInvalidFile;
        fc->diskFileOpen = 0;
    }
    monitorRecountTables();
}

std::int16_t failOpen(FileControl* fc, std::int16_t code, bool report) {
    fc->lastError = code;
    if (report) reportError(code, fc->fileName);
    closeOsFile(fc);
    CacheSlot* slots = slotsOf(fc);
    for (int i = 1; i < fc->slotCount; ++i) emptySlot(slots[i]);
    return code;
}

// A hot journal beside the file is rolled back before anything is read.
// An update opening holds the file exclusively already; a read opening
// holds it shared, so no writer is at work and the journal was left by one
// that died: it gives up its share, rolls back under exclusive access (with
// the usual retries) and opens shared again.
std::int16_t recoverOnOpen(FileControl* fc) {
    if (fc->openMode == kModeUpdate) {
        std::int16_t r = openJournalForUpdate(fc);
        if (r < 0) return r;
        // A rollback may have cut the file: its size as opened is no more.
        if (r == 1) fc->openedBytes = plat::fileSize(fc->osHandle);
        return 0;
    }
    std::int16_t look = lookForHotJournal(fc->fileName);
    if (look <= 0) return look;
    plat::closeFile(fc->osHandle);
    fc->osHandle = plat::kInvalidFile;
    fc->diskFileOpen = 0;
    if (std::int16_t r = recoverDataFile(fc->fileName, 10)) return r;
    if (openDataFile(fc)) return fc->lastError;
    fc->diskFileOpen = 1;
    return 0;
}

// Steps after the OS file is open: the header image and the root, checked.
// Inlined in the opening: one frame fewer on the stack during its reads
// (see platform/posix/files.cpp).
[[gnu::always_inline]] inline std::int16_t loadHeaderAndRoot(FileControl* fc) {
    std::uint8_t bytes[kHeaderImageSize];
    CacheSlot* slots = slotsOf(fc);
    // The root is at page 1 unless the file was reorganised, so one read
    // brings the header and the root at the page size the slots are made
    // for: page 0 into the buffer of a data slot (emptied below anyway), the
    // root into slot 0's.  The root is taken when the header agrees.
    const int guess = fc->slotPageSize;
    const int scratch = fc->firstDataSlot;
    bool rootRead = false;
    if (guess >= kMinPageSize && scratch < fc->slotCount && fc->openedBytes >= 2 * static_cast<std::int64_t>(guess)) {
        emptySlot(slots[0]);
        emptySlot(slots[scratch]);
        if (plat::readAtSplit(fc->osHandle, 0, slots[scratch].buffer, guess, slots[0].buffer, guess) != 2 * guess)
            return failOpen(fc, ZN_E_IO, false);
        std::memcpy(bytes, slots[scratch].buffer, kHeaderImageSize);
        rootRead = true;
    } else if (plat::readAt(fc->osHandle, 0, bytes, kHeaderImageSize) != kHeaderImageSize) {
        return failOpen(fc, ZN_E_IO, false);
    }
    KeyLayout layout;
    if (std::int16_t bad = checkHeader(fc, bytes, fc->openedBytes, &layout)) return failOpen(fc, bad, true);

    decodeHeaderImage(bytes, fc);
    static_cast<KeyLayout&>(*fc) = layout;
    setEntrySize(fc, fc->keyLength);
    if (fc->pageSize != fc->slotPageSize) {
        if (!allocateSlotBuffers(fc)) return failOpen(fc, ZN_E_NO_MEMORY, true);
    }
    fc->dataAreaSize = static_cast<std::int16_t>(fc->pageSize - kPageHeadSize);
    beginStore(fc);

    slots = slotsOf(fc);
    for (int i = 1; i < fc->slotCount; ++i) emptySlot(slots[i]);
    if (rootRead && fc->rootPage == 1 && fc->pageSize == guess && fc->slotPageSize == guess) {
        keepPageReadIntoSlot(fc, 1, 0);
    } else {
        emptySlot(slots[0]);
        if (readPageIntoSlot(fc, fc->rootPage, 0)) return failOpen(fc, fc->lastError, false);
    }
    if (!validRoot(fc, slotsOf(fc)[0])) {
        emptySlot(slotsOf(fc)[0]);
        return failOpen(fc, damagedCode(), true);
    }
    // Slots 1.. were emptied above, and reading the root touched slot 0
    // alone.
    fc->nextIndexSlot = 1;
    fc->nextDataSlot = fc->firstDataSlot;
    return 0;
}

}  // namespace

std::int16_t openWithMode(FileControl* fc, std::int16_t mode) {
    fc->cursor.valid = 0;
    if (fc->memory.active) return 0;
    if (fc->diskFileOpen) closeDataFile(fc);
    fc->lastError = 0;
    fc->openMode = mode == kModeUpdate ? kModeUpdate : kModeRead;
    if (openDataFile(fc)) return fc->lastError;
    fc->diskFileOpen = 1;
    if (std::int16_t r = recoverOnOpen(fc)) {
        if (!fc->diskFileOpen) {
            fc->lastError = r;
            monitorRecountTables();
            return r;
        }
        return failOpen(fc, r, r != ZN_E_BUSY);
    }
    if (std::int16_t r = loadHeaderAndRoot(fc)) return r;
    monitorRecountTables();
    return 0;
}

void abandonBatch(FileControl* fc) {
    if (fc->memory.active || !fc->diskFileOpen) return;
    breakTransaction(fc);
    fc->commit.batchLost = 1;
    reloadAfterRollback(fc);
}

void reloadAfterRollback(FileControl* fc) {
    fc->cursor.valid = 0;
    if (fc->memory.active || !fc->diskFileOpen) return;
    std::int16_t keep = fc->lastError;
    fc->lastError = 0;
    // A journal still hot must be rolled back by the next opening: the file
    // is let go so that nothing is committed over it.
    if (storeLeftHotJournal(fc)) {
        closeOsFile(fc);
    } else {
        fc->openedBytes = plat::fileSize(fc->osHandle);
        loadHeaderAndRoot(fc);
    }
    fc->lastError = keep;
}

void releaseFile(FileControl* fc, bool flush) {
    if (!fc->diskFileOpen) return;
    if (flush) flushFile(fc);
    closeOsFile(fc);
}

std::int16_t closeDataFile(FileControl* fc) {
    fc->lastError = 0;
    if (!fc->memory.active && fc->diskFileOpen) flushFile(fc);
    closeOsFile(fc);
    return reportLostBatch(fc);
}

std::int16_t reportLostBatch(FileControl* fc) {
    if (fc->commit.batchLost) {
        fc->commit.batchLost = 0;
        if (fc->lastError == 0) fc->lastError = ZN_E_IO;
    }
    return fc->lastError;
}

}  // namespace vv
