// The flat calls on a record buffer's identifiers: each finds the handle's
// file and works in its key layout (record/identifiers.h).
#include "engine/state.h"
#include "record/identifiers.h"
#include "storage/file_control.h"
#include "vadevudez.h"

using namespace vv;

extern "C" {

// An unknown handle gives null, since there is no room for an error code in the result.
void* zncreaterec(int16_t fileHandle, const char* classId, const void* objId) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? createRecord(*fc, classId, objId) : nullptr;
}

int16_t znresetrec(int16_t fileHandle, void* record) {
    FileControl* fc = lookupFile(fileHandle);
    // Only the handle is checked here; record goes on to resetRecord even when null.
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    return resetRecord(*fc, record);
}

int16_t zngetID(int16_t fileHandle, void* record, char* classId, void* objId) {
    FileControl* fc = lookupFile(fileHandle);
    // A null record gives the same code as an unknown handle, so the caller cannot tell the two
    // apart.
    if (!fc || !record) return ZN_E_BAD_FILE_HANDLE;
    return getIdentifiers(*fc, record, classId, objId);
}

int16_t znsetID(int16_t fileHandle, void* record, const char* classId, const void* objId) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc || !record) return ZN_E_BAD_FILE_HANDLE;
    return putIdentifiers(*fc, record, classId, objId);
}

int16_t zngetIDtype(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    // There is no error result: an unknown handle answers as text. A keyType of 0 or below is
    // numeric, 1 or above is text.
    return fc && fc->keyType <= 0 ? static_cast<int16_t>(ZN_KEYTYPE_NUMERIC) : static_cast<int16_t>(ZN_IDTYPE_TEXT);
}

int16_t znobjIDtosz(int16_t fileHandle, const void* objId, char* text) {
    FileControl* fc = lookupFile(fileHandle);
    // The result is 0 even when nothing is converted, and text then stays untouched.
    if (!fc || !objId || !text) return 0;
    objIdToText(*fc, objId, text);
    return 0;
}

int16_t znobjIDfromsz(int16_t fileHandle, void* objId, const char* text) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    // With a valid handle, a null objId counts as success and text is not read.
    if (!objId) return 0;
    return objIdFromText(*fc, objId, text);
}

}  // extern "C"
