// Saves in rising key order (an append at the end of the tree, or a run of
// keys inside it) go again and again to the same data page, just behind
// the entry the save before wrote.  Entries have no fixed size, so finding
// that place means walking the page from its start: for every save, the
// whole page.  The save hint lets the walk start behind the entry written
// last.
//
// Why the shortened walk finds what the whole walk finds: the walk stops at
// the first entry whose key is not below the key searched.  The save that
// wrote entry E (key k) found every entry before E below k, by walking them
// or, for those before an earlier hinted entry, by this same argument.
// While the page is byte for byte as that save left it, a key above k is
// above all of them too, so the whole walk passes every entry up to E and
// goes on behind it; each of those entries passed the walk's checks, and
// the fill they were checked against has not changed.
//
// That the page is unchanged is known from the slot's change count
// (CacheSlot::changes): every write of a slot's bytes marks the slot
// (markSlotDirty), and every other buffer shown, every emptying and so
// every page read into the slot counts too.  A page changes only through
// the one slot that holds it.  The page number and the fill are compared
// as well, which is cheap.
//
// A save in rising order after another also skips the binary searches of
// the root and index page when neither has changed (hintedPath).
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/file_control.h"
#include "storage/page.h"
#include "storage/tree.h"

namespace vv {

// Where the walk of the data page in `slot` for `key` may start: behind the
// entry of the hint when the hint holds for the page and that entry's key
// is below `key`; else 0.
inline std::ptrdiff_t hintedStart(const FileControl* fc, int slot, const CacheSlot& s, std::ptrdiff_t fill,
                                  const std::uint8_t* key) {
    const SaveHint& h = fc->saveHint;
    if (h.slot != slot || h.changes != s.changes || h.pageNo != s.pageNo || h.fill != fill) return 0;
    return compareKeys(fc, pageData(s) + h.keyPos + fc->keyOffset, key) < 0 ? h.nextPos : 0;
}

// After a save wrote its entry of `size` bytes at `pos` in the data page of
// `slot`, every entry before `pos` having a smaller key; fc->lastSearch is
// the search that led there.
inline void rememberSavedEntry(FileControl* fc, int slot, int pos, int size) {
    const CacheSlot& s = slotsOf(fc)[slot];
    SaveHint& h = fc->saveHint;
    h.changes = s.changes;
    h.slot = static_cast<std::int16_t>(slot);
    h.pageNo = s.pageNo;
    h.keyPos = static_cast<std::int16_t>(pos);
    h.nextPos = static_cast<std::int16_t>(pos + size);
    h.fill = pageField(s);
    h.pathKept = fc->lastSearch.keepable;
    if (h.pathKept) h.path = fc->lastSearch;
}

// The save moved leading entries of its page into the left neighbour,
// whose separator, the index entry just before the one the search ended
// at, now holds the key of the last entry moved: a key below the saved
// one.  The search for the saved key went to the right at that entry (it
// lies before where the search ended) and still would, so it takes the same
// way through the changed index page: its change count is taken again.
inline void keepSearchPastSeparator(FileControl* fc, int indexSlot) {
    SaveHint& h = fc->saveHint;
    if (h.pathKept && h.path.indexSlot == indexSlot) h.path.indexChanges = slotsOf(fc)[indexSlot].changes;
}

// Whether `key` is below the entry at every place of the trail.
inline bool trailAbove(const FileControl* fc, const std::uint8_t* key, const CacheSlot& s, const SearchTrail& t) {
    if (t.count < 0) return false;
    for (int i = 0; i < t.count; ++i)
        if (compareKeys(fc, key, pageData(s) + t.at[i]) >= 0) return false;
    return true;
}

// The search of the root and index page for a key above the one saved last
// takes the way the save's search took, when neither page has changed
// since (their slots' change counts): at each entry where that search went
// to the right its key was below the saved key, so below this one too; at
// each entry where it went to the left this key must be below the entry's,
// which is tested.  It then ends at the same entries, led to the same
// cached pages, and was checked the same way (the pages' checks read only
// bytes that have not changed, and the file only grows while slots keep
// their pages).  Sets the root and index positions, the index slot and the
// data slot of `path`; false when the hint does not hold.
inline bool hintedPath(FileControl* fc, const std::uint8_t* key, TreePath* path) {
    const SaveHint& h = fc->saveHint;
    if (!h.pathKept) return false;
    const CacheSlot* slots = slotsOf(fc);
    const CacheSlot& d = slots[h.slot];
    if (d.changes != h.changes || d.pageNo != h.pageNo || pageField(d) != h.fill ||
        compareKeys(fc, pageData(d) + h.keyPos + fc->keyOffset, key) >= 0)
        return false;
    const SearchDown& p = h.path;
    const CacheSlot& root = slots[0];
    const CacheSlot& index = slots[p.indexSlot];
    if (root.changes != p.rootChanges || index.changes != p.indexChanges || index.pageNo != p.indexPage ||
        !trailAbove(fc, key, root, p.rootTrail) || !trailAbove(fc, key, index, p.indexTrail))
        return false;
    path->rootPos = p.rootPos;
    path->indexSlot = p.indexSlot;
    path->indexPos = p.indexPos;
    path->dataSlot = h.slot;
    return true;
}

}  // namespace vv
