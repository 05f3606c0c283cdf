// Reading the entries of cached root, index and data pages.
//
// A root or index entry is the key followed by the 16-bit child page.  A
// data page entry begins with a signed 16-bit length word: +L for a normal
// entry (the record itself), -(H + 4) for the short extended form (head,
// first overflow page, overflow length), -E with E >= H + 10 for the long
// extended form (head, first overflow page, overflow length, first
// attachment page, 32-bit attachment length, then an inline body when the
// first overflow page is 0).
#pragma once

#include <cstdint>
#include <cstring>

#include "storage/file_control.h"
#include "storage/page.h"

namespace vv {

// Offsets behind the record head H of an extended entry.
inline constexpr int kExtOverflowPage = 0;
inline constexpr int kExtOverflowLength = 2;
inline constexpr int kExtAttachPage = 4;
inline constexpr int kExtAttachLength = 6;
inline constexpr int kExtShortTail = 4;   // H + 4: the short form
inline constexpr int kExtLongTail = 10;   // H + 10: the long form without body

inline CacheSlot& slotAt(FileControl* fc, int slot) { return slotsOf(fc)[slot]; }
inline std::uint8_t* slotData(FileControl* fc, int slot) { return pageData(slotsOf(fc)[slot]); }
inline int slotFill(FileControl* fc, int slot) { return pageField(slotsOf(fc)[slot]); }
inline void setSlotFill(FileControl* fc, int slot, int fill) {
    setPageField(slotsOf(fc)[slot], static_cast<std::int16_t>(fill));
}
inline void markDirty(FileControl* fc, int slot) { markSlotDirty(slotsOf(fc)[slot]); }

// Root and index entries.
inline std::uint8_t* indexKeyAt(FileControl* fc, int slot, int pos) { return slotData(fc, slot) + pos; }
inline std::int16_t indexChildAt(FileControl* fc, int slot, int pos) {
    return get16(slotData(fc, slot) + pos + fc->keyLength);
}
inline void setIndexKey(FileControl* fc, int slot, int pos, const std::uint8_t* key) {
    std::memmove(slotData(fc, slot) + pos, key, static_cast<std::size_t>(fc->keyLength));
}

// Data entries: the absolute size and the key of the entry at `pos`.
inline int entrySizeAt(const std::uint8_t* data, int pos) {
    int w = get16(data + pos);
    return w < 0 ? -w : w;
}
inline const std::uint8_t* entryKeyAt(const FileControl* fc, const std::uint8_t* data, int pos) {
    return data + pos + fc->keyOffset;
}

// The key of the end record: keyLength bytes 0xFF.
inline bool isEndKey(const FileControl* fc, const std::uint8_t* key) {
    for (int i = 0; i < fc->keyLength; ++i)
        if (key[i] != 0xFF) return false;
    return true;
}

// Position of the entry that ends exactly at `end` in a data page, walking
// from 0; -1 when the walk does not meet `end` (or `end` is 0).
inline int entryEndingAt(const std::uint8_t* data, int end) {
    int pos = 0;
    while (pos < end) {
        int size = entrySizeAt(data, pos);
        if (size == 0) return -1;
        if (pos + size == end) return pos;
        pos += size;
    }
    return -1;
}

}  // namespace vv
