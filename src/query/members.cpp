// Members of a class: the records whose class identifier equals a given one,
// walked in key order.
//
// When the class identifier heads the key, the members of a class lie
// together and a walk stops at the first record of another class.  When the
// key is the object identifier alone, members are scattered and a walk
// examines every record in its direction until it finds one.  Either way a
// member must also pass the file's filters.
//
// The file is held for reading for the whole walk, so that the cursor stays
// valid between its steps and only the first one searches the index.
#include <cstring>

#include "engine/le.h"
#include "engine/state.h"
#include "query/filter.h"
#include "query/search.h"
#include "record/attribute.h"
#include "storage/access.h"
#include "storage/file_control.h"
#include "vadevudez.h"

namespace vv {

namespace {

enum class Direction { First, Next, Previous };

bool classHeadsKey(const FileControl* fc) { return fc->classIdOffset == fc->keyOffset; }

bool sameClass(const FileControl* fc, const std::uint8_t* record, const std::uint8_t* classId) {
    return std::memcmp(record + fc->classIdOffset, classId, static_cast<std::size_t>(fc->classIdLength)) == 0;
}

// A record the caller hands in must hold its identifiers.
bool holdsIdentifiers(const FileControl* fc, const void* record) {
    return get16(record) >= attributeAreaStart(fc);
}

// The walk behind the member functions: from `startKey` (or currentKey) in
// `dir`, the first member of `classId` (or currentClassId) that passes the
// filters, as a new record; null when there is none.
std::uint8_t* memberWalk(FileControl* fc, const std::uint8_t* classId, const std::uint8_t* startKey,
                         Direction dir) {
    FileAccess access(fc, kModeRead);
    if (!access.ok()) return nullptr;

    std::uint8_t cls[4];
    std::uint8_t key[kMaxKeyLength];
    std::memcpy(cls, classId ? classId : fc->cursor.currentClassId, static_cast<std::size_t>(fc->classIdLength));
    std::memcpy(key, startKey ? startKey : fc->cursor.currentKey, static_cast<std::size_t>(fc->keyLength));
    SearchMode mode = dir == Direction::First ? SearchMode::EqualOrNext
                      : dir == Direction::Next ? SearchMode::Next
                                               : SearchMode::Previous;
    const bool contiguous = classHeadsKey(fc);
    for (;;) {
        std::uint8_t* rec = searchRecord(fc, mode, key, false, FetchPart::Record, nullptr);
        if (!rec) break;
        const bool member = sameClass(fc, rec, cls);
        if (member && (fc->filters.count == 0 || passesFilters(fc, rec))) return rec;
        std::memcpy(key, recordKey(fc, rec), static_cast<std::size_t>(fc->keyLength));
        znreleaserec(rec);
        // Beyond this class's run of keys there are no more members.
        if (!member && contiguous) break;
        if (mode == SearchMode::EqualOrNext) mode = SearchMode::Next;
    }
    // Nothing found: a following znnextmember / znprevmember with NULL goes
    // on from the last key examined, in the same class.  That key is the
    // record the cursor rests on (if it is still valid), so the next call
    // goes on from the same place whether the file was held open or not,
    // and whatever the key layout: after the last member of a class, a step
    // back finds that member again.
    std::memcpy(fc->cursor.currentKey, key, static_cast<std::size_t>(fc->keyLength));
    std::memcpy(fc->cursor.currentClassId, cls, static_cast<std::size_t>(fc->classIdLength));
    return nullptr;
}

// First and last: the class's run of keys is entered from its lower or
// upper end, or, when the class does not head the key, from the file's.
void* walkFromEnd(int16_t fileHandle, const char* classId, std::uint8_t fill, Direction dir) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return nullptr;
    if (!classId && fc->classIdLength > 0) return nullptr;
    fc->cursor.valid = 0;
    std::uint8_t key[kMaxKeyLength];
    std::memset(key, fill, sizeof key);
    std::uint8_t cls[4] = {};
    if (classId) classIdFromText(fc, classId, cls);
    if (classHeadsKey(fc) && fc->classIdLength > 0)
        std::memcpy(key, cls, static_cast<std::size_t>(fc->classIdLength));
    return memberWalk(fc, cls, key, dir);
}

// Next and previous: from a record (its class and key), or with NULL from
// the current position.
void* walkFrom(int16_t fileHandle, void* record, Direction dir) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return nullptr;
    if (!record) return memberWalk(fc, nullptr, nullptr, dir);
    if (!holdsIdentifiers(fc, record)) return nullptr;
    fc->cursor.valid = 0;
    const auto* rec = static_cast<const std::uint8_t*>(record);
    return memberWalk(fc, rec + fc->classIdOffset, recordKey(fc, rec), dir);
}

}  // namespace

}  // namespace vv

using namespace vv;

extern "C" {

int16_t znismember(int16_t fileHandle, void* record, const char* classId) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc || !record || !holdsIdentifiers(fc, record)) return 0;
    if (fc->classIdLength == 0) return 1;
    if (!classId) return 0;
    std::uint8_t cls[4];
    classIdFromText(fc, classId, cls);
    return sameClass(fc, static_cast<const std::uint8_t*>(record), cls) ? 1 : 0;
}

void* znfirstmember(int16_t fileHandle, const char* classId) {
    return walkFromEnd(fileHandle, classId, 0x00, Direction::First);
}

void* znlastmember(int16_t fileHandle, const char* classId) {
    return walkFromEnd(fileHandle, classId, 0xFE, Direction::Previous);
}

void* znnextmember(int16_t fileHandle, void* record) { return walkFrom(fileHandle, record, Direction::Next); }

void* znprevmember(int16_t fileHandle, void* record) { return walkFrom(fileHandle, record, Direction::Previous); }

}  // extern "C"
