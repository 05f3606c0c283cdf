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

#include "record/identifiers.h"

#include "engine/errors.h"
#include "engine/le.h"
#include "engine/monitor.h"
#include "vadevudez.h"

namespace vv {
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

bool holdsIdentifiers(const KeyLayout& l, const std::uint8_t* rec) { return get16(rec) >= recordHeadOf(l); }

void setIdentifiers(const KeyLayout& l, std::uint8_t* rec, const char* classId, const void* objId) {
    if (classId) putIdText(rec + l.classIdOffset, l.classIdLength, classId);
    if (!objId) return;
    if (l.keyType == ZN_KEYTYPE_NUMERIC) std::memcpy(rec + l.objIdOffset, objId, 4);
    else putIdText(rec + l.objIdOffset, l.objIdLength, static_cast<const char*>(objId));
}

}  // namespace

void* createRecord(const KeyLayout& l, const char* classId, const void* objId) {
    const int size = recordHeadOf(l);
    auto* rec = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(size), kRecordTag));
    if (!rec) {
        reportError(ZN_E_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Identifiers not given stay zero bytes, not spaces.
    std::memset(rec, 0, static_cast<std::size_t>(size));
    put16(rec, static_cast<std::int16_t>(size));
    setIdentifiers(l, rec, classId, objId);
    monitorAdjustObjects(1);
    return rec;
}

std::int16_t resetRecord(const KeyLayout& l, void* record) {
    if (!record) return ZN_E_RECORD_NOT_INIT;
    auto* rec = static_cast<std::uint8_t*>(record);
    // Setting a longer length than the block has would let later readers
    // past its end.
    if (!holdsIdentifiers(l, rec)) return ZN_E_RECORD_NOT_INIT;
    put16(rec, static_cast<std::int16_t>(recordHeadOf(l)));
    return 0;
}

std::int16_t getIdentifiers(const KeyLayout& l, const void* record, char* classId, void* objId) {
    const auto* rec = static_cast<const std::uint8_t*>(record);
    if (!holdsIdentifiers(l, rec)) return ZN_E_RECORD_NOT_INIT;
    if (classId) std::memcpy(classId, rec + l.classIdOffset, static_cast<std::size_t>(l.classIdLength));
    if (objId) std::memcpy(objId, rec + l.objIdOffset, static_cast<std::size_t>(l.objIdLength));
    return 0;
}

std::int16_t putIdentifiers(const KeyLayout& l, void* record, const char* classId, const void* objId) {
    auto* rec = static_cast<std::uint8_t*>(record);
    if (!holdsIdentifiers(l, rec)) return ZN_E_RECORD_NOT_INIT;
    setIdentifiers(l, rec, classId, objId);
    return 0;
}

void objIdToText(const KeyLayout& l, const void* objId, char* text) {
    if (l.keyType == ZN_KEYTYPE_NUMERIC) {
        std::snprintf(text, ZN_NUMERIC_ID_TEXT_SIZE, "%ld", static_cast<long>(get32(objId)));
        return;
    }
    const int n = l.objIdLength;
    std::memcpy(text, objId, static_cast<std::size_t>(n));
    text[n] = 0;
    for (int i = n - 1; i >= 0 && static_cast<std::uint8_t>(text[i]) <= 0x20; --i) text[i] = 0;
}

std::int16_t objIdFromText(const KeyLayout& l, void* objId, const char* text) {
    if (l.keyType == ZN_KEYTYPE_NUMERIC) {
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
    std::memset(out, ' ', static_cast<std::size_t>(l.objIdLength));
    for (int i = 0; text && i < l.objIdLength && text[i]; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
    return 0;
}

}  // namespace vv

using namespace vv;


extern "C" {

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

int16_t znequalrecs(void* recordA, void* recordB) {
    if (!recordA || !recordB) return 0;
    const std::int16_t len = get16(recordA);
    if (get16(recordB) != len) return 0;
    if (len <= 2) return 1;
    return std::memcmp(recordA, recordB, static_cast<std::size_t>(len)) == 0 ? 1 : 0;
}

}  // extern "C"
