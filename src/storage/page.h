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

// H: the record head (length word and identifiers), also the offset of the
// first attribute item.
inline int recordHead(const FileControl* fc) { return fc->keyOffset + fc->keyLength; }

}  // namespace vv
