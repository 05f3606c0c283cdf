/*
 * Turns the bytes of a stream back into a checked layout and a run of sink calls. readStreamHeader
 * has to run first, because it leaves the stream at the first block head, where readStreamBlocks
 * carries on. A record and its attachment are held in memory for one turn of the loop only. A
 * failure returns at once and does not undo the sink calls already made.
 */
#include "stream/decode.h"

#include <cstring>

#include "engine/errors.h"
#include "engine/le.h"
#include "vadevudez.h"

namespace vv {
namespace {

struct BlockHead {
    std::int16_t tag;
    std::int32_t length;
};

std::int16_t readHead(StreamState& st, BlockHead* head) {
    // Goes through a byte buffer because the 6 bytes in the stream have no padding, while the
    // struct may have some between its fields.
    std::uint8_t b[kBlockHeadSize];
    if (streamRead(st, b, kBlockHeadSize) != 0) return ZN_E_IO;
    head->tag = get16(b);
    head->length = get32(b + 2);
    return 0;
}

// A block of n payload bytes read into a new block of its own.
class Payload {
public:
    Payload() = default;
    ~Payload() { zn_free_mem(bytes_); }
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    // 0, -1 (short stream, reported, nothing allocated) or -2.
    std::int16_t read(StreamState& st, std::int32_t n) {
        // Tested before allocating, so a damaged length cannot ask for more memory than the stream
        // has bytes. Callers have ruled out a negative n, and use each object for one read, since
        // a second would overwrite the pointer.
        if (n > streamAvailable(st)) return streamShort(st);
        bytes_ = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(n), 0));
        if (!bytes_) return reportError(ZN_E_NO_MEMORY, st.fileName[0] ? st.fileName : nullptr);
        length_ = n;
        return streamRead(st, bytes_, n);
    }
    const std::uint8_t* bytes() const { return bytes_; }
    std::int32_t length() const { return length_; }

private:
    std::uint8_t* bytes_ = nullptr;
    std::int32_t length_ = 0;
};

std::int16_t readUserTypes(StreamState& st, std::int32_t length, const StreamSink& sink) {
    if (length < 0 || length % 4 != 0) return ZN_E_IO;
    // Checked for the whole block first, so a short one hands no types to the sink.
    if (length > streamAvailable(st)) return streamShort(st);
    for (std::int32_t i = 0; i < length / 4; ++i) {
        std::uint8_t pair[4];
        if (streamRead(st, pair, 4) != 0) return ZN_E_IO;
        // The pair has been consumed even without a callback, which keeps the stream in step with
        // the next block head.
        if (!sink.userType) continue;
        std::int16_t r = sink.userType(sink.context, get16(pair), get16(pair + 2));
        if (r < 0) return r;
    }
    return 0;
}

}  // namespace

std::int16_t readStreamHeader(StreamState& st, StreamLayout* layout) {
    std::uint8_t h[kStreamHeaderSize];
    if (streamRead(st, h, ZN_STREAM_SIGNATURE_LEN) != 0) return ZN_E_IO;
    const wchar_t* name = st.fileName[0] ? st.fileName : nullptr;
    if (std::memcmp(h, ZN_STREAM_SIGNATURE, ZN_STREAM_SIGNATURE_LEN) != 0)
        return reportError(ZN_E_NOT_COMPATIBLE, name);
    // Read in stages: a foreign file of 12 bytes or more is reported as not compatible, even when
    // it is shorter than a header.
    if (streamRead(st, h + 12, 2) != 0) return ZN_E_IO;
    if (get16(h + 12) != kStreamVersion) return reportError(ZN_E_FILE_FORMAT, name);
    if (streamRead(st, h + 14, kStreamHeaderSize - 14) != 0) return ZN_E_IO;
    StreamLayout l{};
    l.updateVersion = getU32(h + 14);
    l.pageSize = get16(h + 18);
    l.keyType = get16(h + 20);
    l.keyOrder = get16(h + 22);
    l.classIdLength = get16(h + 24);
    l.objIdLength = get16(h + 26);
    // The caller's layout is written only after this check passes.
    if (!layoutIsSound(l)) return reportError(ZN_E_BAD_HEADER, name);
    *layout = l;
    return 0;
}

std::int16_t readStreamBlocks(StreamState& st, std::int32_t recordHead, const StreamSink& sink) {
    BlockHead head{};
    if (readHead(st, &head) != 0) return ZN_E_IO;
    if (head.tag == kTagUserTypes) {
        if (std::int16_t r = readUserTypes(st, head.length, sink); r != 0) return r;
        if (readHead(st, &head) != 0) return ZN_E_IO;
    }
    for (;;) {
        if (head.length < 0) return ZN_E_IO;
        if (head.tag == kTagEnd) return 0;
        if (head.tag != kTagRecord) {
            // Block 13 lands here only without a block 12 before it.
            if (head.length > 0) return ZN_E_IO;
            if (readHead(st, &head) != 0) return ZN_E_IO;
            continue;
        }
        // A record block that cannot hold a record head is damaged, and so is
        // one whose record disagrees with it about its length: the reading
        // ends rather than skipping on, since nothing after it can be trusted.
        if (head.length < recordHead || head.length > kMaxRecordLength) return ZN_E_IO;
        Payload record;
        // The length is at most 32000 here, so it can be compared with the record's 16-bit length
        // field.
        if (std::int16_t r = record.read(st, head.length); r != 0) return r;
        if (get16(record.bytes()) != head.length) return ZN_E_IO;
        // The next head is read before the record is delivered, since only its tag tells whether
        // an attachment follows. For blocks 12, 13, 9999 the sink is called once, with 9999
        // already in head.
        if (readHead(st, &head) != 0) return ZN_E_IO;
        Payload attachment;
        // An empty block 13 counts as no attachment and is skipped on the next turn.
        if (head.tag == kTagAttachment && head.length > 0) {
            if (std::int16_t r = attachment.read(st, head.length); r != 0) return r;
            if (readHead(st, &head) != 0) return ZN_E_IO;
        }
        if (std::int16_t r = sink.record(sink.context, record.bytes(), attachment.bytes(), attachment.length()); r != 0)
            return r;
    }
}

}  // namespace vv
