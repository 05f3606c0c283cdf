#include "stream/format.h"

#include <cstring>

#include "engine/le.h"
#include "storage/file_control.h"
#include "storage/header.h"
#include "vadevudez.h"

namespace vv {
namespace {

constexpr std::int16_t kMaxClassIdLength = 4;
constexpr std::int16_t kMaxIdLengths = 50;
constexpr std::int16_t kNumericKey = -4;

}  // namespace

void encodeStreamHeader(const StreamLayout& layout, std::uint8_t out[kStreamHeaderSize]) {
    std::memcpy(out, ZN_STREAM_SIGNATURE, ZN_STREAM_SIGNATURE_LEN);
    put16(out + 12, kStreamVersion);
    putU32(out + 14, layout.updateVersion);
    put16(out + 18, layout.pageSize);
    put16(out + 20, layout.keyType);
    put16(out + 22, layout.keyOrder);
    put16(out + 24, layout.classIdLength);
    put16(out + 26, layout.objIdLength);
    putU32(out + 28, 0);
}

void encodeBlockHead(std::int16_t tag, std::int32_t length, std::uint8_t out[kBlockHeadSize]) {
    put16(out, tag);
    put32(out + 2, length);
}

bool layoutIsSound(const StreamLayout& l) {
    // A data file with a smaller page is refused as damaged; so is a stream.
    if (l.pageSize < kMinPageSize) return false;
    if (l.keyOrder != 1 && l.keyOrder != 2) return false;
    if (l.classIdLength < 0 || l.classIdLength > kMaxClassIdLength) return false;
    if (l.objIdLength < 1 || l.classIdLength + l.objIdLength > kMaxIdLengths) return false;
    if (l.keyType == kNumericKey) return l.objIdLength == 4;
    std::int16_t keyLength = l.keyOrder == 1 ? static_cast<std::int16_t>(l.classIdLength + l.objIdLength) : l.objIdLength;
    return l.keyType == keyLength;
}

std::int32_t recordHeadLength(const StreamLayout& l) { return 2 + l.classIdLength + l.objIdLength; }

StreamLayout layoutOfFile(const FileControl* fc) {
    return StreamLayout{fc->updateVersion, fc->pageSize, fc->keyType, fc->keyOrder, fc->classIdLength,
                        fc->objIdLength};
}

bool sameLayout(const StreamLayout& a, const StreamLayout& b) {
    return a.pageSize == b.pageSize && a.keyType == b.keyType && a.keyOrder == b.keyOrder &&
           a.classIdLength == b.classIdLength && a.objIdLength == b.objIdLength;
}

}  // namespace vv
