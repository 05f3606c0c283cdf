/*
 * Decodes the fixed fields of a stream's header and, if a block of user types follows, collects
 * its pairs.
 */
#include "stream_head.h"

#include <cstring>

#include "inspect/inspect.h"
#include "vadevudez.h"

namespace vedaz {

vv::StreamLayout decodeStreamLayout(const std::uint8_t* h) {
    vv::StreamLayout l;
    l.updateVersion = vv::getU32(h + 14);
    l.pageSize = vv::get16(h + 18);
    l.keyType = vv::get16(h + 20);
    l.keyOrder = vv::get16(h + 22);
    l.classIdLength = vv::get16(h + 24);
    l.objIdLength = vv::get16(h + 26);
    return l;
}

bool readStreamHead(const FileBytes& f, StreamHead& out) {
    std::uint8_t h[vv::kStreamHeaderSize];
    if (!f.read(0, h, vv::kStreamHeaderSize) || std::memcmp(h, ZN_STREAM_SIGNATURE, ZN_STREAM_SIGNATURE_LEN) != 0)
        return false;
    out.version = vv::get16(h + 12);
    out.layout = decodeStreamLayout(h);
    std::uint8_t block[vv::kBlockHeadSize];
    // From here on the result is true whatever follows: the header was read, and user types that
    // are absent or malformed just leave the list empty or short.
    if (!f.read(vv::kStreamHeaderSize, block, vv::kBlockHeadSize) || vv::get16(block) != vv::kTagUserTypes) return true;
    std::int32_t length = vv::get32(block + 2);
    std::int64_t at = vv::kStreamHeaderSize + vv::kBlockHeadSize;
    // Each pair takes 4 bytes, so 12 bytes make three. The length must also fit the bytes left in
    // the file.
    if (length < 0 || length % 4 != 0 || length > f.size() - at) return true;
    for (std::int32_t i = 0; i < length; i += 4) {
        std::uint8_t pair[4];
        if (!f.read(at + i, pair, 4)) break;
        out.userTypes.emplace_back(vv::get16(pair), vv::get16(pair + 2));
    }
    return true;
}

}  // namespace vedaz
