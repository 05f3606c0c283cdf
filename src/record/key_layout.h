// The key layout of a data file: where a record's identifiers and its key
// lie in the record's first bytes.  Every record starts
//
//   0  2   total length
//   2  Lc  class identifier (text, blank-padded; Lc may be 0)
//   2+Lc Lo  object identifier (text, or a 32-bit number for key type -4)
//
// and its key is either both identifiers (key order 1) or the object
// identifier alone (key order 2).  A layout is derived in one of two ways
// and checked as it is derived, so that a KeyLayout in hand always
// describes a file that can exist.
#pragma once

#include <cstdint>

#include "vadevudez.h"

namespace vv {

// The limits of a layout.
inline constexpr int kMaxClassIdLength = ZN_MAX_CLASSID_LEN;  // bytes of a class identifier
inline constexpr int kMaxIdLengths = ZN_MAX_ID_LEN;           // class + object identifier bytes
inline constexpr std::int16_t kNumericKeyType = ZN_KEYTYPE_NUMERIC;
inline constexpr int kNumericIdLength = 4;  // a numeric object identifier's bytes

struct KeyLayout {
    std::int16_t keyType;        // -4 numeric object identifiers, else keyLength
    std::int16_t keyOrder;       // 1 class then object identifier, 2 object identifier alone
    std::int16_t keyOffset;      // 2 for key order 1, objIdOffset for key order 2
    std::int16_t keyLength;
    std::int16_t classIdOffset;  // 2, after the length field
    std::int16_t classIdLength;
    std::int16_t objIdOffset;    // 2 + classIdLength
    std::int16_t objIdLength;    // 4 for numeric identifiers
};

// The bytes before a record's attributes: length field and identifiers.
inline int recordHeadOf(const KeyLayout& l) { return l.keyOffset + l.keyLength; }

// The layout of a new file from the lengths its dictionary gives.  Numeric
// keys and every key order other than 1 are key order 2; a numeric object
// identifier has 4 bytes whatever length is given.  False for negative
// lengths, identifiers longer than the limits, a negative key type other
// than -4, or a key of no bytes.
bool layoutFromLengths(std::int16_t keyType, std::int16_t keyOrder, std::int16_t classIdLength,
                       std::int16_t objIdLength, KeyLayout* out);

// The layout a data file's header states (its key offset and key type),
// read with the identifier lengths of the dictionary it is opened with
// (`expected`).  With a class identifier the key offset tells the key
// order; without one both orders are the same bytes and `expected`'s is
// kept.  False when the header does not fit those lengths.
bool layoutFromHeader(std::int16_t keyOffset, std::int16_t keyType, const KeyLayout& expected, KeyLayout* out);

}  // namespace vv
