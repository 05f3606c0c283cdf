// Reading a stream: into a new in-memory database, or merged into an open
// data file of the same key layout.
#include <cstring>

#include "dictionary/dictionary.h"
#include "engine/errors.h"
#include "engine/state.h"
#include "storage/access.h"
#include "storage/file_table.h"
#include "storage/record_entry.h"
#include "storage/resources.h"
#include "storage/save.h"
#include "storage/setup.h"
#include "stream/decode.h"
#include "stream/narrow_path.h"
#include "stream/stream_state.h"
#include "vadevudez.h"

namespace vv {
namespace {

constexpr int kOpenAttempts = 5;
constexpr int kNewFileCache = 2;

struct BodyTarget {
    FileControl* fc;
    const StreamState* st;
};

std::int16_t registerType(void* context, std::int16_t typeId, std::int16_t size) {
    const auto* t = static_cast<BodyTarget*>(context);
    std::int16_t r = ddz_registerdatatype(t->fc->dictHandle, typeId, size);
    return r < 0 ? r : 0;
}

std::int16_t storeRecord(void* context, const std::uint8_t* record, const std::uint8_t* attachment,
                         std::int32_t attachmentLength) {
    const auto* t = static_cast<BodyTarget*>(context);
    // The all-0xFF key belongs to the end record; a stream written from a
    // data file never holds it, and saving it would replace the end record.
    if (isEndKey(t->fc, record + t->fc->keyOffset)) return ZN_E_IO;
    // Without an attachment block the stored attachment stays (length 0).
    std::int16_t r = saveRecord(t->fc, record, attachment, attachment ? attachmentLength : 0);
    if (r != 0) reportError(r, t->st->fileName[0] ? t->st->fileName : nullptr);
    return r;
}

// Saves every record of the stream after its header into the file.  With
// `registering`, the user data types of block 11 are added to the file's
// dictionary; otherwise the dictionary must already know them.
std::int16_t readStreamBody(FileControl* fc, StreamState& st, bool registering) {
    if (!lookupDictionary(fc->dictHandle)) return ZN_E_IO;
    BodyTarget target{fc, &st};
    StreamSink sink{&target, registering ? registerType : nullptr, storeRecord};
    std::int16_t r = readStreamBlocks(st, fc->keyOffset + fc->keyLength, sink);
    fc->cursor.valid = 0;
    return r;
}

// Its pages, its handle and the dictionary it owns.
void releaseNewFile(std::int16_t handle, FileControl* fc) {
    releaseFileResources(fc);
    releaseFileEntry(handle);
}

// A new in-memory database with the stream's layout, user types and
// records: its file handle, or an error with nothing left behind.
std::int16_t readStreamNew(StreamState& st) {
    StreamLayout l{};
    if (readStreamHeader(st, &l) != 0) return ZN_E_IO;
    std::int16_t dict = ddz_createdatabase("*.*", l.pageSize, l.keyType, l.keyOrder, l.classIdLength,
                                           l.objIdLength, 0);
    if (dict < 0) return ZN_E_NO_MEMORY;
    FileControlParams p{dict, nullptr, l.pageSize, l.keyType, l.keyOrder, l.classIdLength, l.objIdLength,
                        kNewFileCache, 0, true};
    std::int16_t handle = setupFileControl(p);
    if (handle < 0) {
        ddz_releasedatabase(dict);
        return handle;
    }
    FileControl* fc = lookupFile(handle);
    if (zncreatefile(handle) != 0) {
        releaseNewFile(handle, fc);
        return ZN_E_IO;
    }
    std::int16_t r = readStreamBody(fc, st, true);
    if (r != 0) {
        releaseNewFile(handle, fc);
        return r;
    }
    return handle;
}

// Ends a merge that opened the file itself: what was saved is written back
// even when the merge failed part way, so the records saved before the
// failure stay.  A failed save leaves its error in lastError, which would
// stop the write-back; it is set aside for the flush and kept afterwards.
// Returns the merge's result, or the write-back's error when only that
// failed.
std::int16_t endMerge(FileControl* fc, std::int16_t result) {
    std::int16_t saveError = fc->lastError;
    fc->lastError = 0;
    releaseFile(fc, true);
    std::int16_t flushError = fc->lastError;
    if (saveError != 0) fc->lastError = saveError;
    return result == 0 ? flushError : result;
}

}  // namespace
}  // namespace vv

using namespace vv;

extern "C" {

int16_t znreadstreamw(const wchar_t* path) {
    if (!path || !*path) return reportError(ZN_E_IO, path);
    plat::FileHandle f = plat::openExisting(path, false, kOpenAttempts);
    if (f == plat::kInvalidFile) return reportError(ZN_E_IO, path);
    StreamState st{};
    streamOnFile(st, f, nullptr, true);
    std::int16_t r = readStreamNew(st);
    plat::closeFile(f);
    return r;
}

int16_t znreadstream(const char* path) { return withWidePath(path, znreadstreamw); }

int16_t znreadstreambuf(const void* block, zn_long length) {
    StreamState st{};
    streamFromMemory(st, block, length);
    return readStreamNew(st);
}

int16_t znreadstreamtow(int16_t fileHandle, const wchar_t* path) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (!path || !*path) return reportError(ZN_E_IO, path);
    plat::FileHandle f = plat::openExisting(path, false, kOpenAttempts);
    if (f == plat::kInvalidFile) return reportError(ZN_E_IO, path);
    StreamState st{};
    streamOnFile(st, f, path, true);
    int acquired = acquireFile(fc, kModeUpdate);
    if (acquired < 0) {
        plat::closeFile(f);
        return static_cast<int16_t>(acquired);
    }
    StreamLayout l{};
    std::int16_t r = 0;
    bool merged = false;
    if (readStreamHeader(st, &l) != 0) {
        r = ZN_E_IO;
    } else if (!sameLayout(l, layoutOfFile(fc))) {
        r = reportError(ZN_E_DIFFERENT_STRUCTURE, path);
    } else {
        r = readStreamBody(fc, st, false);
        merged = true;
    }
    if (acquired == 0) {
        if (merged) r = endMerge(fc, r);
        else releaseFile(fc, false);  // nothing was written
    }
    plat::closeFile(f);
    return r;
}

int16_t znreadstreamto(int16_t fileHandle, const char* path) {
    return withWidePath(path, [&](const wchar_t* wide) { return znreadstreamtow(fileHandle, wide); });
}

}  // extern "C"
