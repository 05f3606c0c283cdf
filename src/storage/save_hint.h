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
// `slot`, every entry before `pos` having a smaller key.
inline void rememberSavedEntry(FileControl* fc, int slot, int pos, int size) {
    const CacheSlot& s = slotsOf(fc)[slot];
    fc->saveHint = SaveHint{s.changes, static_cast<std::int16_t>(slot), s.pageNo, static_cast<std::int16_t>(pos),
                            static_cast<std::int16_t>(pos + size), pageField(s)};
}

}  // namespace vv
