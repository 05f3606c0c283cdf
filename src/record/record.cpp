// The record buffer: one heap block holding a 16-bit total length, the
// class identifier, the object identifier and then the attribute items.
// The same bytes are what a data page stores, so these functions fix the
// stored form of a record as well.
//
// A record whose length field is shorter than its identifiers (one made for
// a file of another layout, or damaged by the caller) has no room for them:
// the identifier functions refuse it with -24 rather than touch bytes past
// its length.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "engine/errors.h"
#include "engine/le.h"
#include "engine/monitor.h"
#include "engine/state.h"
#include "storage/file_control.h"
#include "storage/page.h"
#include "vadevudez.h"

using namespace vv;

namespace {

constexpr zn_long kRecordTag = 0;

// Writes a text identifier into a fixed field: spaces, then the text up to
// the field's end or the first byte below 0x20 (its terminator or any
// control character).
void putIdText(std::uint8_t* field, int width, const char* text) {
    std::memset(field, ' ', static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) {
        auto c = static_cast<std::uint8_t>(text[i]);
        if (c < 0x20) break;
        field[i] = c;
    }
}

bool holdsIdentifiers(const FileControl* fc, const std::uint8_t* rec) { return get16(rec) >= recordHead(fc); }

void setIdentifiers(const FileControl* fc, std::uint8_t* rec, const char* classId, const void* objId) {
    if (classId) putIdText(rec + fc->classIdOffset, fc->classIdLength, classId);
    if (!objId) return;
    if (fc->keyType == ZN_KEYTYPE_NUMERIC) std::memcpy(rec + fc->objIdOffset, objId, 4);
    else putIdText(rec + fc->objIdOffset, fc->objIdLength, static_cast<const char*>(objId));
}

}  // namespace

extern "C" {

void* zncreaterec(int16_t fileHandle, const char* classId, const void* objId) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return nullptr;
    const int size = recordHead(fc);
    auto* rec = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(size), kRecordTag));
    if (!rec) {
        reportError(ZN_E_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Identifiers not given stay zero bytes, not spaces.
    std::memset(rec, 0, static_cast<std::size_t>(size));
    put16(rec, static_cast<std::int16_t>(size));
    setIdentifiers(fc, rec, classId, objId);
    monitorAdjustObjects(1);
    return rec;
}

void* zncopyrec(void* record) {
    if (!record) return nullptr;
    // A length below 2 would not even cover the length field itself.
    const std::int16_t len = get16(record);
    if (len < 2) return nullptr;
    void* copy = zn_alloc_mem(static_cast<zn_ulong>(len), kRecordTag);
    if (!copy) {
        reportError(ZN_E_NO_MEMORY, nullptr);
        return nullptr;
    }
    std::memcpy(copy, record, static_cast<std::size_t>(len));
    monitorAdjustObjects(1);
    return copy;
}

int16_t znreleaserec(void* record) {
    if (record) {
        monitorAdjustObjects(-1);
        zn_free_mem(record);
    }
    return 0;
}

int16_t znreleaseatt(void* attribute) {
    if (attribute) {
        monitorAdjustAttributes(-1);
        zn_free_mem(attribute);
    }
    return 0;
}

int16_t znresetrec(int16_t fileHandle, void* record) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (!record) return ZN_E_RECORD_NOT_INIT;
    auto* rec = static_cast<std::uint8_t*>(record);
    // Setting a longer length than the block has would let later readers
    // past its end.
    if (!holdsIdentifiers(fc, rec)) return ZN_E_RECORD_NOT_INIT;
    put16(rec, static_cast<std::int16_t>(recordHead(fc)));
    return 0;
}

int16_t znequalrecs(void* recordA, void* recordB) {
    if (!recordA || !recordB) return 0;
    const std::int16_t len = get16(recordA);
    if (get16(recordB) != len) return 0;
    if (len <= 2) return 1;
    return std::memcmp(recordA, recordB, static_cast<std::size_t>(len)) == 0 ? 1 : 0;
}

