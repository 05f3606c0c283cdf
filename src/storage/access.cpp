// Opening a data file re-reads its header and root, because another process
// may have changed the file since.  The header comes from outside: every
// field that later sizes a buffer, an offset or a walk is checked before it
// replaces the image in the FileControl, so a damaged header leaves the
// handle as it was.
#include "storage/access.h"

#include "engine/errors.h"
#include "engine/le.h"
#include "engine/monitor.h"
#include "engine/status.h"
#include "record/key_layout.h"
#include "storage/header.h"
#include "storage/page.h"
#include "storage/pager.h"
#include "vadevudez.h"

namespace vv {
namespace {

// Whether the header fits the key layout of the handle and describes a
// file that can exist.  0, or the error to report.
std::int16_t checkHeader(const FileControl* fc, const std::uint8_t* h, std::int64_t fileBytes) {
    if (get16(h + kHdrFormatVersion) > kFormatVersion) return ZN_E_NOT_COMPATIBLE;
    if (fc->expectedUserVersion != 0 && fc->expectedUserVersion != getU32(h + kHdrUserVersion))
        return ZN_E_USER_VERSION;
    const int pageSize = get16(h + kHdrPageSize);
    const int pageCount = get16(h + kHdrPageCount), rootPage = get16(h + kHdrRootPage);
    if (pageSize < kMinPageSize) return damagedCode();
    KeyLayout layout;
    if (!layoutFromHeader(get16(h + kHdrKeyOffset), get16(h + kHdrKeyType), *fc, &layout)) return damagedCode();
    if (pageCount < 4 || fileBytes < static_cast<std::int64_t>(pageCount) * pageSize) return damagedCode();
    if (rootPage < 1 || rootPage >= pageCount) return damagedCode();
    return 0;
}

bool validRoot(const FileControl* fc, const CacheSlot& s) {
    std::int16_t fill = pageField(s);
    return pageKind(s) == kPageIndex && fill >= fc->entrySize && fill <= fc->dataAreaSize &&
           fill % fc->entrySize == 0;
}

void closeOsFile(FileControl* fc) {
    if (fc->diskFileOpen) {
        plat::closeFile(fc->osHandle);
        fc->osHandle = plat::kInvalidFile;
        fc->diskFileOpen = 0;
    }
    monitorRecountTables();
}

std::int16_t failOpen(FileControl* fc, std::int16_t code, bool report) {
    fc->lastError = code;
    if (report) reportError(code, fc->fileName);
    closeOsFile(fc);
    CacheSlot* slots = slotsOf(fc);
    for (int i = 1; i < fc->slotCount; ++i) emptySlot(slots[i]);
    return code;
}

}  // namespace

std::int16_t openWithMode(FileControl* fc, std::int16_t mode) {
    fc->cursorValid = 0;
    if (fc->inMemory) return 0;
    if (fc->diskFileOpen) closeDataFile(fc);
    fc->lastError = 0;
    fc->openMode = mode == kModeUpdate ? kModeUpdate : kModeRead;
    if (openDataFile(fc)) return fc->lastError;
    fc->diskFileOpen = 1;

    std::uint8_t bytes[kHeaderImageSize];
    if (plat::readAt(fc->osHandle, 0, bytes, kHeaderImageSize) != kHeaderImageSize) return failOpen(fc, ZN_E_IO, false);
    if (std::int16_t bad = checkHeader(fc, bytes, fc->openedBytes)) return failOpen(fc, bad, true);

    decodeHeaderImage(bytes, fc);
    KeyLayout layout;
    layoutFromHeader(fc->keyOffset, fc->keyType, *fc, &layout);  // found sound by checkHeader
    static_cast<KeyLayout&>(*fc) = layout;
    fc->entrySize = static_cast<std::int16_t>(fc->keyLength + 2);
    if (fc->pageSize != fc->slotPageSize) {
        if (!allocateSlotBuffers(fc)) return failOpen(fc, ZN_E_NO_MEMORY, true);
    }
    fc->dataAreaSize = static_cast<std::int16_t>(fc->pageSize - kPageHeadSize);

    if (readPageIntoSlot(fc, fc->rootPage, 0)) return failOpen(fc, fc->lastError, false);
    if (!validRoot(fc, slotsOf(fc)[0])) {
        emptySlot(slotsOf(fc)[0]);
        return failOpen(fc, damagedCode(), true);
    }
    fc->nextIndexSlot = 1;
    fc->nextDataSlot = fc->firstDataSlot;
    CacheSlot* slots = slotsOf(fc);
    for (int i = 1; i < fc->slotCount; ++i) emptySlot(slots[i]);
    monitorRecountTables();
    return 0;
}

int acquireFile(FileControl* fc, std::int16_t mode) {
    fc->lastError = 0;
    if (fc->inMemory) return 1;
    if (!fc->diskFileOpen) return openWithMode(fc, mode);
    if (mode == kModeUpdate && fc->openMode != kModeUpdate) {
        fc->lastError = ZN_E_READ_ONLY;
        return ZN_E_READ_ONLY;
    }
    return 1;
}

void releaseFile(FileControl* fc, bool flush) {
    if (!fc->diskFileOpen) return;
    if (flush) flushFile(fc);
    closeOsFile(fc);
}

std::int16_t closeDataFile(FileControl* fc) {
    fc->lastError = 0;
    if (!fc->inMemory && fc->diskFileOpen) flushFile(fc);
    closeOsFile(fc);
    return fc->lastError;
}

}  // namespace vv
