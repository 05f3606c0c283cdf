// The page cache of one data file and its transfers to the OS file or, for
// an in-memory file, to its page blocks.
//
// One rule keeps the cache honest: a page number is held by at most one
// slot.  Reading a page into a slot first writes back and empties any other
// slot that holds it, freeing a page empties every slot that holds it, and
// allocation never hands out a page that a slot still holds.  Without it a
// stale copy of a freed and reused page could be found before the new one.
//
// A slot shows a page in place, without a copy, when the page is held in
// memory anyway: the page block of an in-memory file, or a frame of the
// page store of a file on disk.  Changes to the slot's buffer then change
// the block or frame at once, and writing the slot back only tells the
// store that the frame changed; the store keeps a frame that a slot shows
// until the slot lets it go (emptySlot, or a page read into it).  Pages
// without such a holder (new ones, or the store is full of pages that must
// stay) are read into the slot's own buffer and copied back as before.
//
// A file opened for update per call is the exception: the transaction is
// the call, and it reads a few pages.  The frame keeps the page as the file
// has it and the slot changes a copy, so that writing the slot back keeps
// the frame's image as the original the journal needs; a frame changed in
// place would make the journal read the page from the file again, which
// costs more than the copy.  Not for the root, which every call reads and
// few change (when an index page splits): it is read into slot 0 alone,
// and the journal reads its original again when it does change.  (Index
// pages change far more often, in about one of three inserts or deletes at
// random: reading them again would cost more than the copies.)
#include "storage/pager.h"

#include <cstring>

#include "engine/errors.h"
#include "engine/le.h"
#include "storage/access.h"
#include "storage/entry_table.h"
#include "storage/header.h"
#include "storage/page.h"
#include "storage/page_store.h"
#include "vadevudez.h"

