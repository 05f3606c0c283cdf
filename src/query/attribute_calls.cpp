// The flat calls on a record buffer's attributes: each finds the handle's
// file and hands it to the record layer (record/attribute.h), which works
// in the file's key layout and dictionary.
#include "engine/state.h"
#include "record/attribute.h"
#include "storage/file_control.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// The checks both exported forms share: -21 or -24, else 0 with the file.
std::int16_t checkRecordArgs(int16_t fileHandle, void** record, FileControl** fc) {
    *fc = lookupFile(fileHandle);
    if (!*fc) return ZN_E_BAD_FILE_HANDLE;
    if (!record || !*record) return ZN_E_RECORD_NOT_INIT;
    return 0;
}

}  // namespace

extern "C" {

void* zncopyfirstatt(int16_t fileHandle, void* record, int16_t* attId, int16_t* count, void* buffer, int16_t size) {
    return copyFirstAttribute(lookupFile(fileHandle), record, attId, count, buffer, size);
}

void* zncopynextatt(int16_t fileHandle, void* record, int16_t* attId, int16_t* count, void* buffer, int16_t size) {
    return copyNextAttribute(lookupFile(fileHandle), record, attId, count, buffer, size);
}

void* zncopyatt(int16_t fileHandle, void* record, int16_t attId, int16_t* count, void* buffer, int16_t size) {
    return copyAttributeOf(lookupFile(fileHandle), record, attId, count, buffer, size);
}

wchar_t* zncopywsz(int16_t fileHandle, void* record, int16_t attId, wchar_t* buffer, zn_long size, zn_long charset) {
    return copyWideText(lookupFile(fileHandle), record, attId, buffer, size, charset);
}

int16_t zninsertwsz(int16_t fileHandle, void** record, int16_t attId, const wchar_t* text, zn_long charset) {
    return insertWideText(lookupFile(fileHandle), record, attId, text, charset);
}


int16_t zninsertatt(int16_t fileHandle, void** record, int16_t attId, const void* value,
                    int16_t count) {
    FileControl* fc;
    if (std::int16_t rc = checkRecordArgs(fileHandle, record, &fc)) return rc;
    auto* rec = static_cast<std::uint8_t*>(*record);
    const std::int16_t rc = insertAttribute(fc, &rec, attId, value, count);
    *record = rec;
    return rc;
}

int16_t znremoveatt(int16_t fileHandle, void** record, int16_t attId) {
    FileControl* fc;
    if (std::int16_t rc = checkRecordArgs(fileHandle, record, &fc)) return rc;
    const std::int16_t rc = removeAttribute(fc, static_cast<std::uint8_t*>(*record), attId);
    return rc == 1 ? static_cast<std::int16_t>(0) : rc;
}

}  // extern "C"
