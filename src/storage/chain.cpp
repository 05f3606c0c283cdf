// Overflow chains: a byte string over pages of kind 4, each holding up to
// pageSize - 5 bytes after its head (kind, 5 + bytes held, next page).
//
// A chain comes from the file and may be damaged.  Each walk remembers the
// pages it has met, so that a chain (or the free list feeding a new one)
// that leads back to one of them ends with -20 rather than looping or
// overwriting a page of the same chain.
#include <algorithm>
#include <cstring>

#include "engine/le.h"
#include "engine/status.h"
#include "storage/entry_table.h"
#include "storage/page.h"
#include "storage/pager.h"
#include "storage/tree.h"
#include "vadevudez.h"

namespace vv {
namespace {

bool inFile(const FileControl* fc, std::int32_t page) { return page >= 1 && page < fc->pageCount; }

std::int16_t nextLink(const CacheSlot& s) { return get16(s.buffer + 3); }

}  // namespace

std::int32_t writeChain(FileControl* fc, std::int32_t oldFirst, const std::uint8_t* bytes, std::int32_t len,
                        int keep) {
    if (fc->lastError) return fc->lastError;
    if (len < 0) len = 0;
    int slot = takeDataSlot(fc, keep);
    if (slot < 0) return slot;
    CacheSlot& s = slotsOf(fc)[slot];
    const std::int32_t k = fc->pageSize - kChainHeadSize;
    const std::int32_t chunks = len <= k ? 1 : (len + k - 1) / k;
    PageSet seen;
    seen.clear();

    // The chunks go out from the last to the first, so that each page can
    // name the page written just before it as its successor.
    std::int32_t old = oldFirst;
    std::int16_t next = -1;
    for (std::int32_t i = chunks - 1; i >= 0; --i) {
        std::int32_t page;
        if (inFile(fc, old)) {
            if (seen.testAndAdd(old)) return failDamaged(fc);
            if (readPageIntoSlot(fc, static_cast<std::int16_t>(old), slot)) return fc->lastError;
            if (pageKind(s) != kPageOverflow) {
                emptySlot(s);
                return failDamaged(fc);
            }
            page = old;
            old = nextLink(s);
        } else {
            page = allocatePage(fc);
            if (page < 0) return page;
            if (seen.testAndAdd(page)) return failDamaged(fc);
            // The slot may still show the chain page written last.
            emptySlot(s);
        }
        const std::int32_t from = i * k;
        const std::int32_t n = std::min(k, len - from);
        std::memset(s.buffer, 0, static_cast<std::size_t>(fc->pageSize));
        setPageKind(s, kPageOverflow);
        setPageField(s, static_cast<std::int16_t>(n + kChainHeadSize));
        put16(s.buffer + 3, next);
        if (n > 0) std::memcpy(s.buffer + kChainHeadSize, bytes + from, static_cast<std::size_t>(n));
        holdPage(fc, s, static_cast<std::int16_t>(page));
        markSlotDirty(s);
        if (writeBackSlot(fc, slot)) return fc->lastError;
        next = static_cast<std::int16_t>(page);
    }
    if (inFile(fc, old) && freeChainAvoiding(fc, old, keep, &seen)) return fc->lastError;
    return next;
}

std::int16_t readChain(FileControl* fc, std::int32_t first, std::uint8_t* dst, std::int32_t max, int keep) {
    if (fc->lastError) return fc->lastError;
    int slot = takeDataSlot(fc, keep);
    if (slot < 0) return static_cast<std::int16_t>(slot);
    const CacheSlot& s = slotsOf(fc)[slot];
    PageSet seen;
    seen.clear();
    std::int32_t total = 0;
    for (std::int32_t p = first; p > 0; p = nextLink(s)) {
        if (!inFile(fc, p) || seen.testAndAdd(p)) return failDamaged(fc);
        if (readPageIntoSlot(fc, static_cast<std::int16_t>(p), slot)) return fc->lastError;
        const std::int32_t held = pageField(s) - kChainHeadSize;
        if (pageKind(s) != kPageOverflow || held < 0 || held > fc->pageSize - kChainHeadSize ||
            total + held > max)
            return failDamaged(fc);
        if (held > 0) std::memcpy(dst + total, s.buffer + kChainHeadSize, static_cast<std::size_t>(held));
        total += held;
    }
    // A chain that ends before the length its entry records is damaged as
    // much as one that holds more: its reader would get a block padded with
    // bytes the file never held.
    return total == max ? 0 : failDamaged(fc);
}

}  // namespace vv