namespace vv {
namespace {

constexpr zn_long kSlotBufferTag = 5001;

// Enough zero bytes to extend a file by its largest possible page.
const std::uint8_t kZeroPage[32768] = {};

bool inFile(const FileControl* fc, std::int32_t page) { return page >= 1 && page < fc->pageCount; }

std::int64_t offsetOf(const FileControl* fc, std::int32_t page) {
    return static_cast<std::int64_t>(page) * fc->pageSize;
}

// A free-list link as the list may use it: anything outside the file ends
// the list.
std::int16_t validHead(const FileControl* fc, std::int16_t head) {
    return (head >= 1 && head < fc->pageCount) ? head : static_cast<std::int16_t>(-1);
}

std::int16_t fail(FileControl* fc, std::int16_t code) {
    fc->lastError = code;
    return code;
}

// Round-robin choice of a victim in slots lo..hi-1, never `keep`.
int pickVictim(std::int16_t& next, int lo, int hi, int keep) {
    int v = (next >= lo && next < hi) ? next : lo;
    if (v == keep) v = (v + 1 == hi) ? lo : v + 1;
    next = static_cast<std::int16_t>((v + 1 == hi) ? lo : v + 1);
    return v;
}

void forgetPageElsewhere(FileControl* fc, std::int32_t page, int except) {
    CacheSlot* slots = slotsOf(fc);
    for (int t = 0; t < fc->slotCount; ++t)
        if (t != except && slots[t].pageNo == page) emptySlot(slots[t]);
}

bool validIndexPage(const FileControl* fc, const CacheSlot& s) {
    std::int16_t fill = pageField(s);
    return pageKind(s) == kPageIndex && fill >= 0 && fill <= fc->dataAreaSize && wholeEntries(fc, fill) >= 0;
}

bool validDataPage(const FileControl* fc, const CacheSlot& s) {
    std::int16_t fill = pageField(s);
    return pageKind(s) == kPageData && fill >= 0 && fill <= fc->dataAreaSize;
}

// A search walks a page that is seldom in the CPU's cache: asking for all
// of its lines at once lets their loads overlap, where the walk itself
// (each entry's size leads to the next) would wait for them one by one.
void prefetchPage(const FileControl* fc, const std::uint8_t* b) {
    for (int at = 0; at < fc->pageSize; at += 64) __builtin_prefetch(b + at);
}

int fetchInto(FileControl* fc, std::int16_t page, int keep, int lo, int hi, std::int16_t& next,
              bool (*valid)(const FileControl*, const CacheSlot&)) {
    CacheSlot* slots = slotsOf(fc);
    if (!inFile(fc, page) || page == slots[0].pageNo) return failDamaged(fc);
    // A cached page is checked as well: the data group also holds overflow
    // and free pages, and a damaged link may name one of those.
    for (int i = lo; i < hi; ++i)
        if (slots[i].pageNo == page) return valid(fc, slots[i]) ? i : failDamaged(fc);
    if (fc->lastError) return fc->lastError;
    int v = pickVictim(next, lo, hi, keep);
    // A page read from the file now (or read ahead just before) was just
    // written into its buffer, so its lines are in the cache already; only a
    // page held in memory before (a block of a file in memory, a frame of the
    // store) may have been out of it for long.  Only a data page is walked: a
    // root or index page is searched by halving, which reads few of its
    // lines, and so is a data page with a table of its entries.
    const bool cold = valid == validDataPage && (fc->memory.active || storedColdPage(fc, page));
    if (writeBackSlot(fc, v) || readPageIntoSlot(fc, page, v)) return fc->lastError;
    if (cold && slots[v].buffer != slots[v].own && !tableHolds(slots[v])) prefetchPage(fc, slots[v].buffer);
    if (!valid(fc, slots[v])) {
        emptySlot(slots[v]);
        return failDamaged(fc);
    }
    return v;
}

int takeSlot(FileControl* fc, int keep, int lo, int hi, std::int16_t& next) {
    if (fc->lastError) return fc->lastError;
    int v = pickVictim(next, lo, hi, keep);
    if (writeBackSlot(fc, v)) return fc->lastError;
    emptySlot(slotsOf(fc)[v]);
    return v;
}

void freeMemPages(FileControl* fc) {
    freeEntryTables(fc);
    if (!fc->memory.pages) return;
    // A slot that shows a block keeps what it shows.
    CacheSlot* slots = slotsOf(fc);
    for (int t = 0; t < fc->slotCount; ++t) {
        if (slots[t].buffer == slots[t].own) continue;
        std::memcpy(slots[t].own, slots[t].buffer, static_cast<std::size_t>(fc->pageSize));
        showInSlot(slots[t], slots[t].own);
    }
    for (std::int32_t i = 0; i < fc->memory.count; ++i) zn_free_mem(fc->memory.pages[i]);
    zn_free_mem(fc->memory.pages);
    fc->memory.pages = nullptr;
    fc->memory.count = 0;
    fc->memory.capacity = 0;
}

// Grows the page array of an in-memory file by one zeroed block.  The
// array of block pointers grows by doubling, not by one entry a page (each
// of which could move the whole array).
bool addMemPage(FileControl* fc) {
    if (fc->memory.count == fc->memory.capacity) {
        const std::int32_t capacity = fc->memory.capacity ? 2 * fc->memory.capacity : 16;
        void* grown = zn_realloc_mem(fc->memory.pages, static_cast<zn_ulong>(sizeof(std::uint8_t*) * capacity), 0);
        if (!grown) return false;
        fc->memory.pages = static_cast<std::uint8_t**>(grown);
        fc->memory.capacity = capacity;
    }
    auto* block = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(fc->pageSize), 0));
    if (!block) return false;
    std::memset(block, 0, static_cast<std::size_t>(fc->pageSize));
    fc->memory.pages[fc->memory.count++] = block;
    return true;
}

}  // namespace

void PageSet::clear() { std::memset(bits, 0, sizeof bits); }

bool PageSet::testAndAdd(std::int32_t page) {
    if (page < 0 || page >= static_cast<std::int32_t>(sizeof bits * 8)) return true;
    std::uint8_t mask = static_cast<std::uint8_t>(1u << (page & 7));
    bool had = (bits[page >> 3] & mask) != 0;
    bits[page >> 3] |= mask;
    return had;
}

