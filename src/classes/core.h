// Helpers shared by the object interface's source files. The classes are a
// client of the flat interface like any application, but for one question
// the flat interface cannot answer: whether a handle is still the file the
// object opened (vv::fileSerial). Everything in this header stays inside
// the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/state.h"
#include "vadevudez.hpp"

namespace vv::objects {

// Allocation tag of the object interface's own blocks.
constexpr zn_long kTag = 7000;

// Largest byte count or item count that the flat functions can take (they
// take 16-bit sizes and counts).
constexpr int kMaxShort = 32767;

// Room for an object identifier as zngetID writes it: at most ZN_MAX_ID_LEN
// bytes, and 4 for a numeric one.
constexpr int kObjIdRoom = ZN_MAX_ID_LEN + 2;

inline bool numericIds(short fileHandle) {
    return zngetIDtype(fileHandle) == ZN_KEYTYPE_NUMERIC;
}

// Length of a zero-terminated text, looking at no more than limit + 1
// characters: a result above limit means "too long".
template <class Char>
int boundedLength(const Char* text, int limit) {
    int n = 0;
    while (n <= limit && text[n] != 0) ++n;
    return n;
}

// Byte size that a buffer of capacity items of itemSize bytes is given to
// the flat copy functions: no record holds more than 32000 bytes, so a
// larger buffer is presented as 32767 bytes.
inline std::int16_t bufferBytes(int capacity, int itemSize) {
    long long bytes = static_cast<long long>(capacity) * itemSize;
    return static_cast<std::int16_t>(bytes > kMaxShort ? kMaxShort : bytes);
}

}  // namespace vv::objects

// The common steps of VIrozi's methods. VIroziCore is a friend of VIrozi,
// so that these steps live here, out of the exported class.
struct VIroziCore {
    // The handle as the object's file: its serial is kept, so that a later
    // file in the same slot is told from it.
    static void adopt(VIrozi& db, std::int16_t handle) {
        db.fileHandle = handle;
        db.fileSerial = handle >= 0 ? vv::fileSerial(handle) : 0;
    }

    // Whether the object's handle, if it has one, is still the file it
    // opened; false once the engine released that file behind it.
    static bool ownsHandle(const VIrozi& db) {
        return db.fileHandle < 0 || vv::fileSerial(db.fileHandle) == db.fileSerial;
    }

    // The check that the object has a file: -15 without one, -21 when its
    // file was released behind it (the handle may name another file now).
    static bool fileCheck(VIrozi& db) {
        if (db.fileHandle < 0) return fail(db, ZN_E_FILE_NOT_INIT);
        if (!ownsHandle(db)) return fail(db, ZN_E_BAD_FILE_HANDLE);
        return true;
    }

    // Checks of the typed getters and setters, in this order: a current
    // record, an open file, an attribute id of the family's data type.
    static bool typedChecks(VIrozi& db, short attId, std::int16_t type) {
        if (!db.curRec) return fail(db, ZN_E_RECORD_NOT_INIT);
        if (!fileCheck(db)) return false;
        if (attId <= 0 || ddz_getdatatype(attId) != type) return fail(db, ZN_E_TYPE_CONFLICT);
        return true;
    }

    // Checks of the binary getters, which look at the file first. A binary
    // attribute is its own data type and needs a size in the dictionary.
    // Returns that size, or 0 after a failure. The type is looked at before
    // the size, so that an id of another type raises no "unknown size"
    // warning on its way to -18.
    static int binaryGetChecks(VIrozi& db, short attId) {
        if (!fileCheck(db)) return 0;
        if (!db.curRec) return fail(db, ZN_E_RECORD_NOT_INIT);
        db.lastErrorCode = 0;
        if (attId <= 0 || ddz_getdatatype(attId) != attId) return fail(db, ZN_E_TYPE_CONFLICT);
        std::int16_t size = ddz_datatypesize(zngetddz(db.fileHandle), attId);
        if (size <= 0) return fail(db, ZN_E_TYPE_CONFLICT);
        return size;
    }

