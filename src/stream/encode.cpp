/*
 * Turns a layout, user types and records into the pieces of a stream and appends them in the order
 * they are called: header, user types, records, end block. The functions keep no state of their
 * own, so the order is up to the caller.
 */
#include "stream/encode.h"

#include "dictionary/dictionary.h"
#include "engine/le.h"

namespace vv {
namespace {

bool writeHead(StreamState& st, std::int16_t tag, std::int32_t length) {
    std::uint8_t head[kBlockHeadSize];
    encodeBlockHead(tag, length, head);
    return streamAppend(st, head, kBlockHeadSize);
}

}  // namespace

bool writeStreamHeader(StreamState& st, const StreamLayout& layout) {
    std::uint8_t h[kStreamHeaderSize];
    encodeStreamHeader(layout, h);
    return streamAppend(st, h, kStreamHeaderSize);
}

bool writeUserTypeBlock(StreamState& st, const UserType* types, std::int32_t count) {
    if (count <= 0) return true;
    // The payload is 4 bytes per type, so three types give a length of 12.
    if (!writeHead(st, kTagUserTypes, 4 * count)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t pair[4];
        put16(pair, types[i].id);
        put16(pair + 2, types[i].size);
        if (!streamAppend(st, pair, 4)) return false;
    }
    return true;
}

bool writeRecordBlocks(StreamState& st, const std::uint8_t* record, const std::uint8_t* attachment,
                       std::int32_t attachmentLength) {
    // The record's first two bytes hold its full length, themselves included, which is the
    // equality readStreamBlocks checks.
    std::int16_t length = get16(record);
    if (!writeHead(st, kTagRecord, length) || !streamAppend(st, record, length)) return false;
    if (!attachment) return true;
    return writeHead(st, kTagAttachment, attachmentLength) && streamAppend(st, attachment, attachmentLength);
}

// For a file these bytes may still sit in the buffer until streamFinishWrite.
bool writeEndBlock(StreamState& st) { return writeHead(st, kTagEnd, 0); }

}  // namespace vv
