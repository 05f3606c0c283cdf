// Queries on a dictionary's tables: symbols, attribute and member details,
// the key layout.  None of them changes the dictionary.
#include <cstdio>
#include <cstring>

#include "dictionary/dictionary.h"
#include "dictionary/symbols.h"
#include "engine/state.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// Widened before negating, so -32768 becomes 32768, which no 16-bit entry id equals, instead of
// overflowing.
std::int32_t absId(std::int16_t id) { return id < 0 ? -static_cast<std::int32_t>(id) : id; }

// The index of the first attribute entry whose id is |id|, or -1.
std::int32_t findAttr(const Dictionary& d, std::int16_t id) {
    std::int32_t a = absId(id);
    for (std::int32_t i = 0; i < d.attributeCount; ++i)
        if (d.attributes[i].id == a) return i;
    return -1;
}

// The bytes of a class identifier that count, within the 4 stored.
std::size_t classIdBytes(const Dictionary& d) {
    if (d.classIdLength <= 0) return 0;
    return d.classIdLength < ZN_MAX_CLASSID_LEN ? static_cast<std::size_t>(d.classIdLength) : ZN_MAX_CLASSID_LEN;
}

bool hasDecimals(std::int32_t type) { return type == ZN_DT_FLOAT || type == ZN_DT_DOUBLE || type == ZN_DT_POINT; }

// The outputs of ddz_getattinfo and ddz_getrecmemberinfo; any may be null.
struct AttInfo {
    char* symbol;
    int16_t* type;
    int16_t* size;
    int16_t* length;
    int16_t* decimals;

    // Callers run this before any lookup, so that a failed query leaves empty text and zeros
    // rather than old values.
    void clear() const { fill("", 0, 0, 0, 0); }
    void fill(const char* sym, std::int16_t t, std::int16_t s, std::int16_t l, std::int16_t dec) const {
        // A symbol buffer must have room for 22 bytes, since copySymbol may write 21 characters
        // and a terminator.
        if (symbol) copySymbol(symbol, sym);
        if (type) *type = t;
        if (size) *size = s;
        if (length) *length = l;
        if (decimals) *decimals = dec;
    }
};

}  // namespace

extern "C" {

int16_t ddz_attsymboltoID(int16_t dictHandle, const char* symbol) {
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d || !symbol) return 0;
    for (std::int32_t i = 0; i < d->attributeCount; ++i) {
        const AttrEntry& e = d->attributes[i];
        // Entries below 1000 are structure members or plain data types, so a symbol that only a
        // member bears gives 0, as an unknown one does.
        if (e.id >= 1000 && sameSymbol(e.symbol, symbol)) return e.id;
    }
    return 0;
}

char* ddz_attIDtosymbol(int16_t dictHandle, int16_t attId, char* symbol) {
    if (!symbol) return nullptr;
    const Dictionary* d = lookupDictionary(dictHandle);
    // A bad handle and an unknown id both end in -1 here and so give "?"; only a null buffer makes
    // the result null.
    std::int32_t i = d ? findAttr(*d, attId) : -1;
    copySymbol(symbol, i >= 0 ? d->attributes[i].symbol : "?");
    return symbol;
}

char* ddz_classIDtosymbol(int16_t dictHandle, const char* classId, char* symbol) {
    if (!symbol) return nullptr;
    const Dictionary* d = lookupDictionary(dictHandle);
    const char* found = "?";
    if (d && classId) {
        // When this is 0, memcmp compares nothing and reports equality, so the first class in the
        // table answers for every identifier.
        std::size_t n = classIdBytes(*d);
        for (std::int32_t i = 0; i < d->classCount; ++i) {
            if (std::memcmp(d->classes[i].classId, classId, n) == 0) {
                found = d->classes[i].symbol;
                break;
            }
        }
    }
    copySymbol(symbol, found);
    return symbol;
}

char* ddz_classsymboltoID(int16_t dictHandle, const char* symbol, char* classId) {
    if (!classId) return nullptr;
    classId[0] = 0;
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d || !symbol) return nullptr;
    for (std::int32_t i = 0; i < d->classCount; ++i) {
        if (sameSymbol(d->classes[i].symbol, symbol)) {
            // Only the counting bytes are written and no terminator follows: with a classIdLength
            // of 2, classId[2] and beyond keep what the caller had there. With a length of 0 the
            // result stays the empty text set above.
            std::memcpy(classId, d->classes[i].classId, classIdBytes(*d));
            return classId;
        }
    }
    return nullptr;
}