int16_t zngetID(int16_t fileHandle, void* record, char* classId, void* objId) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc || !record) return ZN_E_BAD_FILE_HANDLE;
    const auto* rec = static_cast<const std::uint8_t*>(record);
    if (!holdsIdentifiers(fc, rec)) return ZN_E_RECORD_NOT_INIT;
    if (classId) std::memcpy(classId, rec + fc->classIdOffset, static_cast<std::size_t>(fc->classIdLength));
    if (objId) std::memcpy(objId, rec + fc->objIdOffset, static_cast<std::size_t>(fc->objIdLength));
    return 0;
}

int16_t znsetID(int16_t fileHandle, void* record, const char* classId, const void* objId) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc || !record) return ZN_E_BAD_FILE_HANDLE;
    auto* rec = static_cast<std::uint8_t*>(record);
    if (!holdsIdentifiers(fc, rec)) return ZN_E_RECORD_NOT_INIT;
    setIdentifiers(fc, rec, classId, objId);
    return 0;
}

int16_t zngetIDtype(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc && fc->keyType <= 0 ? static_cast<int16_t>(ZN_KEYTYPE_NUMERIC) : static_cast<int16_t>(ZN_IDTYPE_TEXT);
}

int16_t znobjIDtosz(int16_t fileHandle, const void* objId, char* text) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc || !objId || !text) return 0;
    if (fc->keyType == ZN_KEYTYPE_NUMERIC) {
        std::snprintf(text, ZN_NUMERIC_ID_TEXT_SIZE, "%ld", static_cast<long>(get32(objId)));
        return 0;
    }
    const int n = fc->objIdLength;
    std::memcpy(text, objId, static_cast<std::size_t>(n));
    text[n] = 0;
    for (int i = n - 1; i >= 0 && static_cast<std::uint8_t>(text[i]) <= 0x20; --i) text[i] = 0;
    return 0;
}

int16_t znobjIDfromsz(int16_t fileHandle, void* objId, const char* text) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (!objId) return 0;
    if (fc->keyType == ZN_KEYTYPE_NUMERIC) {
        if (!text) return ZN_E_TYPE_CONFLICT;
        // A signed decimal number after optional white space; the value
        // keeps its low 32 bits, so 4294967295 reads as -1.
        char* end = nullptr;
        long long v = std::strtoll(text, &end, 10);
        if (end == text) return ZN_E_TYPE_CONFLICT;
        put32(objId, static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(v))));
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(objId);
    std::memset(out, ' ', static_cast<std::size_t>(fc->objIdLength));
    for (int i = 0; text && i < fc->objIdLength && text[i]; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
    return 0;
}

int16_t zngetddz(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? fc->dictHandle : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

int16_t znfileisopen(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc && fc->diskFileOpen ? 1 : 0;
}

int16_t zngetfilename(int16_t fileHandle, char* name) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (!name) return 0;
    // At most 299 characters, converted into the 300 bytes the caller
    // provides.  Where a character takes more than one byte (UTF-8), the
    // conversion stops before a character that would not fit, never inside
    // one, and always terminates.
    wchar_t cut[300];
    std::size_t n = std::wcslen(fc->fileName);
    if (n > 299) n = 299;
    std::wmemcpy(cut, fc->fileName, n);
    cut[n] = 0;
    plat::wideToAnsi(cut, name, ZN_FILENAME_SIZE);
    return 0;
}

int16_t zngetfilenamew(int16_t fileHandle, wchar_t* name) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (name) std::wcscpy(name, fc->fileName);
    return 0;
}

zn_ulong zngetuserversID(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? static_cast<zn_ulong>(fc->userVersionId) : 0;
}

zn_long zngetnrecs(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? static_cast<zn_long>(fc->recordCount) : -1;
}

}  // extern "C"
