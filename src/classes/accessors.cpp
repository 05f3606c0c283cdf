// VIrozi's typed attribute accessors: one family per data type, each a
// check of the attribute's type followed by zncopyatt or zninsertatt on the
// current record. Nothing reaches the data file before saveRec.
#include "classes/core.h"

namespace {

using Core = VIroziCore;

// One family: its data type and the size of one item.
template <std::int16_t Type, class Item>
struct Family {
    // The two kinds of false differ: a failed check leaves value as it was and sets lastErrorCode,
    // while a failed copy clears value to zero bytes and leaves lastErrorCode at 0.
    static bool get(VIrozi& db, short attId, Item& value) {
        return Core::typedChecks(db, attId, Type) &&
               Core::getSingle(db, attId, &value, sizeof(Item));
    }
    // Capacity counts items, and bufferBytes turns it into bytes capped at 32767: 100 doubles
    // become 800 bytes, 10000 doubles become 32767 instead of 80000. A failed copy sets count to
    // 0, but a failed check leaves it untouched.
    static bool getArray(VIrozi& db, short attId, Item* values, int capacity, int& count) {
        return Core::typedChecks(db, attId, Type) &&
               Core::getArray(db, attId, values, capacity, sizeof(Item), count);
    }
    // A single value goes in as an array of one, so it replaces whatever number of items the
    // attribute held before. The insert gets the address of curRec, so a pointer to the record
    // taken earlier must not be used afterwards.
    static bool set(VIrozi& db, short attId, const Item& value) {
        return Core::typedChecks(db, attId, Type) && Core::insert(db, attId, &value, 1);
    }
    // A count of 0 removes the attribute, and values may then be null. A negative count, or one
    // above 32767, is refused with ZN_E_RECSIZE before the record is touched.
    static bool setArray(VIrozi& db, short attId, const Item* values, int count) {
        return Core::typedChecks(db, attId, Type) && Core::insert(db, attId, values, count);
    }
};

using Point = float[3];

using Bytes = Family<ZN_DT_BYTE, unsigned char>;
using Shorts = Family<ZN_DT_SHORT, short>;
using Longs = Family<ZN_DT_LONG, zn_long>;
using Dates = Family<ZN_DT_DATE, ZnDataType::date>;
using Floats = Family<ZN_DT_FLOAT, float>;
using Doubles = Family<ZN_DT_DOUBLE, double>;
using Points = Family<ZN_DT_POINT, Point>;

// Items cross to the engine as untyped bytes with sizeof(Item) as their size, so a platform where
// one of these types has another width must fail here and not misread records.
static_assert(sizeof(short) == 2 && sizeof(zn_long) == 4 && sizeof(float) == 4 &&
                  sizeof(double) == 8 && sizeof(Point) == 12,
              "item sizes of the data types");
// Dates are copied as whole structs without conversion, so padding or another member order would
// change what is stored. With month at offset 1 and year at 2, the day has byte 0 and the year the
// last two.
static_assert(sizeof(ZnDataType::date) == 4 && offsetof(ZnDataType::date, month) == 1 &&
                  offsetof(ZnDataType::date, year) == 2,
              "a date item is day, month, year in 4 bytes");

}  // namespace

// The family chosen in each of these one-line methods decides which attributes it accepts: getByte
// on an attribute of type ZN_DT_SHORT ends in ZN_E_TYPE_CONFLICT, with no conversion between
// types.
bool VIrozi::getByte(short a, unsigned char& v) { return Bytes::get(*this, a, v); }
bool VIrozi::getByteArray(short a, unsigned char* v, int cap, int& n) { return Bytes::getArray(*this, a, v, cap, n); }
bool VIrozi::setByte(short a, unsigned char v) { return Bytes::set(*this, a, v); }
bool VIrozi::setByteArray(short a, const unsigned char* v, int n) { return Bytes::setArray(*this, a, v, n); }

bool VIrozi::getShort(short a, short& v) { return Shorts::get(*this, a, v); }
bool VIrozi::getShortArray(short a, short* v, int cap, int& n) { return Shorts::getArray(*this, a, v, cap, n); }
bool VIrozi::setShort(short a, short v) { return Shorts::set(*this, a, v); }
bool VIrozi::setShortArray(short a, const short* v, int n) { return Shorts::setArray(*this, a, v, n); }

bool VIrozi::getLong(short a, zn_long& v) { return Longs::get(*this, a, v); }
bool VIrozi::getLongArray(short a, zn_long* v, int cap, int& n) { return Longs::getArray(*this, a, v, cap, n); }
bool VIrozi::setLong(short a, zn_long v) { return Longs::set(*this, a, v); }
bool VIrozi::setLongArray(short a, const zn_long* v, int n) { return Longs::setArray(*this, a, v, n); }

bool VIrozi::getDate(short a, ZnDataType::date& v) { return Dates::get(*this, a, v); }
bool VIrozi::getDateArray(short a, ZnDataType::date* v, int cap, int& n) { return Dates::getArray(*this, a, v, cap, n); }
bool VIrozi::setDate(short a, const ZnDataType::date& v) { return Dates::set(*this, a, v); }
bool VIrozi::setDateArray(short a, const ZnDataType::date* v, int n) { return Dates::setArray(*this, a, v, n); }

bool VIrozi::getFloat(short a, float& v) { return Floats::get(*this, a, v); }
bool VIrozi::getFloatArray(short a, float* v, int cap, int& n) { return Floats::getArray(*this, a, v, cap, n); }
bool VIrozi::setFloat(short a, float v) { return Floats::set(*this, a, v); }
bool VIrozi::setFloatArray(short a, const float* v, int n) { return Floats::setArray(*this, a, v, n); }