std::int16_t createDataFile(FileControl* fc) {
    if (fc->lastError) return fc->lastError;
    if (fc->memory.active) {
        freeMemPages(fc);
        for (int i = 0; i < 4; ++i) {
            if (!addMemPage(fc)) {
                freeMemPages(fc);
                fc->lastError = ZN_E_NO_MEMORY;
                return reportError(ZN_E_NO_MEMORY, nullptr);
            }
        }
        return 0;
    }
    plat::FileHandle h = plat::createFile(fc->fileName);
    if (h == plat::kInvalidFile) return fail(fc, ZN_E_IO);
    fc->osHandle = h;
    return 0;
}

std::int16_t writeBackSlot(FileControl* fc, int slot) {
    if (fc->lastError) return fc->lastError;
    CacheSlot& s = slotsOf(fc)[slot];
    if (!s.dirty || !inFile(fc, s.pageNo)) return 0;
    const bool shown = s.buffer != s.own;
    if (fc->memory.active) {
        if (s.pageNo >= fc->memory.count) return fail(fc, ZN_E_IO);
        if (!shown) std::memcpy(fc->memory.pages[s.pageNo], s.buffer, static_cast<std::size_t>(fc->pageSize));
    } else if (std::int16_t rc = shown ? markStoredDirty(fc, s.pageNo) : storePage(fc, s.pageNo, s.buffer)) {
        return fail(fc, rc);
    }
    s.dirty = 0;
    return 0;
}

std::int16_t readPageIntoSlot(FileControl* fc, std::int16_t page, int slot) {
    if (fc->lastError) return fc->lastError;
    if (!inFile(fc, page)) return failDamaged(fc);
    CacheSlot* slots = slotsOf(fc);
    for (int t = 0; t < fc->slotCount; ++t) {
        if (t == slot || slots[t].pageNo != page) continue;
        // The root never moves out of slot 0: a link that leads to it from
        // elsewhere is damage.
        if (t == 0) return failDamaged(fc);
        if (writeBackSlot(fc, t)) return fc->lastError;
        emptySlot(slots[t]);
    }
    CacheSlot& s = slots[slot];
    // What the slot showed before is let go first, so that the store may
    // give its frame to the page read now.
    emptySlot(s);
    bool ok;
    if (fc->memory.active) {
        ok = page < fc->memory.count;
        if (ok) showInSlot(s, fc->memory.pages[page]);
    } else if (std::uint8_t* held = shownPage(fc, page)) {
        showInSlot(s, held);
        ok = true;
    } else if (fc->commit.heldOpen) {
        // Held open, no one else can change the file: the page is kept, and
        // need not be read again.
        bool failed = false;
        if (std::uint8_t* frame = readIntoFrame(fc, page, &failed)) showInSlot(s, frame);
        ok = !failed && (s.buffer != s.own ||
                         plat::readAt(fc->osHandle, offsetOf(fc, page), s.buffer, fc->pageSize) == fc->pageSize);
    } else if (std::uint8_t* frame = fc->openMode == 1 && slot != 0 ? frameForRead(fc, page) : nullptr) {
        // Open for update per call, the page may be changed by this
        // transaction: it is kept, and the slot changes a copy; the root is
        // not (see above).
        ok = plat::readAt(fc->osHandle, offsetOf(fc, page), frame, fc->pageSize) == fc->pageSize;
        if (!ok) dropUnreadFrame(fc, page);
        else std::memcpy(s.buffer, frame, static_cast<std::size_t>(fc->pageSize));
    } else {
        ok = plat::readAt(fc->osHandle, offsetOf(fc, page), s.buffer, fc->pageSize) == fc->pageSize;
    }
    if (!ok) {
        emptySlot(s);
        return fail(fc, ZN_E_IO);
    }
    holdPage(fc, s, page);
    s.dirty = 0;
    return 0;
}

