// The dictionary file: a 64-byte header, then the attribute, class and
// character-set tables, each behind an int16 count.  All numbers are
// little-endian.  Versions 11 and 12 are read; only 12 is written.
//
//   version 12 header                     version 11 header
//    0 int32 version                       0 int32 version
//    4 14 bytes name                       4 name .. userVersionId as in 12
//   18 int16 keyType                      32 32 bytes, ignored
//   20 int16 classIdLength
//   22 int16 objIdLength
//   24 int16 reserved (carried)
//   26 int16 pageSize
//   28 int32 userVersionId
//   32 int16 keyOrder
//   34 10 bytes password, scrambled
//   44 int32 updateVersion
//   48 16 bytes, zero
#pragma once

#include <cstdint>

#include "dictionary/dictionary.h"

namespace vv::ddzfile {

inline constexpr std::int32_t kVersion11 = 11;
inline constexpr std::int32_t kVersion12 = 12;

inline constexpr int kHeaderSize = 64;
inline constexpr int kOffName = 4;
inline constexpr int kOffKeyType = 18;
inline constexpr int kOffClassIdLength = 20;
inline constexpr int kOffObjIdLength = 22;
inline constexpr int kOffReserved = 24;
inline constexpr int kOffPageSize = 26;
inline constexpr int kOffUserVersionId = 28;
inline constexpr int kOffKeyOrder = 32;
inline constexpr int kOffPassword = 34;
inline constexpr int kOffUpdateVersion = 44;

inline constexpr int kCountSize = 2;
inline constexpr int kAttrSize = 26;
inline constexpr int kClassSize = 26;
inline constexpr int kCharsetSize = 6;

// The most body bytes a dictionary can use: three tables of at most 32767
// entries each.  Anything after them is never read.
inline constexpr std::int64_t kMaxBodySize =
    3 * kCountSize + 32767LL * (kAttrSize + kClassSize + kCharsetSize);

// The header fields from the name through userVersionId (both versions), and
// keyOrder and the password (version 12 only).
void decodeCommonHeader(const std::uint8_t* header, Dictionary& d);
void decodeVersion12Header(const std::uint8_t* header, Dictionary& d);
void encodeHeader(const Dictionary& d, std::uint8_t* header);

void decodeAttr(const std::uint8_t* p, AttrEntry& e);
void encodeAttr(const AttrEntry& e, std::uint8_t* p);
void decodeClass(const std::uint8_t* p, ClassEntry& e);
void encodeClass(const ClassEntry& e, std::uint8_t* p);
void decodeCharset(const std::uint8_t* p, CharsetEntry& e);
void encodeCharset(const CharsetEntry& e, std::uint8_t* p);

}  // namespace vv::ddzfile
