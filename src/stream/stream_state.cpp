/*
 * Moves the bytes of a stream between its callers and either a file or a memory block, chosen by
 * the state's kind. Writers append until done and then call streamFinishWrite, which empties the
 * file buffer or trims the block; a block is then taken or discarded. Readers are checked against
 * streamAvailable first, so a piece that does not fit consumes nothing. The one buffer in the
 * state serves either writing or reading, not both at once.
 */
#include "stream/stream_state.h"

#include <cstring>

#include "engine/errors.h"
#include "vadevudez.h"

namespace vv {
namespace {

// The block grows to at least this much, then doubles: a database of many
// small records becomes one stream in a few dozen reallocations instead of
// one per piece.
constexpr std::int32_t kFirstBlock = 4096;

std::int16_t reportWithName(const StreamState& st, std::int16_t code) {
    return reportError(code, st.fileName[0] ? st.fileName : nullptr);
}

bool writeFailed(StreamState& st) {
    st.failed = true;
    reportWithName(st, ZN_E_IO);
    return false;
}

bool flushBuffer(StreamState& st) {
    if (st.ioFill == 0) return true;
    std::int32_t n = st.ioFill;
    // Emptied before the write, so a failed write leaves nothing behind to be written twice.
    st.ioFill = 0;
    if (plat::writeSeq(st.file, st.io, n) != n) return writeFailed(st);
    return true;
}

bool appendToFile(StreamState& st, const std::uint8_t* bytes, std::int32_t n) {
    // Buffered bytes go out first to keep the order: with 16380 bytes held, a 6-byte head forces a
    // flush and then starts the buffer anew.
    if (st.ioFill + n > kStreamIoBuffer && !flushBuffer(st)) return false;
    // A piece this large skips the buffer, which is empty by now: any held bytes would have pushed
    // the sum over the limit.
    if (n >= kStreamIoBuffer) {
        if (plat::writeSeq(st.file, bytes, n) != n) return writeFailed(st);
        return true;
    }
    std::memcpy(st.io + st.ioFill, bytes, static_cast<std::size_t>(n));
    st.ioFill += n;
    return true;
}

bool outOfMemory(StreamState& st) {
    st.failed = true;
    reportWithName(st, ZN_E_NO_MEMORY);
    // Discarding resets the length but not the failed flag, so later appends still fail.
    streamDiscard(st);
    return false;
}

bool appendToBlock(StreamState& st, const std::uint8_t* bytes, std::int32_t n) {
    // The length is a 32-bit count: a stream past 2 GiB cannot be a block.
    if (n > INT32_MAX - st.length) return outOfMemory(st);
    std::int32_t need = st.length + n;
    if (need > st.capacity) {
        // Doubles until the piece fits: 4000 bytes held in a block of 4096 plus 200 more need
        // 4200, so the capacity becomes 8192. Near the 32-bit limit it is set to INT32_MAX
        // instead, as doubling would overflow.
        std::int32_t cap = st.capacity < kFirstBlock ? kFirstBlock : st.capacity;
        while (cap < need) cap = cap > INT32_MAX / 2 ? INT32_MAX : cap * 2;
        // Kept apart from st.block until it is known to be good, so that outOfMemory can still
        // free the old block.
        void* grown = zn_realloc_mem(st.block, static_cast<zn_ulong>(cap), 0);
        if (!grown) return outOfMemory(st);
        st.block = static_cast<std::uint8_t*>(grown);
        st.capacity = cap;
    }
    std::memcpy(st.block + st.length, bytes, static_cast<std::size_t>(n));
    st.length += n;
    st.position += n;
    return true;
}

// Reads whatever the buffer lacks for n bytes at `out`; n fits what is left.
void readFromFile(StreamState& st, std::uint8_t* out, std::int32_t n, bool* ok) {
    std::int32_t buffered = st.ioFill - st.ioPos;
    // Takes what is buffered first: if 4 of 6 bytes are there, the other 2 come from the next
    // chunk.
    std::int32_t take = buffered < n ? buffered : n;
    std::memcpy(out, st.io + st.ioPos, static_cast<std::size_t>(take));
    st.ioPos += take;
    out += take;
    n -= take;
    if (n == 0) return;
    if (n >= kStreamIoBuffer) {
        // A large piece (an attachment) goes straight to its block.
        st.fileLeft -= n;
        *ok = plat::readSeq(st.file, out, n) == n;
        return;
    }
    // streamRead has made sure that n is within fileLeft, and n is below the buffer size here, so
    // the chunk holds at least n bytes.
    std::int32_t chunk = st.fileLeft < kStreamIoBuffer ? static_cast<std::int32_t>(st.fileLeft) : kStreamIoBuffer;
    st.fileLeft -= chunk;
    st.ioPos = 0;
    st.ioFill = 0;
    if (plat::readSeq(st.file, st.io, chunk) != chunk) {
        *ok = false;
        return;
    }
    st.ioFill = chunk;
    std::memcpy(out, st.io, static_cast<std::size_t>(n));
    st.ioPos = n;
}

}  // namespace

void streamOnFile(StreamState& st, plat::FileHandle f, const wchar_t* name, bool reading) {
    st.kind = kStreamFile;
    st.file = f;
    st.fileName[0] = 0;
    if (name) {
        int i = 0;
        // A longer name is cut at 260 characters; the array has one more for the terminator.
        for (; name[i] && i < kStreamNameChars; ++i) st.fileName[i] = name[i];
        st.fileName[i] = 0;
    }
    if (reading) {
        std::int64_t size = plat::fileSize(f);
        // A size that is zero or negative makes the stream empty, and the first read then reports
        // it as short.
        st.fileLeft = size > 0 ? size : 0;
    }
}

void streamToMemory(StreamState& st) { st.kind = kStreamMemory; }

void streamFromMemory(StreamState& st, const void* block, std::int32_t length) {
    st.kind = kStreamMemory;
    st.source = static_cast<const std::uint8_t*>(block);
    // A null block or a length that is not positive becomes an empty stream.
    st.length = block && length > 0 ? length : 0;
}

bool streamAppend(StreamState& st, const void* bytes, std::int32_t n) {
    if (st.failed) return false;
    if (n <= 0) return true;
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    return st.kind == kStreamFile ? appendToFile(st, b, n) : appendToBlock(st, b, n);
}

bool streamFinishWrite(StreamState& st) {
    if (st.failed) return false;
    if (st.kind == kStreamFile) return flushBuffer(st);
    if (st.block && st.capacity > st.length && st.length > 0) {
        // A failed shrink keeps the larger block: its bytes are the same.
        if (void* cut = zn_realloc_mem(st.block, static_cast<zn_ulong>(st.length), 0)) {
            st.block = static_cast<std::uint8_t*>(cut);
            st.capacity = st.length;
        }
    }
    return true;
}

std::uint8_t* streamTakeBlock(StreamState& st) {
    std::uint8_t* b = st.block;
    // Ownership passes to the caller, so a later streamDiscard will not free the block. The length
    // stays readable.
    st.block = nullptr;
    st.capacity = 0;
    return b;
}

void streamDiscard(StreamState& st) {
    zn_free_mem(st.block);
    st.block = nullptr;
    st.capacity = 0;
    st.length = 0;
    st.position = 0;
}

std::int64_t streamAvailable(const StreamState& st) {
    // Counts both parts: 100 bytes not yet fetched and 20 unread in the buffer give 120.
    if (st.kind == kStreamFile) return st.fileLeft + (st.ioFill - st.ioPos);
    return st.source ? st.length - st.position : 0;
}

std::int16_t streamShort(const StreamState& st) {
    // Only the reported code depends on the kind; the result is the same for both.
    reportWithName(st, st.kind == kStreamFile ? ZN_E_IO : ZN_E_STREAM_OVERFLOW);
    return ZN_E_IO;
}

std::int16_t streamRead(StreamState& st, void* out, std::int32_t n) {
    if (n < 0 || n > streamAvailable(st)) return streamShort(st);
    if (n == 0) return 0;
    auto* dst = static_cast<std::uint8_t*>(out);
    if (st.kind == kStreamMemory) {
        std::memcpy(dst, st.source + st.position, static_cast<std::size_t>(n));
        st.position += n;
        return 0;
    }
    bool ok = true;
    readFromFile(st, dst, n, &ok);
    if (!ok) {
        // After a failed read the position in the file is unknown, so nothing more is offered and
        // later reads end as short.
        st.fileLeft = 0;
        st.ioFill = st.ioPos = 0;
        return reportWithName(st, ZN_E_IO);
    }
    return 0;
}

}  // namespace vv
