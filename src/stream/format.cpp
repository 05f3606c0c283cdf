#include "stream/format.h"

#include <cstring>

#include "engine/le.h"
#include "record/key_layout.h"
#include "storage/file_control.h"
#include "storage/header.h"
#include "vadevudez.h"

namespace vv {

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
    // The stream states its key order and a numeric file's identifier
    // length outright: both must be what the file's layout would be.
    if (l.keyOrder != ZN_KEYORDER_CLASS_OBJ && l.keyOrder != ZN_KEYORDER_OBJ) return false;
    if (l.objIdLength < 1) return false;
    KeyLayout k;
    if (!layoutFromLengths(l.keyType, l.keyOrder, l.classIdLength, l.objIdLength, &k)) return false;
    if (l.keyType == kNumericKeyType) return l.objIdLength == kNumericIdLength;
    return l.keyType == k.keyLength;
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
