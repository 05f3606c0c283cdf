// Testing for a record and deleting it.  Deletion is where the tree
// shrinks: an underfull data page takes entries from its right neighbour or
// merges into it, and an index page that loses an entry may merge into or
// borrow from the next index page.  The root never merges, so the depth
// stays root, index page, data page.
#include <cstring>

#include "engine/state.h"
#include "engine/status.h"
#include "query/search.h"
#include "storage/access.h"
#include "storage/pager.h"
#include "storage/record_entry.h"
#include "storage/tree.h"
#include "vadevudez.h"

namespace vv {
namespace {

std::int16_t errorOf(FileControl* fc, int rc) {
    return keepFirstError(fc, static_cast<std::int16_t>(rc));
}

// Copies the key of the last entry of data slot `slot` into the index
// entry at `pos` of `indexSlot`.
std::int16_t updateIndexKey(FileControl* fc, int slot, int indexSlot, int pos) {
    int fill = slotFill(fc, slot);
    int last = entryEndingAt(slotData(fc, slot), fill);
    if (last < 0) return failDamaged(fc);
    setIndexKey(fc, indexSlot, pos, entryKeyAt(fc, slotData(fc, slot), last));
    markDirty(fc, indexSlot);
    return 0;
}

// Gives back the overflow and attachment chains of the entry at `pos`.
std::int16_t freeEntryChains(FileControl* fc, int slot, int pos) {
    const std::uint8_t* e = slotData(fc, slot) + pos;
    const int head = recordHead(fc);
    int word = get16(e);
    if (word >= 0) return 0;
    int size = -word;
    if (size < head + kExtShortTail) return failDamaged(fc);
    std::int16_t overflowPage = get16(e + head + kExtOverflowPage);
    std::int16_t attachPage = size >= head + kExtLongTail ? get16(e + head + kExtAttachPage) : 0;
    if (overflowPage > 0) freeChain(fc, overflowPage, slot);
    if (attachPage > 0) freeChain(fc, attachPage, slot);
    return fc->lastError;
}

// The index page after the one in slot `is` (the child of the root entry
// after `rootPos`), in a slot other than `is`; 0 when there is none,
// negative on error.
int nextIndexSlot(FileControl* fc, int is, int rootPos, int* slot) {
    int next = rootPos + fc->entrySize;
    if (next >= slotFill(fc, 0)) return 0;
    *slot = fetchIndexPage(fc, indexChildAt(fc, 0, next), is);
    return *slot < 0 ? *slot : 1;
}

// After a data page merged away: the index page in the path's index slot
// lost the entry at the path's index position.  Merge that page into the
// next index page, or borrow entries from it, or keep the root's key for it
// right.
std::int16_t rebalanceIndex(FileControl* fc, const TreePath& path, int nextSlot) {
    const int es = fc->entrySize;
    const int area = fc->dataAreaSize;
    const int is = path.indexSlot;
    const int rp = path.rootPos;
    int fill = slotFill(fc, is);
    if (fill <= area / 2) {
        int j = nextSlot;
        if (j < 0) {
            int r = nextIndexSlot(fc, is, rp, &j);
            if (r < 0) return errorOf(fc, r);
            if (r == 0) return 0;  // the last index page may run low
        }
        markDirty(fc, j);
        markDirty(fc, 0);
        int jFill = slotFill(fc, j);
        if (fill + jFill <= area) {
            if (shiftPage(fc, j, fill, 0) != 0) return fc->lastError;
            std::memcpy(slotData(fc, j), slotData(fc, is), static_cast<std::size_t>(fill));
            if (freePageInSlot(fc, is) != 0) return fc->lastError;
            return shiftPage(fc, 0, rp, rp + es);
        }
        int n = ((jFill - fill) / 2) / es;
        if (n >= 2) {
            int bytes = n * es;
            std::memcpy(slotData(fc, is) + fill, slotData(fc, j), static_cast<std::size_t>(bytes));
            setSlotFill(fc, is, fill + bytes);
            if (shiftPage(fc, j, 0, bytes) != 0) return fc->lastError;
            setIndexKey(fc, 0, rp, indexKeyAt(fc, is, fill + bytes - es));
            markDirty(fc, is);
            return 0;
        }
    }
    if (path.indexPos == fill && fill >= es) {
        setIndexKey(fc, 0, rp, indexKeyAt(fc, is, fill - es));
        markDirty(fc, 0);
    }
    return 0;
}

// The data page in path.dataSlot has fallen to half or less: take entries
// from its right neighbour when both do not fit in one page, else merge it
// into that neighbour.
std::int16_t rebalanceData(FileControl* fc, const TreePath& path) {
    const int es = fc->entrySize;
    const int area = fc->dataAreaSize;
    const int d = path.dataSlot;
    const int is = path.indexSlot;

    int parent = is;
    int parentPos = path.indexPos + es;
    int nextSlot = -1;
    if (parentPos >= slotFill(fc, is)) {
        int r = nextIndexSlot(fc, is, path.rootPos, &nextSlot);
        if (r < 0) return errorOf(fc, r);
        if (r == 0) return 0;  // the last data page may run low
        parent = nextSlot;
        parentPos = 0;
    }
    std::int16_t child = indexChildAt(fc, parent, parentPos);
    if (child < 1 || child >= fc->pageCount) return failDamaged(fc);
    int s = fetchDataPage(fc, child, d);
    if (s < 0) return fc->lastError;
    markDirty(fc, is);
    markDirty(fc, s);

    int dFill = slotFill(fc, d);
    int sFill = slotFill(fc, s);
    if (dFill + sFill > area) {
        const std::uint8_t* sData = slotData(fc, s);
        int taken = 0;
        while (taken < sFill) {
            int m = entrySizeAt(sData, taken);
            if (m == 0 || taken + m > sFill) return failDamaged(fc);
            if (dFill + taken + m > area) break;
            taken += m;
            if (dFill + taken >= sFill - taken) break;
        }
        std::memcpy(slotData(fc, d) + dFill, sData, static_cast<std::size_t>(taken));
        setSlotFill(fc, d, dFill + taken);
        markDirty(fc, d);
        if (shiftPage(fc, s, 0, taken) != 0) return fc->lastError;
        if (updateIndexKey(fc, d, is, path.indexPos) != 0) return fc->lastError;
        if (parent != is) {
            setIndexKey(fc, 0, path.rootPos, indexKeyAt(fc, is, path.indexPos));
            markDirty(fc, 0);
        }
        return 0;
    }

    if (dFill > 0) {
        if (shiftPage(fc, s, dFill, 0) != 0) return fc->lastError;
        std::memcpy(slotData(fc, s), slotData(fc, d), static_cast<std::size_t>(dFill));
    }
    if (freePageInSlot(fc, d) != 0) return fc->lastError;
    if (shiftPage(fc, is, path.indexPos, path.indexPos + es) != 0) return fc->lastError;
    return rebalanceIndex(fc, path, nextSlot);
}

std::int16_t deleteInFile(FileControl* fc, const std::uint8_t* key) {
    // The end record is never deleted: it closes the tree.
    if (isEndKey(fc, key)) return 1;
    TreePath path{};
    int outcome = locate(fc, key, &path);
    if (outcome < 0) return errorOf(fc, outcome);
    if (outcome != kFound) return 1;

    const int d = path.dataSlot;
    const int pos = path.dataPos;
    int fill = slotFill(fc, d);
    int size = entrySizeAt(slotData(fc, d), pos);
    if (size == 0 || pos + size > fill) return failDamaged(fc);
    if (freeEntryChains(fc, d, pos) != 0) return fc->lastError;

    if (shiftPage(fc, d, pos, pos + size) != 0) return fc->lastError;
    markDirty(fc, d);
    --fc->recordCount;
    fc->headerDirty = 1;

    fill = slotFill(fc, d);
    if (fill > fc->dataAreaSize / 2) {
        if (pos == fill) {  // the page's last key changed
            if (updateIndexKey(fc, d, path.indexSlot, path.indexPos) != 0) return fc->lastError;
            if (path.indexPos + fc->entrySize == slotFill(fc, path.indexSlot)) {
                setIndexKey(fc, 0, path.rootPos, indexKeyAt(fc, path.indexSlot, path.indexPos));
                markDirty(fc, 0);
            }
        }
        return 0;
    }
    return rebalanceData(fc, path);
}

}  // namespace

}  // namespace vv

