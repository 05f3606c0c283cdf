// Attribute operations straight on a stored record: fetch it by its
// identifiers, read or change the attribute, save it again.
//
// A change that the insertion refuses (no value, too long, a broken record)
// is returned as the insertion's error and nothing is written: the stored
// record is unchanged and the caller learns that its value was not stored.
#include "engine/state.h"
#include "query/search.h"
#include "record/attribute.h"
#include "storage/file_control.h"
#include "storage/save.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// The stored record with these identifiers, or null.
std::uint8_t* fetchStored(FileControl* fc, const char* classId, const void* objId) {
    std::uint8_t key[kMaxKeyLength];
    buildKey(fc, classId, objId, key);
    return searchRecord(fc, SearchMode::Exact, key, true, FetchPart::Record, nullptr);
}

// Saves a changed record as znsaverec does, cursor included.
std::int16_t saveChanged(FileControl* fc, const std::uint8_t* rec) {
    const std::int16_t rc = saveRecord(fc, rec, nullptr, 0);
    fc->cursor.valid = 0;
    return rc;
}

}  // namespace

extern "C" {

void* znfindatt(int16_t fileHandle, const char* classId, const void* objId, int16_t attId,
                int16_t* count, void* buffer, int16_t size) {
    if (count) *count = 0;
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return nullptr;
    std::uint8_t* rec = fetchStored(fc, classId, objId);
    if (!rec) return nullptr;
    void* copy = copyAttribute(fc, rec, attId, count, buffer, size);
    znreleaserec(rec);
    return copy;
}

int16_t zndeleteatt(int16_t fileHandle, const char* classId, const void* objId, int16_t attId) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    std::uint8_t* rec = fetchStored(fc, classId, objId);
    if (!rec) return 0;
    std::int16_t rc = removeAttribute(fc, rec, attId);
    if (rc == 1) rc = saveChanged(fc, rec);
    znreleaserec(rec);
    return rc;
}

int16_t znsaveatt(int16_t fileHandle, const char* classId, const void* objId, int16_t attId,
                  const void* value, int16_t count) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    std::uint8_t* rec = fetchStored(fc, classId, objId);
    if (!rec) return 0;
    std::int16_t rc = insertAttribute(fc, &rec, attId, value, count);
    if (rc >= 0) rc = saveChanged(fc, rec);
    znreleaserec(rec);
    return rc;
}

}  // extern "C"