void keepPageReadIntoSlot(FileControl* fc, std::int16_t page, int slot) {
    CacheSlot& s = slotsOf(fc)[slot];
    // As readPageIntoSlot: a page the store holds is shown as it holds it;
    // one that may be kept goes into a frame, which the slot then shows.
    if (std::uint8_t* held = shownPage(fc, page)) {
        showInSlot(s, held);
    } else if (std::uint8_t* frame =
                   (fc->commit.heldOpen || (fc->openMode == 1 && slot != 0)) ? frameForRead(fc, page) : nullptr) {
        std::memcpy(frame, s.buffer, static_cast<std::size_t>(fc->pageSize));
        if (fc->commit.heldOpen) showInSlot(s, frame);  // per call: see above
    }
    holdPage(fc, s, page);
    s.dirty = 0;
}

int fetchIndexPage(FileControl* fc, std::int16_t page, int keep) {
    return fetchInto(fc, page, keep, 1, fc->firstDataSlot, fc->nextIndexSlot, validIndexPage);
}

int fetchDataPage(FileControl* fc, std::int16_t page, int keep) {
    return fetchInto(fc, page, keep, fc->firstDataSlot, fc->slotCount, fc->nextDataSlot, validDataPage);
}

int takeIndexSlot(FileControl* fc, int keep) {
    return takeSlot(fc, keep, 1, fc->firstDataSlot, fc->nextIndexSlot);
}

int takeDataSlot(FileControl* fc, int keep) {
    return takeSlot(fc, keep, fc->firstDataSlot, fc->slotCount, fc->nextDataSlot);
}

std::int32_t allocatePage(FileControl* fc) {
    if (fc->lastError) return fc->lastError;
    fc->headerDirty = 1;
    std::int16_t head = validHead(fc, fc->freePageHead);
    if (head != -1) {
        std::uint8_t h[kPageHeadSize];
        if (fc->memory.active) {
            if (head >= fc->memory.count) return fail(fc, ZN_E_IO);
            std::memcpy(h, fc->memory.pages[head], kPageHeadSize);
        } else if (!readStoredBytes(fc, head, 0, h, kPageHeadSize)) {
            return fail(fc, ZN_E_IO);
        }
        // A head that is no free page, that a slot still holds (so it is in
        // use), or that links to itself means the list has run into pages
        // in use: handing it out would overwrite them.
        std::int16_t next = get16(h + 1);
        if (h[0] != kPageFree || next == head || heldByASlot(fc, head)) return failDamaged(fc);
        fc->freePageHead = validHead(fc, next);
        return head;
    }
    if (fc->pageCount >= kMaxPageCount) return fail(fc, ZN_E_FILE_FULL);
    if (fc->memory.active) {
        while (fc->memory.count < fc->pageCount + 1) {
            if (!addMemPage(fc)) {
                fc->lastError = ZN_E_NO_MEMORY;
                return reportError(ZN_E_NO_MEMORY, nullptr);
            }
        }
    } else if (std::int16_t rc = storePage(fc, fc->pageCount, kZeroPage)) {
        return fail(fc, rc);
    }
    return fc->pageCount++;
}

std::int16_t freePageInSlot(FileControl* fc, int slot) {
    if (fc->lastError) return fc->lastError;
    CacheSlot& s = slotsOf(fc)[slot];
    std::memset(s.buffer, 0, static_cast<std::size_t>(fc->pageSize));
    fc->headerDirty = 1;
    std::int16_t p = s.pageNo;
    if (inFile(fc, p)) {
        setPageKind(s, kPageFree);
        setPageField(s, validHead(fc, fc->freePageHead));
        markSlotDirty(s);
        fc->freePageHead = p;
        writeBackSlot(fc, slot);
        forgetPageElsewhere(fc, p, slot);
    }
    emptySlot(s);
    return fc->lastError;
}

