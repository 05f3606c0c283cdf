// The stream format: a 32-byte header with the data file's key layout, then
// blocks of a 16-bit tag and a 32-bit payload length followed by the
// payload.  All integers little-endian, no padding.
//
//   0  12  "ZADOVAVIVERI"        18  2  page size
//  12   2  version 300           20  2  key type (-4 numeric, else key length)
//  14   4  update version        22  2  key order (1 class + object, 2 object)
//                                24  2  class identifier length
//                                26  2  object identifier length
//                                28  4  zero
//
// Blocks: 11 user data types (id, size pairs; only when there are any),
// then per record in key order 12 (the record buffer) and, when it has one,
// 13 (its attachment); last 9999 with no payload.
#pragma once

#include <cstdint>

namespace vv {

struct FileControl;

inline constexpr std::int32_t kStreamHeaderSize = 32;
inline constexpr std::int32_t kBlockHeadSize = 6;
inline constexpr std::int16_t kStreamVersion = 300;

inline constexpr std::int16_t kTagUserTypes = 11;
inline constexpr std::int16_t kTagRecord = 12;
inline constexpr std::int16_t kTagAttachment = 13;
inline constexpr std::int16_t kTagEnd = 9999;

// A record is at most this long (its 16-bit length field included).
inline constexpr std::int32_t kMaxRecordLength = 32000;

// The key layout a stream carries, and the data file's update version.
struct StreamLayout {
    std::uint32_t updateVersion;
    std::int16_t pageSize;
    std::int16_t keyType;
    std::int16_t keyOrder;
    std::int16_t classIdLength;
    std::int16_t objIdLength;
};

void encodeStreamHeader(const StreamLayout& layout, std::uint8_t out[kStreamHeaderSize]);
void encodeBlockHead(std::int16_t tag, std::int32_t length, std::uint8_t out[kBlockHeadSize]);

// True when the header's layout is one a data file can have.  A stream is
// outside input: its numbers become a dictionary and a data file, so an
// impossible page size or key layout is refused before anything is built.
bool layoutIsSound(const StreamLayout& layout);

// Length of a record that has no attributes: its length field and the two
// identifiers.  Every record of the stream is at least this long.
std::int32_t recordHeadLength(const StreamLayout& layout);

// The layout of an open data file, as its stream carries it.
StreamLayout layoutOfFile(const FileControl* fc);

// True when both layouts store records the same way (the update version
// does not count).
bool sameLayout(const StreamLayout& a, const StreamLayout& b);

}  // namespace vv
