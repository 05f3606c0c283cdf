// Attachments: one opaque block per record, kept in an overflow chain and
// read only on request.  These functions address the stored record by the
// key of a record the caller holds and leave the current record as it was,
// so that a walk continues after them from where it stood.
#include <cstring>

#include "engine/monitor.h"
#include "engine/state.h"
#include "query/search.h"
#include "storage/access.h"
#include "storage/save.h"
#include "vadevudez.h"

namespace vv {
namespace {

// Keeps currentKey and currentClassId across one attachment call; the
// cursor path itself is not kept, so the next step searches afresh.
class CurrentRecordKeeper {
public:
    explicit CurrentRecordKeeper(FileControl* fc) : fc_(fc) {
        std::memcpy(key_, fc->cursor.currentKey, sizeof key_);
        std::memcpy(classId_, fc->cursor.currentClassId, sizeof classId_);
    }
    ~CurrentRecordKeeper() {
        std::memcpy(fc_->cursor.currentKey, key_, sizeof key_);
        std::memcpy(fc_->cursor.currentClassId, classId_, sizeof classId_);
        fc_->cursor.valid = 0;
    }
    CurrentRecordKeeper(const CurrentRecordKeeper&) = delete;
    CurrentRecordKeeper& operator=(const CurrentRecordKeeper&) = delete;

private:
    FileControl* fc_;
    std::uint8_t key_[sizeof(FileCursor::currentKey)];
    std::uint8_t classId_[sizeof(FileCursor::currentClassId)];
};

std::uint8_t* fetchAttachment(FileControl* fc, void* record, FetchPart part, std::int32_t* length) {
    CurrentRecordKeeper keep(fc);
    return searchRecord(fc, SearchMode::Exact, recordKey(fc, record), true, part, length);
}

}  // namespace
}  // namespace vv

extern "C" {

int16_t znsaverecwithahm(int16_t fileHandle, void* record, const void* attachment, zn_long length) {
    vv::FileControl* fc = vv::lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    vv::CurrentRecordKeeper keep(fc);
    if (!record) return ZN_E_RECORD_NOT_INIT;
    // A length of 0 or below keeps what is stored.
    std::int32_t n = length > 0 && attachment ? static_cast<std::int32_t>(length) : 0;
    return vv::saveRecord(fc, static_cast<const std::uint8_t*>(record),
                          n > 0 ? static_cast<const std::uint8_t*>(attachment) : nullptr, n);
}

void* zngetahm(int16_t fileHandle, void* record, zn_long* length) {
    std::int32_t n = 0;
    vv::FileControl* fc = vv::lookupFile(fileHandle);
    void* block = nullptr;
    if (!fc)
        n = ZN_E_BAD_FILE_HANDLE;
    else if (record)
        block = vv::fetchAttachment(fc, record, vv::FetchPart::Attachment, &n);
    if (length) *length = n;
    return block;
}

zn_long zngetahmlen(int16_t fileHandle, void* record) {
    vv::FileControl* fc = vv::lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (!record) return 0;
    std::int32_t n = 0;
    vv::fetchAttachment(fc, record, vv::FetchPart::AttachmentLength, &n);
    return n;
}

int16_t zndeleteahm(int16_t fileHandle, void* record) {
    vv::FileControl* fc = vv::lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    vv::CurrentRecordKeeper keep(fc);
    if (!record) return 0;
    fc->lastError = 0;
    vv::FileAccess access(fc, vv::kModeUpdate);
    if (!access.ok()) return static_cast<int16_t>(access.result());
    std::uint8_t* stored = vv::searchRecord(fc, vv::SearchMode::Exact, vv::recordKey(fc, record), true,
                                            vv::FetchPart::Record, nullptr);
    if (!stored) return fc->lastError;
    int16_t rc = vv::saveRecord(fc, stored, nullptr, -1);
    znreleaserec(stored);
    // Opened here, the file is written out as a save of its own would be.
    if (access.result() == 0) rc = vv::writeOutSave(fc, rc);
    return rc;
}

int16_t znreleaseahm(void* attachment) {
    if (attachment) {
        vv::monitorAdjustAttachments(-1);
        zn_free_mem(attachment);
    }
    return 0;
}

}  // extern "C"