std::int16_t freeChainAvoiding(FileControl* fc, std::int32_t p, int keep, PageSet* seen) {
    int slot = takeDataSlot(fc, keep);
    if (slot < 0) return static_cast<std::int16_t>(slot);
    CacheSlot& s = slotsOf(fc)[slot];
    while (inFile(fc, p) && fc->lastError == 0) {
        if (seen->testAndAdd(p)) return failDamaged(fc);
        if (readPageIntoSlot(fc, static_cast<std::int16_t>(p), slot)) break;
        if (pageKind(s) != kPageOverflow) {
            emptySlot(s);
            return failDamaged(fc);
        }
        std::int16_t next = get16(s.buffer + 3);
        std::memset(s.buffer, 0, static_cast<std::size_t>(fc->pageSize));
        setPageKind(s, kPageFree);
        setPageField(s, validHead(fc, fc->freePageHead));
        fc->headerDirty = 1;
        fc->freePageHead = static_cast<std::int16_t>(p);
        markSlotDirty(s);
        writeBackSlot(fc, slot);
        emptySlot(s);
        p = next;
    }
    return fc->lastError;
}

std::int16_t freeChain(FileControl* fc, std::int32_t firstPage, int keep) {
    if (fc->lastError) return fc->lastError;
    PageSet seen;
    seen.clear();
    return freeChainAvoiding(fc, firstPage, keep, &seen);
}

std::int16_t flushFile(FileControl* fc) {
    if (fc->memory.active) return 0;
    if (!fc->diskFileOpen) return fail(fc, ZN_E_NOT_OPEN);
    if (fc->openMode != 1) return ZN_E_READ_ONLY;
    if (fc->lastError) return fc->lastError;
    for (int i = 0; i < fc->slotCount; ++i)
        if (writeBackSlot(fc, i)) return fc->lastError;
    if (fc->headerDirty) {
        if (std::int16_t rc = writeHeaderCounts(fc)) return fail(fc, rc);
        fc->headerDirty = 0;
    }
    if (fc->userTypesDirty && storeUserTypes(fc)) reportError(ZN_E_IO, fc->fileName);
    if (fc->lastError) return fc->lastError;
    return commitFile(fc);
}

std::int16_t commitFile(FileControl* fc) {
    std::int16_t rc = commitStore(fc);
    if (rc == 0) return 0;
    // The disk is back where the transaction began; the cache and the
    // header image are not.
    reloadAfterRollback(fc);
    return fail(fc, rc);
}

bool allocateSlotBuffers(FileControl* fc) {
    CacheSlot* slots = slotsOf(fc);
    for (int i = 0; i < fc->slotCount; ++i) {
        zn_free_mem(slots[i].own);
        slots[i] = CacheSlot{};
    }
    // The change counts start again: no hint may outlive them.
    fc->saveHint = SaveHint{};
    fc->slotPageSize = 0;
    if (fc->pageSize < kMinPageSize) return false;
    for (int i = 0; i < fc->slotCount; ++i) {
        auto* b = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(fc->pageSize), kSlotBufferTag));
        if (!b) {
            for (int j = 0; j < i; ++j) {
                zn_free_mem(slots[j].own);
                slots[j] = CacheSlot{};
            }
            return false;
        }
        std::memset(b, 0, static_cast<std::size_t>(fc->pageSize));
        slots[i].own = b;
        showInSlot(slots[i], b);
    }
    fc->slotPageSize = fc->pageSize;
    return true;
}

std::int32_t countLinkedPages(FileControl* fc, std::int32_t first, std::uint8_t kind, int linkAt,
                              std::int32_t enough, int keep) {
    if (fc->lastError) return fc->lastError;
    if (enough <= 0 || !inFile(fc, first)) return 0;
    int slot = takeDataSlot(fc, keep);
    if (slot < 0) return slot;
    CacheSlot& s = slotsOf(fc)[slot];
    PageSet seen;
    seen.clear();
    std::int32_t n = 0;
    for (std::int32_t p = first; n < enough && inFile(fc, p) && !seen.testAndAdd(p); ++n) {
        if (kind == kPageFree && heldByASlot(fc, p)) break;
        if (readPageIntoSlot(fc, static_cast<std::int16_t>(p), slot)) return fc->lastError;
        bool ofKind = pageKind(s) == kind;
        p = get16(s.buffer + linkAt);
        emptySlot(s);
        if (!ofKind) break;
    }
    return n;
}

}  // namespace vv