extern "C" {

int16_t znexistrec(int16_t fileHandle, const char* classId, const void* objId) {
    vv::FileControl* fc = vv::lookupFile(fileHandle);
    if (!fc) return 0;
    fc->lastError = 0;
    vv::FileAccess access(fc, vv::kModeRead);
    if (!access.ok()) return 0;
    std::uint8_t key[vv::kMaxKeyLength];
    vv::buildKey(fc, classId, objId, key);
    vv::TreePath path{};
    int outcome = vv::locate(fc, key, &path);
    // Loading pages may have reused the slots the cursor names.
    fc->cursor.valid = 0;
    return outcome == vv::kFound && !vv::isEndKey(fc, key) ? 1 : 0;
}

int16_t zndeleterec(int16_t fileHandle, const char* classId, const void* objId) {
    vv::FileControl* fc = vv::lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    fc->lastError = 0;
    vv::FileAccess access(fc, vv::kModeUpdate);
    if (!access.ok()) return static_cast<int16_t>(access.result());
    fc->cursor.valid = 0;
    std::uint8_t key[vv::kMaxKeyLength];
    vv::buildKey(fc, classId, objId, key);
    int16_t rc = vv::deleteInFile(fc, key);
    if (rc == 0 && access.result() == 0) rc = vv::flushFile(fc);
    return rc;
}

}  // extern "C"
