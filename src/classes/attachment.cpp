// VIrozi: saving the current record with its pending attachment, and the
// stored attachment of the current record.
//
// The pending attachment is what the next saveRec does to the stored one:
// bytes (pendingAttachmentLength > 0) replace it, -1 removes it, 0 leaves it
// alone. Saving does not clear it, so saving the same record again does the
// same again.
#include "classes/core.h"

namespace {
using Core = VIroziCore;
}  // namespace

bool VIrozi::saveRec() {
    if (!initStatus(true)) return false;
    std::int16_t rc =
        pendingAttachment && pendingAttachmentLength > 0
            ? znsaverecwithahm(fileHandle, curRec, pendingAttachment, pendingAttachmentLength)
            : znsaverec(fileHandle, curRec);
    if (rc != 0) return Core::fail(*this, rc);
    if (pendingAttachmentLength >= 0) return true;
    rc = zndeleteahm(fileHandle, curRec);
    return rc == 0 || Core::fail(*this, rc);
}

bool VIrozi::getAttachmentLength(zn_ulong& length) {
    length = 0;
    if (!initStatus(true)) return false;
    zn_long n = zngetahmlen(fileHandle, curRec);
    // Only a bad handle gives a negative length; it is not a length.
    if (n < 0) return Core::fail(*this, static_cast<std::int16_t>(n));
    length = static_cast<zn_ulong>(n);
    return true;
}

bool VIrozi::getAttachment(void* buffer, zn_long size, zn_long& length) {
    length = 0;
    if (!initStatus(true)) return false;
    if (!buffer && size > 0) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    zn_long n = 0;
    void* block = zngetahm(fileHandle, curRec, &n);
    if (!block) {
        // No attachment is not a failure; a negative length is an error code.
        if (n < 0) lastErrorCode = static_cast<std::int16_t>(n);
        return false;
    }
    if (size < n) {
        znreleaseahm(block);
        return Core::fail(*this, ZN_E_ATTACHMENT_BUFFER_SMALL);
    }
    if (n > 0) std::memcpy(buffer, block, static_cast<std::size_t>(n));
    length = n;
    znreleaseahm(block);
    return true;
}

bool VIrozi::setAttachment(const void* data, zn_long length) {
    if (!initStatus(true)) return false;
    if (!data && length > 0) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    // Also ends a pending removal.
    releaseAttachment();
    if (length <= 0) return false;
    void* copy = zn_alloc_mem(static_cast<zn_ulong>(length), vv::objects::kTag);
    if (!copy) return Core::fail(*this, ZN_E_NO_MEMORY);
    std::memcpy(copy, data, static_cast<std::size_t>(length));
    pendingAttachment = copy;
    pendingAttachmentLength = length;
    return true;
}

bool VIrozi::removeAttachment() {
    if (!initStatus(true)) return false;
    releaseAttachment();
    pendingAttachmentLength = -1;
    return true;
}
