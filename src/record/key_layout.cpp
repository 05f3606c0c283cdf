// Deriving a key layout, from a dictionary's lengths or a header's fields.
#include "record/key_layout.h"

namespace vv {
namespace {

KeyLayout make(std::int16_t keyType, std::int16_t keyOrder, int classIdLength, int objIdLength, int keyLength) {
    KeyLayout l{};
    l.keyOrder = keyOrder;
    l.classIdOffset = 2;
    l.classIdLength = static_cast<std::int16_t>(classIdLength);
    l.objIdOffset = static_cast<std::int16_t>(2 + classIdLength);
    l.objIdLength = static_cast<std::int16_t>(objIdLength);
    l.keyOffset = keyOrder == ZN_KEYORDER_CLASS_OBJ ? l.classIdOffset : l.objIdOffset;
    l.keyLength = static_cast<std::int16_t>(keyLength);
    l.keyType = keyType == kNumericKeyType ? kNumericKeyType : l.keyLength;
    return l;
}

}  // namespace

bool layoutFromLengths(std::int16_t keyType, std::int16_t keyOrder, std::int16_t classIdLength,
                       std::int16_t objIdLength, KeyLayout* out) {
    const bool numeric = keyType == kNumericKeyType;
    const std::int16_t order = !numeric && keyOrder == ZN_KEYORDER_CLASS_OBJ ? ZN_KEYORDER_CLASS_OBJ : ZN_KEYORDER_OBJ;
    // Lengths below zero, or a key of no bytes at all, would give every
    // record the same key (or negative offsets).  The lengths are checked
    // as given, a numeric file's object identifier length too.
    const int keyLength = numeric                          ? kNumericIdLength
                          : order == ZN_KEYORDER_CLASS_OBJ ? classIdLength + objIdLength
                                                           : objIdLength;
    if (objIdLength + classIdLength > kMaxIdLengths || classIdLength > kMaxClassIdLength ||
        (keyType < 0 && !numeric) || classIdLength < 0 || objIdLength < 0 || keyLength < 1)
        return false;
    *out = make(keyType, order, classIdLength, numeric ? kNumericIdLength : objIdLength, keyLength);
    return true;
}

bool layoutFromHeader(std::int16_t keyOffset, std::int16_t keyType, const KeyLayout& expected, KeyLayout* out) {
    const int lc = expected.classIdLength, lo = expected.objIdLength;
    int keyLength;
    if (keyType == kNumericKeyType) {
        if (lo != kNumericIdLength || keyOffset != 2 + lc) return false;
        keyLength = kNumericIdLength;
    } else {
        if (keyType < 1 || keyType > kMaxIdLengths) return false;
        keyLength = keyType;
    }
    if ((keyOffset != 2 && keyOffset != 2 + lc) || keyOffset + keyLength != 2 + lc + lo) return false;
    std::int16_t order = expected.keyOrder;
    if (lc > 0) order = keyOffset == 2 ? ZN_KEYORDER_CLASS_OBJ : ZN_KEYORDER_OBJ;
    *out = make(keyType, order, lc, lo, keyLength);
    return true;
}

}  // namespace vv
