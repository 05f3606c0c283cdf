// How record operations reach the OS file: opened for one call, or held
// open by a quick mode.
#pragma once

#include <cstdint>

#include "storage/file_control.h"
#include "vadevudez.h"

namespace vv {

inline constexpr std::int16_t kModeRead = 0;
inline constexpr std::int16_t kModeUpdate = 1;

// Opens (closing first when open) in the mode, reads the header image and
// the root.  0 or an error (also in lastError).
std::int16_t openWithMode(FileControl* fc, std::int16_t mode);

// 1: nothing to undo (in memory, or already open in a suitable mode);
// 0: this call opened the file and must release it; negative: error.
// Inline: a call per record where the file is held open, and one frame
// fewer on the stack during the system calls of an opening per call (see
// platform/posix/files.cpp).
inline int acquireFile(FileControl* fc, std::int16_t mode) {
    fc->lastError = 0;
    if (fc->memory.active) return 1;
    if (!fc->diskFileOpen) return openWithMode(fc, mode);
    if (mode == kModeUpdate && fc->openMode != kModeUpdate) {
        fc->lastError = ZN_E_READ_ONLY;
        return ZN_E_READ_ONLY;
    }
    return 1;
}
// Ends a call that acquired with result 0: flushes when asked, closes.
void releaseFile(FileControl* fc, bool flush);
// Flushes and closes a file on disk; lastError, or -1 when a batch was lost
// since the last commit point (reportLostBatch).
std::int16_t closeDataFile(FileControl* fc);
// At a commit point the application called: a batch lost since the last
// one makes lastError -1 (when nothing else failed), once.  lastError.
std::int16_t reportLostBatch(FileControl* fc);
// After a failed commit has put the disk back: the header image and root are
// read again and the other slots emptied, as at an opening; a file whose
// journal could not be rolled back is closed instead.  lastError is kept.
void reloadAfterRollback(FileControl* fc);

// Whether an operation that failed with this error may have left its change
// half made in the cache: an I/O error, no memory, a damaged page.  The
// errors found before anything changes (a full file, a record too long, a
// bad record) leave the cache whole.
inline bool leftHalfDone(std::int16_t error) {
    return error == ZN_E_IO || error == ZN_E_NO_MEMORY || error == ZN_E_BAD_DATAFILE;
}
// Breaks the batch of a file held open for update (storage/page_store.h)
// and reads its header and root again.  In memory: nothing can be undone.
void abandonBatch(FileControl* fc);

// Ties acquire and release to a scope: a record operation acquires at its
// start and, when it opened the file itself, releases at its end, flushing
// only when the operation changed the file and succeeded.
//
// A changing operation on a file held open for update is part of a batch:
// when it fails part way, the batch is broken (abandonBatch).
class FileAccess {
public:
    FileAccess(FileControl* fc, std::int16_t mode)
        : fc_(fc), result_(acquireFile(fc, mode)), inBatch_(result_ == 1 && mode == kModeUpdate) {}
    ~FileAccess() {
        if (result_ == 0) releaseFile(fc_, flush_);
        else if (inBatch_ && leftHalfDone(fc_->lastError)) abandonBatch(fc_);
    }
    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;
    // Negative: the acquire failed with this error.
    int result() const { return result_; }
    bool ok() const { return result_ >= 0; }
    // Call when the operation changed the file and succeeded.
    void flushOnRelease() { flush_ = true; }

private:
    FileControl* fc_;
    int result_;
    // The file was already held open for update: a change is part of a
    // batch.  Decided once, so that the end of every call tests one flag.
    bool inBatch_;
    bool flush_ = false;
};

}  // namespace vv
