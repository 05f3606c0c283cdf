// Setting up the FileControl of a data file from a key layout.
#pragma once

#include <cstdint>

namespace vv {

struct FileControlParams {
    std::int16_t dictHandle;
    const wchar_t* path;        // null or empty: an in-memory file
    std::int16_t pageSize;
    std::int16_t keyType;       // -4 numeric object identifiers
    std::int16_t keyOrder;
    std::int16_t classIdLength;
    std::int16_t objIdLength;
    int cacheSetting;           // data slots: clamp(cache + 2, 2, 20)
    std::uint32_t userVersion;  // 0 accepts any file
    bool ownsDictionary;
};

// A new file entry with its key layout and slot buffers; nothing is read or
// written.  The file handle, or -5 / -6 / -20 (reported with the path), -2
// or the table's error.  On failure no entry is left (the dictionary is the
// caller's to release).
std::int16_t setupFileControl(const FileControlParams& p);

// Gives up a file entry without writing anything: closes its OS file, frees
// its pages and releases the entry (with a dictionary it owns).
void discardFileEntry(std::int16_t handle);

// Widens a narrow path of a data file function into `out`.  Paths of more
// than 300 characters are not cut: false, and the caller reports -5.
inline constexpr int kPathBuf = 301;
bool widenDataPath(const char* path, wchar_t out[kPathBuf]);

}  // namespace vv
