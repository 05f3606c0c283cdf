// Attribute conditions set on a data file.
//
// Each open file keeps a list of conditions (FileControl::filters,
// a FilterList), combined with AND, that navigation and member walks apply
// to every record they find.  A condition names an attribute, or 0 for the
// object identifier, an operator and a value of at most 15 bytes; on an
// array it holds when any element satisfies it.
#pragma once

#include <cstdint>

namespace vv {

struct FileControl;

// Operator codes.  The texts ">=" ... "!" are matched in this order, the
// first that occurs anywhere in the operator text wins.
enum FilterOp : std::uint8_t {
    kOpAlways = 0,    // no operator: the condition always holds
    kOpGreaterEqual = 1,
    kOpLessEqual = 2,
    kOpNotEqual = 3,
    kOpGreater = 4,
    kOpLess = 5,
    kOpEqual = 6,
    kOpAbsent = 7,    // "!": the record has no such attribute
    kOpContains = 8,  // no operator with a text value: contains, ignoring case
};

// Comparison types beyond the data types they come from: 201 compares each
// element of a user type as text cut to its trimmed length.
inline constexpr std::int16_t kCompareUserText = 201;

inline constexpr int kMaxFilters = 100;
inline constexpr int kFilterValueMax = 15;

struct FilterItem {
    std::int16_t attId;        // 0: the object identifier
    std::int16_t valueType;    // comparison type
    std::int16_t itemSize;     // bytes of one element
    std::int16_t coordOffset;  // 0, or 4 / 8 for the Y / Z of a point
    std::uint8_t op;           // FilterOp
    std::uint8_t value[16];    // text values NUL-terminated, others raw, zero-filled
};

// a..z to A..Z and the Latin-1 letters 228, 246, 229 to 196, 214, 197.
std::uint8_t toUpperLatin(std::uint8_t c);

// Bytes of a text of at most n bytes before its first NUL, less trailing
// bytes of 32 or below; 0 when it starts with NUL.
int trimmedLength(const std::uint8_t* text, int n);

// True when the record satisfies every condition set on the file (always
// true without conditions).  `record` is a whole record buffer.
bool passesFilters(FileControl* fc, const std::uint8_t* record);

}  // namespace vv
