// Writing a data file as a stream: into a stream file, or into a memory
// block that the caller then owns.
//
// The records are taken in key order through znfirstrec / znnextrec, so the
// filters set on the file decide which of them the stream holds.  The data
// file is only read.
#include <cstring>
#include <cwchar>

#include "dictionary/dictionary.h"
#include "engine/errors.h"
#include "engine/state.h"
#include "query/search.h"
#include "storage/access.h"
#include "stream/encode.h"
#include "stream/narrow_path.h"
#include "stream/stream_state.h"
#include "vadevudez.h"

namespace vv {
namespace {

// The whole stream.  0, or -1 when a piece could not be appended (reported
// by the append) or the data file could not be read to its end.
//
// A record or attachment that cannot be read (a read error, a damaged page)
// leaves its error in lastError while the fetch looks like the end of the
// file; the stream then fails instead of ending there, because a stream cut
// short without a word would be taken for the whole database.
std::int16_t writeStream(std::int16_t handle, FileControl* fc, StreamState& st) {
    const Dictionary* d = lookupDictionary(fc->dictHandle);
    if (!d) return ZN_E_IO;
    if (!writeStreamHeader(st, layoutOfFile(fc)) || !writeUserTypeBlock(st, d->userTypes, d->userTypeCount))
        return ZN_E_IO;
    auto* r = static_cast<std::uint8_t*>(znfirstrec(handle));
    while (r) {
        std::int32_t attachmentLength = 0;
        std::uint8_t* a = nullptr;
        if (cursorMayHaveAttachment(fc, recordKey(fc, r)))
            a = searchRecord(fc, SearchMode::Exact, recordKey(fc, r), true, FetchPart::Attachment, &attachmentLength);
        bool ok = (a || fc->lastError == 0) && writeRecordBlocks(st, r, a, attachmentLength);
        znreleaseahm(a);
        if (!ok) {
            znreleaserec(r);
            return ZN_E_IO;
        }
        // From the cursor when it still stands on r, else from r's key
        // (currentKey, which the attachment search leaves alone).
        auto* next = static_cast<std::uint8_t*>(znnextrec(handle, nullptr));
        znreleaserec(r);
        r = next;
    }
    if (fc->lastError != 0) return ZN_E_IO;
    return writeEndBlock(st) && streamFinishWrite(st) ? 0 : ZN_E_IO;
}

// Writing a stream over the data file itself would delete the database
// before it is read.  The plain case is refused here at once; other names
// of the same file are refused because the file is held (znwritestreamw).
bool namesTheDataFile(const FileControl* fc, const wchar_t* path) {
    return !fc->memory.active && std::wcscmp(fc->fileName, path) == 0;
}

}  // namespace
}  // namespace vv

using namespace vv;

extern "C" {

int16_t znwritestreamw(int16_t fileHandle, const wchar_t* path) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (!path || !*path || namesTheDataFile(fc, path)) return reportError(ZN_E_IO, path);
    // The data file is held before the stream file is made: a path that
    // names the data file under another spelling or a link then cannot
    // replace it, since a file in use is neither deleted nor recreated.
    int acquired = acquireFile(fc, kModeRead);
    if (acquired < 0) return static_cast<int16_t>(acquired);
    plat::FileHandle f = plat::createFile(path);
    if (f == plat::kInvalidFile) {
        if (acquired == 0) releaseFile(fc, false);
        return reportError(ZN_E_IO, path);
    }
    StreamState st{};
    streamOnFile(st, f, path, false);
    std::int16_t r = writeStream(fileHandle, fc, st);
    if (acquired == 0) releaseFile(fc, false);
    plat::closeFile(f);
    if (r != 0) plat::deleteFile(path);
    return r;
}

int16_t znwritestream(int16_t fileHandle, const char* path) {
    return withWidePath(path, [&](const wchar_t* wide) { return znwritestreamw(fileHandle, wide); });
}

void* zncreatestreambuf(int16_t fileHandle, zn_long* length) {
    if (length) *length = 0;
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return nullptr;
    StreamState st{};
    streamToMemory(st);
    int acquired = acquireFile(fc, kModeRead);
    if (acquired < 0) return nullptr;
    std::int16_t r = writeStream(fileHandle, fc, st);
    if (acquired == 0) releaseFile(fc, false);
    if (r != 0) {
        streamDiscard(st);
        return nullptr;
    }
    if (length) *length = st.length;
    return streamTakeBlock(st);
}

void znreleasestreambuf(void* block) { zn_free_mem(block); }

}  // extern "C"