bool VIrozi::getDouble(short a, double& v) { return Doubles::get(*this, a, v); }
bool VIrozi::getDoubleArray(short a, double* v, int cap, int& n) { return Doubles::getArray(*this, a, v, cap, n); }
bool VIrozi::setDouble(short a, double v) { return Doubles::set(*this, a, v); }
bool VIrozi::setDoubleArray(short a, const double* v, int n) { return Doubles::setArray(*this, a, v, n); }

// The reference to an array keeps the length 3 in the parameter's type, so an array of another
// length does not compile, and sizeof(Item) is 12 and not the size of a pointer.
bool VIrozi::getPoint(short a, float (&v)[3]) { return Points::get(*this, a, v); }
// Here cap and n count points, not floats: a cap of 5 needs room for 15 floats, which is 60 bytes.
bool VIrozi::getPointArray(short a, float (*v)[3], int cap, int& n) { return Points::getArray(*this, a, v, cap, n); }
bool VIrozi::setPoint(short a, const float (&v)[3]) { return Points::set(*this, a, v); }
bool VIrozi::setPointArray(short a, const float (*v)[3], int n) { return Points::setArray(*this, a, v, n); }

// ---- narrow text

bool VIrozi::getSz(short attId, char* text, int size) {
    if (!Core::typedChecks(*this, attId, ZN_DT_STRING)) return false;
    if (!text) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    if (size < 1) return Core::fail(*this, ZN_E_RECSIZE);  // no room for the terminator
    lastErrorCode = 0;
    // Characters are single bytes, so size is already the byte size, and bufferBytes only caps it
    // to fit the 16-bit parameter.
    if (!zncopyatt(fileHandle, curRec, attId, nullptr, text, vv::objects::bufferBytes(size, 1))) {
        // The caller gets an empty text when the copy fails; lastErrorCode stays 0, unlike after a
        // failed check.
        text[0] = 0;
        return false;
    }
    return true;
}

bool VIrozi::setSz(short attId, const char* text) {
    if (!Core::typedChecks(*this, attId, ZN_DT_STRING)) return false;
    if (!text) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    // The scan stops at 32768 characters, a length that insert refuses with ZN_E_RECSIZE, so an
    // overlong text is rejected and not cut. The terminator is not counted, and an empty text has
    // length 0, which removes the attribute.
    int length = vv::objects::boundedLength(text, vv::objects::kMaxShort);
    return Core::insert(*this, attId, text, length);
}

// ---- binary user types

bool VIrozi::getBinary(short attId, void* data) {
    // A size of 0 means that the check has already set lastErrorCode, so the method only has to
    // return false.
    int size = Core::binaryGetChecks(*this, attId);
    return size > 0 && Core::getSingle(*this, attId, data, size);
}

bool VIrozi::getBinaryArray(short attId, void* data, int capacity, int& count) {
    int size = Core::binaryGetChecks(*this, attId);
    return size > 0 && Core::getArray(*this, attId, data, capacity, size, count);
}

bool VIrozi::setBinary(short attId, const void* data) {
    // The id is passed twice because a binary attribute is its own data type. Unlike the getters,
    // this path does not ask the dictionary for a size.
    return Core::typedChecks(*this, attId, attId) && Core::insert(*this, attId, data, 1);
}

bool VIrozi::setBinaryArray(short attId, const void* data, int count) {
    return Core::typedChecks(*this, attId, attId) && Core::insert(*this, attId, data, count);
}

// ---- counting and removing

bool VIrozi::getNmbOfAttItems(short attId, int& count) {
    // Cleared first, so that each failing return below leaves a count of 0.
    count = 0;
    if (!curRec) return Core::fail(*this, ZN_E_RECORD_NOT_INIT);
    if (!Core::fileCheck(*this)) return false;
    // lastErrorCode is deliberately left alone: callers ask for a count
    // between other calls and still read the earlier call's code.
    std::int16_t stored = 0;
    // Without a buffer the engine returns a block of its own, which must be released even though
    // only the count is wanted. An absent attribute gives null, and so false.
    void* copy = zncopyatt(fileHandle, curRec, attId, &stored, nullptr, 0);
    if (!copy) return false;
    znreleaseatt(copy);
    count = stored;
    return true;
}

// Works on an attribute of any data type, as no type check is made. The file is checked before the
// record, the reverse of the typed accessors, so an object lacking both reports
// ZN_E_FILE_NOT_INIT.
bool VIrozi::removeAttribute(short attId) {
    if (!Core::fileCheck(*this)) return false;
    if (!curRec) return Core::fail(*this, ZN_E_RECORD_NOT_INIT);
    lastErrorCode = 0;
    std::int16_t rc = znremoveatt(fileHandle, &curRec, attId);
    // Only a negative result is an error here; a positive one counts as success too.
    return rc >= 0 || Core::fail(*this, rc);
}

bool VIrozi::removeAllAttributes() {
    if (!Core::fileCheck(*this)) return false;
    if (!curRec) return Core::fail(*this, ZN_E_RECORD_NOT_INIT);
    lastErrorCode = 0;
    // The record is passed by value, so curRec keeps pointing to the same block. The pending
    // attachment is not touched.
    std::int16_t rc = znresetrec(fileHandle, curRec);
    return rc == 0 || Core::fail(*this, rc);
}