int16_t ddz_getattinfo(int16_t dictHandle, int16_t attId, char* symbol, int16_t* dataType, int16_t* size,
                       int16_t* length, int16_t* decimals) {
    const AttInfo out{symbol, dataType, size, length, decimals};
    out.clear();
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return -1;
    std::int32_t i = findAttr(*d, attId);
    if (i < 0) return -1;
    const AttrEntry& e = d->attributes[i];
    // The type decides how the entry's length and decimals bytes are read: from 1000 up they
    // describe a binary attribute, below that they are reported as stored.
    std::int16_t type = ddz_getdatatype(attId);
    std::int16_t itemSize = ddz_datatypesize(dictHandle, type);
    if (type >= 1000) {
        // A decimals byte of 1 marks a binary attribute of fixed size, whose one number serves as
        // both size and length. Other binary attributes are structures, whose size is the sum of
        // their members and whose length is reported as 0.
        if (e.decimals == 1)
            out.fill(e.symbol, ZN_DT_BINFIELD, itemSize, itemSize, 0);
        else
            out.fill(e.symbol, ZN_DT_STRUCT, itemSize, 0, 0);
        return 0;
    }
    // For types without decimals the stored byte is hidden and 0 is reported.
    out.fill(e.symbol, type, itemSize, e.length, hasDecimals(type) ? e.decimals : 0);
    return 0;
}

int16_t ddz_getrecmemberinfo(int16_t dictHandle, int16_t attId, int16_t member, char* symbol, int16_t* dataType,
                             int16_t* size, int16_t* length, int16_t* decimals) {
    const AttInfo out{symbol, dataType, size, length, decimals};
    out.clear();
    const Dictionary* d = lookupDictionary(dictHandle);
    // Plain data types have no members. Together with the check for fixed-size binaries below,
    // this leaves only structures to walk.
    if (!d || ddz_getdatatype(attId) < 999) return -1;
    std::int32_t at = findAttr(*d, attId);
    if (at < 0 || d->attributes[at].decimals == 1) return -1;

    // Member n is n + 1 entries on, and every entry up to it must be a
    // member: the first entry of id 999 or more ends the structure.
    std::int32_t k = at;
    // A negative member number skips the walk and describes the attribute's own entry. With the
    // structure at index 5, member 0 is entry 6 and member 1 is entry 7.
    if (member >= 0) {
        for (std::int32_t step = 0; step <= member; ++step) {
            ++k;
            // The result 1 means "past the last member", distinct from -1 for a bad request, so a
            // caller can count up from 0 until it appears. The outputs are still cleared then.
            if (k >= d->attributeCount || d->attributes[k].id >= 999) return 1;
        }
    }
    const AttrEntry& e = d->attributes[k];
    // A ZN_DT_BINFIELD member carries its size in its own length byte. The loader adds up
    // structure sizes by the same rule, so the two must stay in step.
    std::int16_t itemSize = e.id == ZN_DT_BINFIELD ? e.length : ddz_datatypesize(dictHandle, e.id);
    out.fill(e.symbol, e.id, itemSize, e.length, hasDecimals(e.id) ? e.decimals : 0);
    return 0;
}

int16_t ddz_getIDinfo(int16_t dictHandle, int16_t* keyType, int16_t* keyOrder, int16_t* classIdLength,
                      int16_t* objIdLength) {
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return -1;
    if (keyType) *keyType = d->keyType;
    if (keyOrder) *keyOrder = d->keyOrder;
    if (classIdLength) *classIdLength = d->classIdLength;
    if (objIdLength) *objIdLength = d->objIdLength;
    return 0;
}

int16_t ddz_makemask(int16_t dictHandle, char* text) {
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return -1;
    // A null buffer turns the call into a plain test of the handle.
    if (!text) return 0;
    // At most 13 characters twice and two bars: 29 bytes with the terminator.
    char name[sizeof d->name];
    std::memcpy(name, d->name, sizeof name);
    // The loader terminates the name, but an application can change it through ddz_getdbptr, so
    // the copy is terminated again. A name "ABC" gives "ABC|ABC|".
    name[sizeof name - 1] = 0;
    std::snprintf(text, 2 * sizeof name + 1, "%s|%s|", name, name);
    return 0;
}

// Hands out the live dictionary, not a copy: changes through it are seen by every query, and the
// pointer dangles once the entry is released.
void* ddz_getdbptr(int16_t dictHandle) { return lookupDictionary(dictHandle); }

}  // extern "C"
