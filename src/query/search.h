// Finding records: search keys, the one fetch routine and the cursor.
//
// Every fetch of a stored record (by key, in key order, members, the
// attachment functions, the stream writer) goes through searchRecord.  It
// locates the key (or steps from the cursor), copies what it lands on into
// a new block owned by the caller and leaves the cursor there.
//
// The cursor lives in the FileControl (FileCursor): `path` (root position, index
// slot, index position, data slot, data position) is trusted only while
// `valid` is set, which survives between calls only for a file held
// open or in memory.  `currentKey` / `currentClassId` name the record last
// returned (or the key set by znseek) and survive every call.
#pragma once

#include <cstdint>

#include "storage/file_control.h"
#include "storage/record_key.h"

namespace vv {

enum class SearchMode : std::int16_t {
    Exact = 0,        // only the record with this key
    EqualOrNext = 1,  // this key or the next greater one
    AtOrAfter = 2,    // the entry found, whatever it is (any other value too)
    Next = 3,         // the record after this key (after the cursor)
    Previous = 4,     // the record before this key (before the cursor)
};

enum class FetchPart : std::int16_t {
    Record = 0,            // a copy of the record
    AttachmentLength = 1,  // only *attachmentLength; returns null
    Attachment = 2,        // the attachment as a block of its length
};

// Makes a search key of fc->keyLength bytes in `key` from identifier texts
// (blank-padded, cut at the first byte below 32 or at the field length), or
// for numeric keys from the 4-byte number at `objId`.  A null identifier
// leaves its part blank (numeric: zero).
void buildKey(const FileControl* fc, const char* classId, const void* objId, std::uint8_t* key);

// A class identifier of fc->classIdLength bytes from a caller's text, as
// the member functions compare it: a text of classIdLength bytes or more
// gives its first classIdLength bytes exactly as they are (control bytes
// included); a shorter text ends at its terminator and is padded with
// blanks the way records store it, so callers may pass "AB" for a class of
// four bytes; and an empty text (a zero first byte, as in the four zero
// bytes of a record made without a class) gives zero bytes.  The text is
// never read past its terminator.
void classIdFromText(const FileControl* fc, const char* text, std::uint8_t* out);

// The fetch routine.  `key` holds fc->keyLength bytes.  A mode value
// outside the enumeration acts as AtOrAfter.  `attachmentLength` (may be
// null for FetchPart::Record) is set to 0 on entry.  Returns a new block
// (zn_alloc_mem) or null; fc->lastError stays 0 when nothing simply fits.
// Opens the file for reading for the call when it is neither held open nor
// in memory.
std::uint8_t* searchRecord(FileControl* fc, SearchMode mode, const std::uint8_t* key,
                           bool resetCursor, FetchPart part, std::int32_t* attachmentLength);

// Whether the record with `key`, just fetched, may carry an attachment:
// false only when the cursor still stands on its entry and that entry has
// no attachment page, so that the caller is spared a second search.
bool cursorMayHaveAttachment(FileControl* fc, const std::uint8_t* key);

// searchRecord in `mode` (Next or Previous) from `key`, repeated until a
// record passes the file's filters; null when none is left.
std::uint8_t* searchPassing(FileControl* fc, const std::uint8_t* key, SearchMode mode);

}  // namespace vv
