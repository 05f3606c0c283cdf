/*
 * Reads and writes streams front to back, through a file or the standard streams. StreamSource
 * counts the bytes it delivers, and readStreamStart uses it to check the header and find the first
 * block of content. StreamSink remembers its first write error, so callers can write on and learn
 * the outcome from commit. Without a successful commit, a sink's partial file is removed.
 */
#include "stream_io.h"

#include <cerrno>
#include <cstring>

#include "cli.h"
#include "inspect/inspect.h"
#include "file_bytes.h"
#include "paths.h"
#include "stream_head.h"
#include "vadevudez.h"

namespace vedaz {

// ---------------------------------------------------------------- reading

StreamSource::~StreamSource() {
    // Standard input is not closed; `own_` is set only for a file opened by name.
    if (f_ && own_) std::fclose(f_);
}

bool StreamSource::open(const std::string& path, std::string& why) {
    if (isStandard(path)) {
        vv::plat::tool::binaryStandardStreams();
        f_ = stdin;
        name_ = "standard input";
        return true;
    }
    if (!inputUsable(path, false, why)) return false;
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    own_ = true;
    name_ = path;
    return true;
}

bool StreamSource::read(void* buf, std::size_t n) {
    std::size_t got = n ? std::fread(buf, 1, n, f_) : 0;
    // A short read still counts the bytes it got, so messages name the offset where the stream
    // really ends.
    offset_ += static_cast<long long>(got);
    return got == n;
}

// On success the head of the first block after the user types has already been read. The caller
// must go on from `out.tag` and `out.length`, with the source standing at that block's content.
bool readStreamStart(StreamSource& s, StreamStart& out, std::string& why) {
    std::uint8_t h[vv::kStreamHeaderSize];
    bool whole = s.read(h, sizeof h);
    if (!whole || std::memcmp(h, ZN_STREAM_SIGNATURE, ZN_STREAM_SIGNATURE_LEN) != 0) {
        std::string kind = kindOfFile(s.name());
        if (!kind.empty() && kind != "a stream")
            why = "is " + kind + ", not a stream: try 'vedaz info " + s.name() + "'";
        else
            why = std::string(whole ? "does not begin with the stream signature" : "is shorter than a stream header") +
                  " (" + engineMessage(ZN_E_NOT_COMPATIBLE) + ")";
        return false;
    }
    if (std::int16_t version = vv::get16(h + 12); version != vv::kStreamVersion) {
        why = "stream format version " + std::to_string(version) + ", not " + std::to_string(vv::kStreamVersion) +
              " (" + engineMessage(ZN_E_FILE_FORMAT) + ")";
        return false;
    }
    out.layout = decodeStreamLayout(h);
    if (!vv::layoutIsSound(out.layout)) {
        why = "the stream header's key layout or page size is not one a data file can have";
        return false;
    }
    std::uint8_t head[vv::kBlockHeadSize];
    auto nextHead = [&] {
        if (!s.read(head, sizeof head)) {
            why = "the stream ends at offset " + std::to_string(s.offset()) + " before its end block";
            return false;
        }
        out.tag = vv::get16(head);
        out.length = vv::get32(head + 2);
        return true;
    };
    if (!nextHead()) return false;
    if (out.tag == vv::kTagUserTypes) {
        // At most 32767 pairs, or 131068 bytes, are accepted, so a damaged length cannot make the
        // loop below run on and on.
        if (out.length < 0 || out.length % 4 != 0 || out.length > 4 * INT16_MAX) {
            why = "the block of user types announces " + std::to_string(out.length) + " bytes";
            return false;
        }
        for (std::int32_t i = 0; i < out.length; i += 4) {
            std::uint8_t pair[4];
            if (!s.read(pair, 4)) {
                why = "the stream ends at offset " + std::to_string(s.offset()) + " inside its user types";
                return false;
            }
            out.userTypes.emplace_back(vv::get16(pair), vv::get16(pair + 2));
        }
        // Replaces the tag and length of the user types block with those of the block behind it.
        if (!nextHead()) return false;
    }
    return true;
}

// ---------------------------------------------------------------- writing

StreamSink::~StreamSink() { abandon(); }

bool StreamSink::open(const std::string& path, std::string& why) {
    if (isStandard(path)) {
        vv::plat::tool::binaryStandardStreams();
        f_ = stdout;
        path_ = "standard output";
        return true;
    }
    path_ = path;
    // Written beside the output and put in its place when whole: a failure
    // leaves the old file as it was.
    scratch_ = path + ".partial";
    f_ = std::fopen(scratch_.c_str(), "wb");
    if (!f_) {
        why = scratch_ + ": cannot be created: " + std::strerror(errno);
        scratch_.clear();
        return false;
    }
    return true;
}

bool StreamSink::write(const void* buf, std::size_t n) {
    // After one failure nothing more is written, so no later bytes can follow a gap.
    if (failed_) return false;
    if (n && std::fwrite(buf, 1, n, f_) != n) {
        failed_ = true;
        // Kept at once, because later library calls may change errno before commit reports it.
        error_ = errno;
        return false;
    }
    written_ += static_cast<long long>(n);
    return true;
}

void StreamSink::block(std::int16_t tag, std::int32_t length) {
    std::uint8_t head[vv::kBlockHeadSize];
    vv::encodeBlockHead(tag, length, head);
    // The result can be ignored: a failure stays in `failed_` until commit.
    write(head, sizeof head);
}

bool StreamSink::commit(std::string& why) {
    // fwrite may only have filled a buffer, so a full disk can first show at this flush.
    if (!failed_ && std::fflush(f_) != 0) {
        failed_ = true;
        error_ = errno;
    }
    if (failed_) {
        why = path_ + ": cannot be written: " + std::strerror(error_ ? error_ : EIO);
        abandon();
        return false;
    }
    // Standard output has no scratch file, so there is nothing to put in place.
    if (scratch_.empty()) return true;
    std::fclose(f_);
    // Closed before the replacement, as Windows does not normally rename an open file, and set to
    // null so that abandon does not close it twice.
    f_ = nullptr;
    std::wstring from, to;
    char reason[256] = {};
    if (!widePath(scratch_, from) || !widePath(path_, to) ||
        !vv::plat::tool::replaceFile(from.c_str(), to.c_str(), reason, sizeof reason)) {
        why = path_ + ": cannot be replaced: " + reason;
        abandon();
        return false;
    }
    scratch_.clear();
    return true;
}

// May be called repeatedly: it clears what it has dealt with. After a successful commit to a file,
// the destructor's call finds nothing to do.
void StreamSink::abandon() {
    if (f_ && f_ != stdout) std::fclose(f_);
    f_ = nullptr;
    if (!scratch_.empty()) {
        std::remove(scratch_.c_str());
        scratch_.clear();
    }
}

}  // namespace vedaz
