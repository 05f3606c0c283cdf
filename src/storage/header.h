// The header page (page 0) of a data file: the 30-byte header image, the
// identifier lengths and the user type table.
#pragma once

#include <cstdint>

#include "storage/file_control.h"

namespace vv {

// Header offsets.
inline constexpr int kHdrFormatVersion = 0;
inline constexpr int kHdrUserVersion = 4;
inline constexpr int kHdrPageSize = 10;
inline constexpr int kHdrKeyOffset = 12;
inline constexpr int kHdrKeyType = 14;
inline constexpr int kHdrCounts = 16;       // pageCount, rootPage, freePageHead, recordCount
inline constexpr int kHdrPageCount = 16;
inline constexpr int kHdrRootPage = 18;
inline constexpr int kHdrFreePageHead = 20;
inline constexpr int kHdrRecordCount = 22;
inline constexpr int kHdrCountsSize = 10;
inline constexpr int kHdrUpdateVersion = 26;
inline constexpr int kHdrClassIdLength = 50;
inline constexpr int kHdrObjIdLength = 52;
inline constexpr int kHdrUserTypeCount = 54;
inline constexpr int kHdrUserTypes = 56;

// The smallest page size a data file may have.  Below it the header's user
// type table and the split rules of the data pages stop making sense.
inline constexpr int kMinPageSize = 512;
// Page numbers are signed 16-bit: page 32766 is the last one a file can have.
inline constexpr int kMaxPageCount = 32767;

// The header image: header bytes 0..29 and the FileControl fields that
// mirror them (formatVersion .. updateVersion), field by field.
void decodeHeaderImage(const std::uint8_t bytes[30], FileControl* fc);
void encodeHeaderImage(const FileControl* fc, std::uint8_t bytes[30]);

// Writes pageCount, rootPage, freePageHead and recordCount (offset 16) into
// the transaction of the open file.  0 or -1 / -2 (lastError is left to the
// caller).
std::int16_t writeHeaderCounts(FileControl* fc);

// The most user type pairs a header page of this size holds.
inline int maxUserTypePairs(int pageSize) { return pageSize > kHdrUserTypes ? (pageSize - kHdrUserTypes) / 4 : 0; }

// Reads at most `room` (type identifier, size) pairs from the header into
// ids/sizes: the number read.  A count the page cannot hold is reported as
// -1 "I/O error" and reads nothing.  An in-memory file has none.
int readUserTypeTable(FileControl* fc, std::int16_t* ids, std::int16_t* sizes, int room);
// Writes the dictionary's registered types into the header of the OS file,
// which the caller holds open for update, and clears userTypesDirty (a file
// whose dictionary is gone gets an empty table).  0 or -1 (lastError -1;
// the caller reports it).
std::int16_t storeUserTypes(FileControl* fc);
// The same for any file: acquires it for update first and releases it when
// this call opened it.  0, -1 (no dictionary, or reported as "I/O error"),
// or the acquire's error (-17, -16, ...).
std::int16_t writeUserTypeTable(FileControl* fc);

}  // namespace vv
