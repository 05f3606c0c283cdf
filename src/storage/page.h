// Page kinds and the fields of a cached page, read and written through the
// little-endian helpers.
#pragma once

#include <cstdint>

#include "engine/le.h"
#include "storage/file_control.h"

namespace vv {

inline constexpr std::uint8_t kPageIndex = 1;     // root or index page
inline constexpr std::uint8_t kPageData = 2;
inline constexpr std::uint8_t kPageFree = 3;
inline constexpr std::uint8_t kPageOverflow = 4;

inline constexpr std::int16_t kFormatVersion = 103;
inline constexpr int kHeaderImageSize = 30;
inline constexpr int kPageHeadSize = 3;
inline constexpr int kChainHeadSize = 5;

inline std::uint8_t pageKind(const CacheSlot& s) { return s.buffer[0]; }
inline void setPageKind(CacheSlot& s, std::uint8_t k) { s.buffer[0] = k; }
// Fill of an index or data page; next page of a free page; 5 + bytes of an
// overflow page.
inline std::int16_t pageField(const CacheSlot& s) { return get16(s.buffer + 1); }
inline void setPageField(CacheSlot& s, std::int16_t v) { put16(s.buffer + 1, v); }
inline std::uint8_t* pageData(CacheSlot& s) { return s.buffer + kPageHeadSize; }
inline const std::uint8_t* pageData(const CacheSlot& s) { return s.buffer + kPageHeadSize; }

// The size of a root or index entry: the key and the child page.
inline void setEntrySize(FileControl* fc, int keyLength) {
    fc->entrySize = static_cast<std::int16_t>(keyLength + 2);
    fc->entryReciprocal = static_cast<std::uint32_t>((std::uint64_t{1} << 32) / static_cast<std::uint64_t>(fc->entrySize) + 1);
}

// The number of root or index entries in `fill` bytes (0 <= fill < 2^16),
// or -1 when the fill is no multiple of the entry size.  For such fills the
// product with the reciprocal is exact; the test of the quotient holds
// whatever the reciprocal, so a division decides when it fails.
inline int wholeEntries(const FileControl* fc, int fill) {
    const int q = static_cast<int>((static_cast<std::uint64_t>(fill) * fc->entryReciprocal) >> 32);
    if (q * fc->entrySize == fill) return q;
    return fill % fc->entrySize == 0 ? fill / fc->entrySize : -1;
}

// H: the record head (length word and identifiers), also the offset of the
// first attribute item.
inline int recordHead(const FileControl* fc) { return fc->keyOffset + fc->keyLength; }

}  // namespace vv
