// Saving a record: insert or replace under its key, choose the entry form,
// put large bodies and attachments into overflow chains, and make room by
// moving entries into the left neighbour or by splitting pages.
//
// Nothing of a step that may fail for want of room (the left move, the
// split) changes a page before the step knows it will succeed, so a save
// that ends with -9 leaves a tree that is whole and can be written out.
// The same holds for want of pages: before a round changes anything the
// save counts the pages it may still take (a split's, and the new chain
// pages beyond the old chain pages they reuse) against those the file can
// give, so it never stops with chains half written over the record it
// replaces, nor with pages taken that nothing reaches.
#include "storage/save.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/errors.h"
#include "engine/state.h"
#include "engine/status.h"
#include "storage/access.h"
#include "storage/entry_table.h"
#include "storage/header.h"
#include "storage/pager.h"
#include "storage/record_entry.h"
#include "storage/record_key.h"
#include "storage/save_hint.h"
#include "storage/tree.h"
#include "vadevudez.h"

namespace vv {
namespace {

constexpr int kMaxRecordLength = ZN_MAX_RECORD_LEN;
// A split halves the page that takes the record, so a save needs one or two
// of them; a file that keeps asking for more is damaged.
constexpr int kMaxSplitRounds = 64;

// The stored entry a save replaces (all zero for a new key).
struct OldEntry {
    int size = 0;                  // bytes the stored entry takes in its page
    std::int32_t overflowPage = 0;
    std::int32_t attachPage = 0;
    std::int32_t attachLength = 0; // of the stored attachment; 0 for none
};

// The entry a save writes.
struct NewEntry {
    int size = 0;                  // bytes the entry takes in its page
    int overflowLength = 0;        // body bytes in a chain; 0 inline
    std::int32_t attachLength = 0; // of the attachment it keeps; 0 for none
};

std::int16_t readOldEntry(FileControl* fc, const TreePath& path, int outcome, OldEntry* old) {
    *old = OldEntry{};
    if (outcome != kFound) return 0;
    const std::uint8_t* e = slotData(fc, path.dataSlot) + path.dataPos;
    const int head = recordHead(fc);
    int word = get16(e);
    old->size = word < 0 ? -word : word;
    if (old->size == 0 || old->size > fc->dataAreaSize ||
        path.dataPos + old->size > slotFill(fc, path.dataSlot))
        return failDamaged(fc);
    if (word < 0) {
        if (old->size < head + kExtShortTail) return failDamaged(fc);
        old->overflowPage = get16(e + head + kExtOverflowPage);
        if (old->size >= head + kExtLongTail) {
            old->attachPage = get16(e + head + kExtAttachPage);
            old->attachLength = get32(e + head + kExtAttachLength);
        }
    }
    return 0;
}

// Chooses the form: normal while the record fits in half a data area and
// has no attachment; the long form whenever an attachment is stored; the
// body to a chain when the inline entry would pass half the data area.
std::int16_t planEntry(FileControl* fc, int length, std::int32_t given, const OldEntry& old,
                       NewEntry* out) {
    const int head = recordHead(fc);
    const int body = length - head;
    out->attachLength = given > 0 ? given : (given == 0 && old.attachLength > 0 ? old.attachLength : 0);
    out->size = out->attachLength > 0 ? head + kExtLongTail + body : length;
    out->overflowLength = 0;
    if (out->size > fc->dataAreaSize / 2) {
        out->overflowLength = body;
        out->size = head + (out->attachLength > 0 ? kExtLongTail : kExtShortTail);
    }
    // Files of the older formats know normal entries only.
    bool extended = out->overflowLength > 0 || out->attachLength > 0;
    if ((fc->formatVersion < kFormatVersion && extended) || out->size > fc->dataAreaSize)
        return failWith(fc, reportError(ZN_E_RECSIZE, fc->fileName));
    return 0;
}

// Pages a chain of `len` bytes takes, as the chain writer cuts it.
std::int32_t chainPagesFor(const FileControl* fc, std::int32_t len) {
    const std::int32_t k = fc->pageSize - kChainHeadSize;
    return len <= 0 ? 0 : (len - 1) / k + 1;
}

// 0 when the file can still give `need` pages (at its end, then from its
// free list, which is walked only when the end is not enough), else -9 or
// the error of the walk.  Nothing changes.
std::int16_t reservePages(FileControl* fc, std::int32_t need, int keep) {
    const std::int32_t atEnd = kMaxPageCount - fc->pageCount;
    if (need <= atEnd) return 0;
    std::int32_t free = countLinkedPages(fc, fc->freePageHead, kPageFree, 1, need - atEnd, keep);
    if (free < 0) return keepFirstError(fc, static_cast<std::int16_t>(free));
    return free < need - atEnd ? failWith(fc, ZN_E_FILE_FULL) : 0;
}

// The most pages the store step takes at one time beyond the pages of the
// old chains it writes over: the body chain is written (and what is left of
// the old one freed) before the attachment chain, which may take those
// freed pages.  While the file has room to spare the upper bound (no old
// page reused) is enough; near the limit the old chains are counted.
std::int16_t chainPagesNeeded(FileControl* fc, const OldEntry& old, const NewEntry& ne, std::int32_t given,
                              int keep, std::int32_t* need) {
    const std::int32_t body = chainPagesFor(fc, ne.overflowLength);
    const std::int32_t att = given > 0 ? chainPagesFor(fc, given) : 0;
    *need = body + att;
    // A split takes up to two pages besides.
    if (*need + 2 <= kMaxPageCount - fc->pageCount) return 0;
    auto count = [&](std::int32_t first) {
        return countLinkedPages(fc, first, kPageOverflow, 3, kMaxPageCount, keep);
    };
    const std::int32_t oldBody = old.overflowPage > 0 ? count(old.overflowPage) : 0;
    const std::int32_t oldAtt = att > 0 && old.attachPage > 0 ? count(old.attachPage) : 0;
    if (oldBody < 0 || oldAtt < 0) return keepFirstError(fc, ZN_E_IO);
    const std::int32_t moreBody = std::max(0, body - oldBody);
    const std::int32_t freedBody = std::max(0, oldBody - body);
    *need = moreBody + std::max(0, att - oldAtt - freedBody);
    return 0;
}

// Appends the first n bytes of data slot `from` to data slot `to`, then
// removes them from `from`.
std::int16_t moveDataBytes(FileControl* fc, int from, int to, int n) {
    int toFill = slotFill(fc, to);
    std::memcpy(slotData(fc, to) + toFill, slotData(fc, from), static_cast<std::size_t>(n));
    if (shiftPage(fc, from, 0, n) != 0) return fc->lastError;
    setSlotFill(fc, to, toFill + n);
    markDirty(fc, to);
    markDirty(fc, from);
    return 0;
}

// Tries to make room for a change of `need` bytes at the record's position
// by moving leading entries of the record's data page into its left
// neighbour.  1: moved, the record goes to *slot at *pos; 0: not possible
// (split instead); negative: error.
int moveIntoLeftNeighbour(FileControl* fc, const TreePath& path, const NewEntry& ne, int oldSize,
                          int* slot, int* pos) {
    const int es = fc->entrySize;
    const int area = fc->dataAreaSize;
    const int ds = path.dataSlot;
    int parentSlot;
    int parentPos;
    bool parentInPreviousIndex = false;
    if (path.indexPos > 0) {
        parentSlot = path.indexSlot;
        parentPos = path.indexPos - es;
    } else if (path.rootPos > 0) {
        parentSlot = fetchIndexPage(fc, indexChildAt(fc, 0, path.rootPos - es), path.indexSlot);
        if (parentSlot < 0) return parentSlot;
        parentPos = slotFill(fc, parentSlot) - es;
        if (parentPos < 0) return failDamaged(fc);
        parentInPreviousIndex = true;
    } else {
        return 0;  // the first data page has no left neighbour
    }
    std::int16_t child = indexChildAt(fc, parentSlot, parentPos);
    if (child < 1 || child >= fc->pageCount) return failDamaged(fc);
    int left = fetchDataPage(fc, child, ds);
    if (left < 0) return left;

    const int need = ne.size - oldSize;
    int leftFree = area - slotFill(fc, left);
    if (leftFree < ne.size) return 0;
    int room = area - slotFill(fc, ds);
    const std::uint8_t* data = slotData(fc, ds);
    for (int p = 0; p <= path.dataPos;) {
        int m = entrySizeAt(data, p);
        if (m == 0 || m > area) return failDamaged(fc);
        leftFree -= m;
        if (leftFree < 0) return 0;
        room += m;
        bool moveNow = false;
        if (p < path.dataPos) {
            moveNow = room >= need;
        } else {
            if (leftFree < need) return 0;
            moveNow = true;
        }
        if (moveNow) {
            const int n = p + m;
            std::uint8_t key[kMaxKeyLength];
            std::memcpy(key, entryKeyAt(fc, data, p), static_cast<std::size_t>(fc->keyLength));
            if (moveDataBytes(fc, ds, left, n) != 0) return fc->lastError;
            setIndexKey(fc, parentSlot, parentPos, key);
            markDirty(fc, parentSlot);
            if (parentInPreviousIndex) {
                setIndexKey(fc, 0, path.rootPos - es, key);
                markDirty(fc, 0);
            }
            if (p < path.dataPos) {
                *slot = ds;
                *pos = path.dataPos - n;
            } else {
                *slot = left;
                *pos = slotFill(fc, left) - m;
            }
            return 1;
        }
        p += m;
    }
    return failDamaged(fc);  // the walk stepped over the record's entry
}

// Moves the first n bytes of index entries from slot `from` to the end of
// slot `to`, following the pending insertion at (*slot, *pos).
std::int16_t moveIndexEntries(FileControl* fc, int from, int to, int n, int* slot, int* pos) {
    int toFill = slotFill(fc, to);
    std::memcpy(slotData(fc, to) + toFill, slotData(fc, from), static_cast<std::size_t>(n));
    if (shiftPage(fc, from, 0, n) != 0) return fc->lastError;
    if (*pos < n) {
        *slot = to;
        *pos += toFill;
    } else {
        *pos -= n;
    }
    setSlotFill(fc, to, toFill + n);
    markDirty(fc, to);
    return 0;
}

// Makes slot `slot` a fresh, empty page `page` of the given kind.
void startPage(FileControl* fc, int slot, std::int32_t page, std::uint8_t kind) {
    CacheSlot& s = slotAt(fc, slot);
    emptySlot(s);  // its own buffer, never a page it showed before
    std::memset(s.buffer, 0, static_cast<std::size_t>(fc->pageSize));
    holdPage(fc, s, static_cast<std::int16_t>(page));
    setPageKind(s, kind);
    setPageField(s, 0);
    markSlotDirty(s);
}

// Gives a page that was allocated but not used back to the free list.
void returnPage(FileControl* fc, std::int32_t page, int keep) {
    std::int16_t err = fc->lastError;
    fc->lastError = 0;
    int slot = takeDataSlot(fc, keep);
    if (slot >= 0) {
        startPage(fc, slot, page, kPageFree);
        freePageInSlot(fc, slot);
    }
    fc->lastError = err;
}

// Splits the data page of the record's path at its most balanced point:
// the lower part goes to a new page whose separator entry is inserted into
// the index just before the old page's entry.  A full index page first
// passes entries to its left sibling or splits in two through a new root
// entry; a full root ends the save with -9 before anything is changed, and
// so does a file that cannot give the split's pages and then `reserve`
// more for the store.
std::int16_t splitDataPage(FileControl* fc, const TreePath& path, std::int32_t reserve) {
    const int es = fc->entrySize;
    const int area = fc->dataAreaSize;
    const int ds = path.dataSlot;
    const int is = path.indexSlot;
    const std::uint8_t* data = slotData(fc, ds);
    const int fill = slotFill(fc, ds);

    // The split point: the entry boundary where both halves are closest.
    std::uint8_t separator[kMaxKeyLength];
    int split = 0;
    int previous = fill;
    for (;;) {
        int size = entrySizeAt(data, split);
        if (size == 0 || size > area || split + size > fill) return failDamaged(fc);
        int end = split + size;
        int imbalance = std::abs(end - (fill - end));
        if (imbalance > previous || end >= fill) break;
        std::memcpy(separator, entryKeyAt(fc, data, split), static_cast<std::size_t>(fc->keyLength));
        previous = imbalance;
        split = end;
    }
    // A single entry that leaves no room for the record: no split helps.
    if (split == 0) return failWith(fc, reportError(ZN_E_RECSIZE, fc->fileName));

    // Where the separator will go, decided before anything changes.
    enum class Room { Direct, Sibling, NewIndex } room = Room::Direct;
    int sibling = -1;
    if (slotFill(fc, is) + es > area) {
        if (path.rootPos > 0) {
            sibling = fetchIndexPage(fc, indexChildAt(fc, 0, path.rootPos - es), is);
            if (sibling < 0) return fc->lastError ? fc->lastError : static_cast<std::int16_t>(sibling);
            if (area - slotFill(fc, sibling) >= 2 * es) room = Room::Sibling;
        }
        if (room != Room::Sibling) {
            // The new index page takes the lower part of the full one; pages
            // too small for that count as full as well.
            bool rootFull = slotFill(fc, 0) + es > area;
            if (rootFull || ((area / 2) / es + 1) * es >= slotFill(fc, is))
                return failWith(fc, ZN_E_FILE_FULL);
            room = Room::NewIndex;
        }
    }

    if (reservePages(fc, (room == Room::NewIndex ? 2 : 1) + reserve, ds) != 0) return fc->lastError;
    std::int32_t lowerPage = allocatePage(fc);
    if (lowerPage < 0) return keepFirstError(fc, ZN_E_IO);
    std::int32_t indexPage = 0;
    if (room == Room::NewIndex) {
        indexPage = allocatePage(fc);
        if (indexPage < 0) {
            std::int16_t err = keepFirstError(fc, ZN_E_IO);
            returnPage(fc, lowerPage, ds);
            return err;
        }
    }

    int lower = takeDataSlot(fc, ds);
    if (lower < 0) return fc->lastError;
    startPage(fc, lower, lowerPage, kPageData);
    std::memcpy(slotData(fc, lower), data, static_cast<std::size_t>(split));
    setSlotFill(fc, lower, split);
    if (shiftPage(fc, ds, 0, split) != 0) return fc->lastError;
    markDirty(fc, ds);
    markDirty(fc, is);

    int target = is;
    int pos = path.indexPos;
    if (room == Room::Sibling) {
        markDirty(fc, 0);
        int n = ((slotFill(fc, is) - slotFill(fc, sibling)) / 2) / es * es;
        if (moveIndexEntries(fc, is, sibling, n, &target, &pos) != 0) return fc->lastError;
        setIndexKey(fc, 0, path.rootPos - es, indexKeyAt(fc, sibling, slotFill(fc, sibling) - es));
    } else if (room == Room::NewIndex) {
        markDirty(fc, 0);
        int fresh = takeIndexSlot(fc, is);
        if (fresh < 0) return fc->lastError;
        startPage(fc, fresh, indexPage, kPageIndex);
        if (shiftPage(fc, 0, path.rootPos + es, path.rootPos) != 0) return fc->lastError;
        int n = ((area / 2) / es + 1) * es;
        if (moveIndexEntries(fc, is, fresh, n, &target, &pos) != 0) return fc->lastError;
        setIndexKey(fc, 0, path.rootPos, indexKeyAt(fc, fresh, slotFill(fc, fresh) - es));
        put16(slotData(fc, 0) + path.rootPos + fc->keyLength, static_cast<std::int16_t>(indexPage));
    }

    if (shiftPage(fc, target, pos + es, pos) != 0) return fc->lastError;
    setIndexKey(fc, target, pos, separator);
    put16(slotData(fc, target) + pos + fc->keyLength, static_cast<std::int16_t>(lowerPage));
    markDirty(fc, target);
    return 0;
}

// Writes the entry (and its chains) at `pos` of data slot `slot`, opening
// or closing the gap left by the old entry.
std::int16_t storeEntry(FileControl* fc, const std::uint8_t* record, const std::uint8_t* attachment,
                        std::int32_t given, const OldEntry& old, const NewEntry& ne, int slot, int pos) {
    const int head = recordHead(fc);
    const int length = get16(record);

    std::int32_t overflowPage = 0;
    if (ne.overflowLength > 0) {
        overflowPage = writeChain(fc, old.overflowPage, record + head, ne.overflowLength, slot);
        if (overflowPage < 0) return keepFirstError(fc, ZN_E_IO);
    } else if (old.overflowPage > 0) {
        if (freeChain(fc, old.overflowPage, slot) != 0) return fc->lastError;
    }

    std::int32_t attachPage = 0;
    if (given > 0) {
        attachPage = writeChain(fc, old.attachPage, attachment, given, slot);
        if (attachPage < 0) return keepFirstError(fc, ZN_E_IO);
    } else if (ne.attachLength > 0) {
        attachPage = old.attachPage;
    } else if (old.attachPage > 0) {
        if (freeChain(fc, old.attachPage, slot) != 0) return fc->lastError;
    }

    if (ne.size != old.size && shiftPage(fc, slot, pos + ne.size, pos + old.size) != 0)
        return fc->lastError;

    std::uint8_t* e = slotData(fc, slot) + pos;
    if (ne.attachLength == 0 && ne.overflowLength == 0) {
        std::memcpy(e, record, static_cast<std::size_t>(length));
    } else {
        std::memcpy(e, record, static_cast<std::size_t>(head));
        put16(e, static_cast<std::int16_t>(-ne.size));
        put16(e + head + kExtOverflowPage, static_cast<std::int16_t>(overflowPage));
        put16(e + head + kExtOverflowLength, static_cast<std::int16_t>(ne.overflowLength));
        if (ne.attachLength > 0) {
            put16(e + head + kExtAttachPage, static_cast<std::int16_t>(attachPage));
            put32(e + head + kExtAttachLength, ne.attachLength);
            if (overflowPage == 0 && length > head)
                std::memcpy(e + head + kExtLongTail, record + head, static_cast<std::size_t>(length - head));
        }
    }
    markDirty(fc, slot);
    return 0;
}

std::int16_t saveInFile(FileControl* fc, const std::uint8_t* record, const std::uint8_t* attachment,
                        std::int32_t given) {
    const int length = get16(record);
    if (length < recordHead(fc) || length > kMaxRecordLength)
        return failWith(fc, reportError(ZN_E_RECSIZE, fc->fileName));
    const std::uint8_t* key = recordKey(fc, record);
    // The all-0xFF key belongs to the end record, which a save must never
    // replace: it would vanish from every walk and break the tree's end.
    if (isEndKey(fc, key)) return failWith(fc, ZN_E_RECORD_STRUCTURE);

    for (int round = 0;; ++round) {
        if (round == kMaxSplitRounds) return failDamaged(fc);
        TreePath path{};
        int outcome = locate(fc, key, &path);
        if (outcome < 0) return fc->lastError ? fc->lastError : static_cast<std::int16_t>(outcome);
        markDirty(fc, path.dataSlot);
        OldEntry old;
        NewEntry ne;
        if (readOldEntry(fc, path, outcome, &old) != 0) return fc->lastError;
        if (planEntry(fc, length, given, old, &ne) != 0) return fc->lastError;
        std::int32_t chainPages = 0;
        if (chainPagesNeeded(fc, old, ne, given, path.dataSlot, &chainPages) != 0 ||
            reservePages(fc, chainPages, path.dataSlot) != 0)
            return fc->lastError;

        int slot = path.dataSlot;
        int pos = path.dataPos;
        int moved = 0;
        const std::uint64_t indexChanges = slotAt(fc, path.indexSlot).changes;
        if (ne.size - old.size > fc->dataAreaSize - slotFill(fc, path.dataSlot)) {
            moved = moveIntoLeftNeighbour(fc, path, ne, old.size, &slot, &pos);
            if (moved < 0) return fc->lastError ? fc->lastError : static_cast<std::int16_t>(moved);
            if (moved == 0) {
                if (splitDataPage(fc, path, chainPages) != 0) return fc->lastError;
                continue;
            }
        }
        if (storeEntry(fc, record, attachment, given, old, ne, slot, pos) != 0) return fc->lastError;
        // Every entry before it in the page the walk went through is below
        // its key (moving leading entries to the left neighbour keeps that).
        if (slot == path.dataSlot) {
            rememberSavedEntry(fc, slot, pos, ne.size);
            // A move into the left neighbour under the same index page set
            // that neighbour's separator and nothing else there (one change
            // of the slot).
            if (moved && path.indexPos > 0 && slotAt(fc, path.indexSlot).changes == indexChanges + 1)
                keepSearchPastSeparator(fc, path.indexSlot);
        }
        if (outcome == kGreater) {
            ++fc->recordCount;
            fc->headerDirty = 1;
        }
        return 0;
    }
}

// Failures found before a page changed leave the cached tree whole.
bool leavesTreeWhole(std::int16_t code) {
    return code == ZN_E_FILE_FULL || code == ZN_E_RECSIZE || code == ZN_E_RECORD_STRUCTURE;
}

}  // namespace

std::int16_t writeOutSave(FileControl* fc, std::int16_t rc) {
    if (rc != 0 && !leavesTreeWhole(rc)) return rc;
    // A save stopped by a full file writes too: its earlier splits may
    // already have reached the disk through slot replacement, and the rest
    // of them must follow for the file to stay whole.
    fc->lastError = 0;
    std::int16_t flushed = flushFile(fc);
    if (rc == 0) rc = flushed;
    fc->lastError = rc;
    return rc;
}

std::int16_t saveRecord(FileControl* fc, const std::uint8_t* record, const std::uint8_t* attachment,
                        std::int32_t attachmentLength) {
    fc->lastError = 0;
    if (!attachment) attachmentLength = attachmentLength > 0 ? 0 : attachmentLength;
    FileAccess access(fc, kModeUpdate);
    if (!access.ok()) return static_cast<std::int16_t>(access.result());
    std::int16_t rc = saveInFile(fc, record, attachment, attachmentLength);
    // A file opened for this save is written out before it closes.
    if (access.result() == 0) rc = writeOutSave(fc, rc);
    return rc;
}

}  // namespace vv

extern "C" {

int16_t znsaverec(int16_t fileHandle, void* record) {
    vv::FileControl* fc = vv::lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    fc->cursor.valid = 0;
    if (!record) return ZN_E_RECORD_NOT_INIT;
    return vv::saveRecord(fc, static_cast<const std::uint8_t*>(record), nullptr, 0);
}

}  // extern "C"
