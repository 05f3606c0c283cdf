// info for streams: the 32-byte header, then every block head, checked
// against what the file still holds before its payload is skipped.
#include <cstdint>

#include "inspect/inspect.h"
#include "info.h"
#include "stream_head.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// Blocks are counted only after they have passed their checks, so the totals cover what was sound
// up to the point where the walk stopped.
struct BlockCounts {
    long long records = 0, attachments = 0, attachmentBytes = 0, userTypes = 0;
};

std::string at(std::int64_t offset) { return "the block at offset " + std::to_string(offset); }

}  // namespace

void describeStream(const FileBytes& f, Report& r) {
    StreamHead sh;
    if (!readStreamHead(f, sh)) {
        r.problem("the file is " + std::to_string(f.size()) + " bytes, shorter than a stream header (" +
                  std::to_string(vv::kStreamHeaderSize) + ")");
        return;
    }
    std::int16_t version = sh.version;
    const vv::StreamLayout& layout = sh.layout;

    r.line("format version", version);
    r.line("update version", layout.updateVersion);
    r.line("page size", layout.pageSize);
    r.line("key type", layout.keyType);
    r.line("key order", keyOrderText(layout.keyOrder));
    r.line("class identifier length", layout.classIdLength);
    r.line("object identifier", objectIdText(layout.keyType, layout.objIdLength));
    // Another version ends the description after the header, because the block format below is
    // known for this version only.
    if (version != vv::kStreamVersion) {
        r.problem("format version " + std::to_string(version) + " is not " + std::to_string(vv::kStreamVersion));
        return;
    }
    // An unsound layout is reported, but the walk goes on: a block's tag and length can be read
    // without it. The layout matters only for the least length of a record.
    if (!vv::layoutIsSound(layout)) r.problem("the header's key layout is not one a data file can have");
    std::int32_t recordHead = vv::recordHeadLength(layout);

    BlockCounts n;
    bool ended = false, lastWasRecord = false;
    std::int64_t offset = vv::kStreamHeaderSize;
    while (!ended) {
        std::uint8_t head[vv::kBlockHeadSize];
        if (!f.read(offset, head, vv::kBlockHeadSize)) {
            r.problem("the stream ends at offset " + std::to_string(offset) + " without its end block");
            break;
        }
        std::int16_t tag = vv::get16(head);
        std::int32_t length = vv::get32(head + 2);
        std::int64_t payload = offset + vv::kBlockHeadSize;
        // The head was read, so payload lies at most at the file's end and the difference is not
        // negative. In a file of 100 bytes with the payload at 96, a length of 5 is refused.
        if (length < 0 || length > f.size() - payload) {
            r.problem(at(offset) + " (tag " + std::to_string(tag) + ") announces " + std::to_string(length) +
                      " bytes; the file holds " + std::to_string(f.size() - payload) + " more");
            break;
        }
        bool first = offset == vv::kStreamHeaderSize;
        bool damaged = false;
        switch (tag) {
            case vv::kTagUserTypes:
                // User types are accepted only as the very first block, and each pair takes 4
                // bytes, so a length of 12 means 3 pairs.
                if (!first || length % 4 != 0) {
                    r.problem(at(offset) + ": a block of user types " +
                              (first ? "that is not whole pairs" : "after the first block"));
                    damaged = true;
                    break;
                }
                n.userTypes = length / 4;
                r.line("user types", n.userTypes);
                // The pairs themselves come from the stream head read at the start; this block
                // gives only their number.
                for (auto [id, size] : sh.userTypes) r.detail(std::to_string(id) + ": " + std::to_string(size) + " bytes");
                break;
            case vv::kTagRecord: {
                // A record repeats its own length in its first two bytes, and that must agree with
                // the block's length. When the block is too short to hold it, nothing is read and
                // len stays zero.
                std::uint8_t len[2] = {};
                f.read(payload, len, length >= 2 ? 2 : 0);
                if (length < recordHead || length > vv::kMaxRecordLength || vv::get16(len) != length) {
                    r.problem(at(offset) + ": a record block of " + std::to_string(length) +
                              " bytes whose record says " + std::to_string(length >= 2 ? vv::get16(len) : 0));
                    damaged = true;
                    break;
                }
                ++n.records;
                break;
            }
            case vv::kTagAttachment:
                // An attachment belongs to the record block directly before it. A second one in a
                // row is refused as well, since the first has already cleared lastWasRecord.
                if (!lastWasRecord) {
                    r.problem(at(offset) + ": an attachment that follows no record");
                    damaged = true;
                    break;
                }
                ++n.attachments;
                n.attachmentBytes += length;
                break;
            case vv::kTagEnd:
                ended = true;
                break;
            default:
                // An unknown tag without a payload is passed over in silence. One with a payload
                // stops the walk.
                if (length > 0) {
                    r.problem(at(offset) + ": unknown tag " + std::to_string(tag) + " with " +
                              std::to_string(length) + " bytes");
                    damaged = true;
                }
                break;
        }
        // The breaks above leave only the switch, so this one is needed to leave the loop. It
        // comes before offset moves on.
        if (damaged) break;
        lastWasRecord = tag == vv::kTagRecord;
        // This also runs for the end block, so that offset then stands behind it and the bytes
        // left over can be counted below.
        offset = payload + length;
    }
    if (n.userTypes == 0) r.line("user types", 0);
    r.line("records", n.records);
    r.line("attachments", std::to_string(n.attachments) + " (" + std::to_string(n.attachmentBytes) + " bytes)");
    if (ended && offset < f.size())
        r.line("after the end block", std::to_string(f.size() - offset) + " bytes, not read by the engine");
}

}  // namespace vedaz