    // One item into out (size bytes); an absent attribute clears it.
    static bool getSingle(VIrozi& db, short attId, void* out, int size) {
        if (!out) return fail(db, ZN_E_NULL_ATTRIBUTE);
        db.lastErrorCode = 0;
        void* got = zncopyatt(db.fileHandle, db.curRec, attId, nullptr, out,
                              static_cast<std::int16_t>(size));
        if (!got) {
            std::memset(out, 0, static_cast<std::size_t>(size));
            return false;
        }
        return true;
    }

    // Up to capacity items into out, and the stored count. Capacity 0 asks
    // for the count alone; out may then be NULL, and the copy the engine
    // hands back for it is given back at once.
    static bool getArray(VIrozi& db, short attId, void* out, int capacity, int itemSize,
                         int& count) {
        if (capacity < 0) return fail(db, ZN_E_RECSIZE);
        if (!out && capacity > 0) return fail(db, ZN_E_NULL_ATTRIBUTE);
        db.lastErrorCode = 0;
        std::int16_t stored = 0;
        void* got = zncopyatt(db.fileHandle, db.curRec, attId, &stored, out,
                              vv::objects::bufferBytes(capacity, itemSize));
        if (!got) {
            count = 0;
            return false;
        }
        if (got != out) znreleaseatt(got);
        count = stored;
        return true;
    }

    // Inserts or replaces count items (0 removes the attribute).
    static bool insert(VIrozi& db, short attId, const void* values, int count) {
        if (count < 0 || count > vv::objects::kMaxShort) return fail(db, ZN_E_RECSIZE);
        if (!values && count > 0) return fail(db, ZN_E_NULL_ATTRIBUTE);
        db.lastErrorCode = 0;
        return settle(db, zninsertatt(db.fileHandle, &db.curRec, attId, values,
                                      static_cast<std::int16_t>(count)));
    }

    // Result of a flat call that may have lost the current record (growing
    // it failed): its pending bytes go with it.
    static bool settle(VIrozi& db, std::int16_t rc) {
        if (!db.curRec && db.pendingAttachment) db.releaseAttachment();
        if (rc == 0) return true;
        db.lastErrorCode = rc;
        return false;
    }

    // An object identifier argument must have the file's form: text on a
    // file with text identifiers, a number on one with numeric identifiers.
    // A text read as a 4-byte number, or a number read as text, could run
    // past its end. A NULL text is refused unless the flat function takes
    // NULL as "leave blank".
    static bool idForm(VIrozi& db, const void* objId, bool numericForm, bool nullAllowed) {
        if (!objId && !nullAllowed) return fail(db, ZN_E_NULL_ATTRIBUTE);
        if (vv::objects::numericIds(db.fileHandle) != numericForm) {
            return fail(db, ZN_E_TYPE_CONFLICT);
        }
        return true;
    }

    // Fetch by key in one of the ZN_FIND_* modes.
    static bool find(VIrozi& db, const char* classId, const void* objId, bool numericForm,
                     std::int16_t mode) {
        db.releaseCurRec();
        if (!db.initStatus(false) || !idForm(db, objId, numericForm, false)) return false;
        db.curRec = znfindrec(db.fileHandle, classId, objId, mode);
        return db.curRec != nullptr;
    }

    // First or last member of a class.
    static bool member(VIrozi& db, const char* classId,
                       void* (*fetch)(std::int16_t, const char*)) {
        db.releaseCurRec();
        if (!db.initStatus(false)) return false;
        if (!classId) return fail(db, ZN_E_NULL_ATTRIBUTE);
        db.curRec = fetch(db.fileHandle, classId);
        return db.curRec != nullptr;
    }

    // A neighbour of the current record (next or previous record or
    // member): when there is none the current record stays.
    static bool neighbour(VIrozi& db, void* (*fetch)(std::int16_t, void*)) {
        if (!db.initStatus(true)) return false;
        void* found = fetch(db.fileHandle, db.curRec);
        if (!found) return false;
        db.releaseCurRec();
        db.curRec = found;
        return true;
    }

    // Result of a stream reader: the handle of the new in-memory database
    // becomes the object's file.
    static bool adoptStream(VIrozi& db, std::int16_t handle) {
        if (handle < 0) return fail(db, handle);
        adopt(db, handle);
        db.lastErrorCode = 0;
        return true;
    }

    static bool fail(VIrozi& db, std::int16_t code) {
        db.lastErrorCode = code;
        return false;
    }
};
