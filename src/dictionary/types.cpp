// Data types: the mapping from attribute identifiers to types, item sizes,
// the registered sizes of binary user types, and the creation and release of
// dictionaries.
#include <cstdio>
#include <cstring>

#include "dictionary/dictionary.h"
#include "engine/errors.h"
#include "engine/state.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// The word in "what" is appended without a space, so "type" gives "Unknown attributetype
// (id=1060)". Both uses share one warning number, so a size warning that closely follows a type
// warning is suppressed as a repeat.
void warnUnknown(const char* what, std::int32_t id) {
    char text[64];
    std::snprintf(text, sizeof text, "Unknown attribute%s (id=%hd)", what, static_cast<short>(id));
    reportWarning(kWarnUnknownType, text);
}

}  // namespace

extern "C" {

// Every allocation failure comes back as -1; the specific code has already been reported by then.
// The lengths and types are stored as given, without a range check.
int16_t ddz_createdatabase(const char* name, int16_t pageSize, int16_t keyType, int16_t keyOrder,
                           int16_t classIdLength, int16_t objIdLength, zn_long userVersionId) {
    Dictionary* d = nullptr;
    std::int16_t h = allocDictEntry(&d);
    if (h < 0) return -1;
    if (name) {
        // Stops one byte short of the field, so the zero left by the allocation ends even a name
        // that is cut.
        for (std::size_t i = 0; i < sizeof d->name - 1 && name[i]; ++i) d->name[i] = name[i];
    }
    d->pageSize = pageSize;
    d->keyType = keyType;
    d->keyOrder = keyOrder;
    d->classIdLength = classIdLength;
    d->objIdLength = objIdLength;
    d->userVersionId = userVersionId;
    return h;  // the entry came zeroed: mode 0, no tables, no password
}

// Returns 0 for a bad or empty handle too, since the release ignores those.
int16_t ddz_releasedatabase(int16_t dictHandle) {
    releaseDictEntry(dictHandle);
    return 0;
}

// Returns 0 for a new type, 1 when the same id and size are already registered, and an error when
// the id is known with another size, which leaves the first size in force.
int16_t ddz_registerdatatype(int16_t dictHandle, int16_t typeId, int16_t size) {
    Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return ZN_E_BAD_FILE_HANDLE;  // as vadevudez.h promises; the lookup reported -27
    for (std::int32_t i = 0; i < d->userTypeCount; ++i) {
        if (d->userTypes[i].id != typeId) continue;
        if (d->userTypes[i].size == size) return 1;
        char name[32];
        std::snprintf(name, sizeof name, "AttId = %hd", static_cast<short>(typeId));
        return reportErrorA(ZN_E_USER_SIZES, name);
    }
    // The count is 16 bits wide; a table that cannot count one more entry
    // cannot grow either.
    if (d->userTypeCount == INT16_MAX) return reportError(ZN_E_NO_MEMORY, nullptr);
    // Grows by one entry. The result goes into a separate pointer so that a failed reallocation
    // leaves the old table and its count usable.
    auto bytes = static_cast<zn_ulong>(sizeof(UserType) * static_cast<std::size_t>(d->userTypeCount + 1));
    void* grown = zn_realloc_mem(d->userTypes, bytes, 0);
    if (!grown) return reportError(ZN_E_NO_MEMORY, nullptr);
    d->userTypes = static_cast<UserType*>(grown);
    d->userTypes[d->userTypeCount].id = typeId;
    d->userTypes[d->userTypeCount].size = size;
    ++d->userTypeCount;
    return 0;
}

// Drops the sign, then lets the last three digits choose the type: 2120 leaves 120 and is a short,
// -1320 leaves 320 and is a float. Remainders 600 to 899 are binary, and the whole identifier
// serves as the type, so 2650 stays 2650.
int16_t ddz_getdatatype(int16_t attId) {
    // Computed in 32 bits: |-32768| does not fit 16.  Binary identifiers are
    // returned as they came in, so -32768 stays -32768.
    std::int32_t a = attId < 0 ? -static_cast<std::int32_t>(attId) : attId;
    // Below 1000 the number is already a type and passes through, less its sign.
    if (a < 1000) return static_cast<int16_t>(a);
    std::int32_t last = a % 1000;
    if (last < 50) return ZN_DT_BYTE;
    if (last < 100) {
        warnUnknown("type", a);
        return static_cast<int16_t>(a);
    }
    if (last < 200) return ZN_DT_SHORT;
    if (last < 250) return ZN_DT_LONG;
    if (last < 300) return ZN_DT_DATE;
    if (last < 400) return ZN_DT_FLOAT;
    if (last < 450) return ZN_DT_DOUBLE;
    if (last < 500) return ZN_DT_POINT;
    if (last < 600) return ZN_DT_STRING;
    if (last >= 900) warnUnknown("type", a);
    return static_cast<int16_t>(a);
}

// The fixed types are answered before the handle is looked at, so they work without a valid
// dictionary.
int16_t ddz_datatypesize(int16_t dictHandle, int16_t dataType) {
    std::int32_t t = dataType < 0 ? -static_cast<std::int32_t>(dataType) : dataType;
    switch (t) {
    case ZN_DT_STRING:
    case ZN_DT_BYTE: return 1;
    case ZN_DT_SHORT: return 2;
    case ZN_DT_LONG:
    case ZN_DT_DATE:
    case ZN_DT_FLOAT: return 4;
    case ZN_DT_DOUBLE: return 8;
    case ZN_DT_POINT: return 12;
    default: break;
    }
    // A bad handle is reported by the lookup and then falls through to the size warning and 0, as
    // an unregistered type does.
    if (const Dictionary* d = lookupDictionary(dictHandle)) {
        for (std::int32_t i = 0; i < d->userTypeCount; ++i)
            if (d->userTypes[i].id == t) return d->userTypes[i].size;
    }
    warnUnknown("size", t);
    return 0;
}

// Identifier 2450 maps to the point type and so to 12 bytes; 2650 depends on a size registered in
// the dictionary.
int16_t ddz_attitemsize(int16_t dictHandle, int16_t attId) {
    return ddz_datatypesize(dictHandle, ddz_getdatatype(attId));
}

// Matches the identifier with its sign, and the first match wins. 0 means either no entry or a bad
// handle, which the lookup has reported.
int16_t ddz_getcharset(int16_t dictHandle, int16_t attId) {
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return 0;
    for (std::int32_t i = 0; i < d->charsetCount; ++i)
        if (d->charsets[i].attrId == attId) return d->charsets[i].charset;
    return 0;
}

}  // extern "C"
