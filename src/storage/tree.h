// The fixed-depth tree: root page (slot 0), index pages, data pages.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/le.h"
#include "storage/file_control.h"
#include "storage/tree_path.h"
#include "vadevudez.h"

namespace vv {

inline constexpr int kFound = 0;      // the entry has the key
inline constexpr int kGreater = 1;    // the entry is the first with a greater key

// Eight key bytes as one number, the first byte most significant: one
// load and, on a little-endian machine, one byte swap.
inline std::uint64_t keyWord(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// Key order: unsigned 32-bit numbers for numeric keys, else unsigned bytes
// over keyLength.  <0, 0, >0.  Inline: every level of every search compares
// keys, most of them short, where a call to memcmp costs more than the
// comparison.
inline int compareKeys(const FileControl* fc, const std::uint8_t* a, const std::uint8_t* b) {
    if (fc->keyType == ZN_KEYTYPE_NUMERIC) {
        std::uint32_t x = getU32(a), y = getU32(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Eight bytes at a time, read most significant first, so that unsigned
    // word order is byte order.
    int n = fc->keyLength, i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = keyWord(a + i), y = keyWord(b + i);
        if (x != y) return x < y ? -1 : 1;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Binary search of a root or index page: the position of the first entry
// whose key is not less than `key`, and that entry's child page.  Returns
// kFound / kGreater, or -20 when the child lies outside the file.
// `trail`, when given, gets the positions of the entries where the search
// went to the left.
int pageSearch(FileControl* fc, const std::uint8_t* key, int slot,
               std::int16_t* pos, std::int16_t* child, SearchTrail* trail = nullptr);

// Root to data entry.  Returns kFound / kGreater or a negative error.  The
// search is left in fc->lastSearch for the save hint.
int locate(FileControl* fc, const std::uint8_t* key, TreePath* path);

// Step to the neighbouring data page, keeping `keepDataSlot` cached.
// 1 moved (path updated, dataPos 0), 0 there is none, negative on error;
// -20 also for a path that no longer points at entries of the cached root
// and index pages.
int previousDataPage(FileControl* fc, TreePath* path, int keepDataSlot);
int nextDataPage(FileControl* fc, TreePath* path, int keepDataSlot);

// Moves the bytes from `source` up to the fill so that they start at
// `target` and changes the fill by target - source.  0 or -20.
std::int16_t shiftPage(FileControl* fc, int slot, int target, int source);

// Writes a byte string as an overflow chain, reusing the pages of the chain
// at `oldFirst` (<= 0: none) and freeing what is left of it.  The first
// page of the new chain, or a negative error.
std::int32_t writeChain(FileControl* fc, std::int32_t oldFirst, const std::uint8_t* bytes,
                        std::int32_t len, int keep);
// Reads a chain of exactly `max` bytes into `dst`.  0, or -20 for a chain
// that holds more or fewer bytes or breaks the chain rules.
std::int16_t readChain(FileControl* fc, std::int32_t first, std::uint8_t* dst,
                       std::int32_t max, int keep);

}  // namespace vv
