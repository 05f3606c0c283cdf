// Fetching records by key and in key order, skipping those that fail the
// file's filters.
#include <cstring>

#include "engine/state.h"
#include "query/filter.h"
#include "query/search.h"
#include "vadevudez.h"

namespace vv {
namespace {

// Continues from a fetched record in `mode` until one passes the filters.
// The failing record is released before the next search, which starts
// from a copy of its key.
std::uint8_t* skipFailing(FileControl* fc, std::uint8_t* record, SearchMode mode) {
    while (record && fc->filters.count != 0 && !passesFilters(fc, record)) {
        std::uint8_t key[kMaxKeyLength];
        std::memcpy(key, recordKey(fc, record), static_cast<std::size_t>(fc->keyLength));
        znreleaserec(record);
        record = searchRecord(fc, mode, key, false, FetchPart::Record, nullptr);
    }
    return record;
}

std::uint8_t* fetchFiltered(FileControl* fc, SearchMode mode, const std::uint8_t* key, bool reset,
                            SearchMode onward) {
    return skipFailing(fc, searchRecord(fc, mode, key, reset, FetchPart::Record, nullptr), onward);
}

// A walk step from a given record's key, or from the current key.
void* step(std::int16_t handle, void* record, SearchMode mode) {
    FileControl* fc = lookupFile(handle);
    if (!fc) return nullptr;
    if (record) return fetchFiltered(fc, mode, recordKey(fc, record), true, mode);
    return fetchFiltered(fc, mode, fc->cursor.currentKey, false, mode);
}

void* boundary(std::int16_t handle, std::uint8_t fillByte, SearchMode mode, SearchMode onward) {
    FileControl* fc = lookupFile(handle);
    if (!fc) return nullptr;
    fc->cursor.valid = 0;
    std::uint8_t key[kMaxKeyLength];
    std::memset(key, fillByte, sizeof key);
    return fetchFiltered(fc, mode, key, true, onward);
}

}  // namespace

std::uint8_t* searchPassing(FileControl* fc, const std::uint8_t* key, SearchMode mode) {
    return fetchFiltered(fc, mode, key, false, mode);
}

}  // namespace vv

using vv::SearchMode;

extern "C" {

void* znfirstrec(int16_t fileHandle) {
    return vv::boundary(fileHandle, 0x00, SearchMode::AtOrAfter, SearchMode::Next);
}

// The last record is searched below the key of bytes 0xFE, so a record whose
// key lies above it is left to a backward walk from elsewhere.
void* znlastrec(int16_t fileHandle) {
    return vv::boundary(fileHandle, 0xFE, SearchMode::Previous, SearchMode::Previous);
}

void* znnextrec(int16_t fileHandle, void* record) {
    return vv::step(fileHandle, record, SearchMode::Next);
}

void* znprevrec(int16_t fileHandle, void* record) {
    return vv::step(fileHandle, record, SearchMode::Previous);
}

void* znfindrec(int16_t fileHandle, const char* classId, const void* objId, int16_t mode) {
    vv::FileControl* fc = vv::lookupFile(fileHandle);
    if (!fc) return nullptr;
    std::uint8_t key[vv::kMaxKeyLength];
    vv::buildKey(fc, classId, objId, key);
    auto searchMode = static_cast<SearchMode>(mode);
    std::uint8_t* record = vv::searchRecord(fc, searchMode, key, true, vv::FetchPart::Record, nullptr);
    // An exact find returns the record whatever the filters say.
    if (searchMode == SearchMode::Exact) return record;
    return vv::skipFailing(fc, record, SearchMode::Next);
}

int16_t znseek(int16_t fileHandle, const char* classId, const void* objId) {
    vv::FileControl* fc = vv::lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    fc->cursor.valid = 0;
    vv::buildKey(fc, classId, objId, fc->cursor.currentKey);
    // The class is kept as the members functions compare it: blank-padded
    // like a stored one.
    std::memset(fc->cursor.currentClassId, 0, sizeof fc->cursor.currentClassId);
    if (classId) vv::classIdFromText(fc, classId, fc->cursor.currentClassId);
    return 0;
}

}  // extern "C"
