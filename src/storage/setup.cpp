// Setting up the FileControl of a data file, and writing the four pages of
// a new one.
#include "storage/setup.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "dictionary/dictionary.h"
#include "engine/errors.h"
#include "engine/le.h"
#include "engine/monitor.h"
#include "engine/state.h"
#include "record/key_layout.h"
#include "storage/access.h"
#include "storage/entry_table.h"
#include "storage/file_control.h"
#include "storage/file_table.h"
#include "storage/header.h"
#include "engine/config.h"
#include "storage/page.h"
#include "storage/page_store.h"
#include "storage/pager.h"
#include "storage/resources.h"
#include "vadevudez.h"

namespace vv {
namespace {

constexpr wchar_t kVirtualName[] = L"VIRTUAL";

std::int16_t refuse(std::int16_t handle, std::int16_t code, const wchar_t* name) {
    releaseFileEntry(handle);
    return reportError(code, name);
}

}  // namespace

std::int16_t setupFileControl(const FileControlParams& p) {
    // The cache setting is taken as the 16-bit value the interface has
    // always passed; the data group has 2 to 20 slots.
    auto dataSlots = static_cast<std::int16_t>(static_cast<std::int16_t>(p.cacheSetting) + 2);
    dataSlots = std::clamp<std::int16_t>(dataSlots, 2, 20);
    FileControl* fc = nullptr;
    std::int16_t h = allocFileEntry(static_cast<std::int16_t>(3 + dataSlots), &fc);
    if (h < 0) return h;

    fc->lastError = 0;
    fc->userVersionId = p.userVersion;
    fc->expectedUserVersion = p.userVersion;
    fc->diskFileOpen = 0;
    fc->openMode = 1;
    bool inMemory = !p.path || !*p.path;
    if (inMemory) {
        fc->memory.active = 1;
        std::wcscpy(fc->fileName, kVirtualName);
    } else if (std::wcslen(p.path) > ZN_MAX_PATH) {
        return refuse(h, ZN_E_FILENAME_TOO_LONG, p.path);
    }
    const wchar_t* name = inMemory ? kVirtualName : p.path;
    // Impossible lengths are refused like overlong ones.
    KeyLayout layout;
    if (!layoutFromLengths(p.keyType, p.keyOrder, p.classIdLength, p.objIdLength, &layout))
        return refuse(h, ZN_E_ID_TOO_LONG, name);
    if (p.pageSize < kMinPageSize) return refuse(h, ZN_E_BAD_DATAFILE, name);

    if (!inMemory) std::wcscpy(fc->fileName, p.path);
    fc->plainFileSeen = 0;
    static_cast<KeyLayout&>(*fc) = layout;
    fc->pageSize = p.pageSize;
    setEntrySize(fc, fc->keyLength);
    fc->dataAreaSize = static_cast<std::int16_t>(fc->pageSize - 3);
    fc->dictHandle = p.dictHandle;
    fc->slotCount = static_cast<std::int16_t>(3 + dataSlots);
    fc->firstDataSlot = 3;
    fc->nextIndexSlot = 1;
    fc->nextDataSlot = 3;
    if (!allocateSlotBuffers(fc)) return refuse(h, ZN_E_NO_MEMORY, nullptr);
    fc->ownsDictionary = p.ownsDictionary ? 1 : 0;
    return h;
}

void discardFileEntry(std::int16_t handle) {
    EngineState& e = engine();
    EngineLockGuard g;
    if (handle < 0 || handle >= e.fileCount || !e.fileTable[handle]) return;
    releaseFileResources(e.fileTable[handle]);
    releaseFileEntryLocked(handle);
}

bool widenDataPath(const char* path, wchar_t out[kPathBuf]) {
    if (plat::ansiToWide(path, nullptr, 0) > static_cast<std::size_t>(ZN_MAX_PATH)) return false;
    plat::ansiToWide(path, out, kPathBuf);
    return true;
}

namespace {

// One index entry with the all-0xFF key pointing at `child`.
void writeTopEntry(FileControl* fc, CacheSlot& s, std::int16_t pageNo, std::int16_t child) {
    std::memset(s.buffer, 0, static_cast<std::size_t>(fc->pageSize));
    setPageKind(s, kPageIndex);
    setPageField(s, fc->entrySize);
    std::memset(pageData(s), 0xFF, static_cast<std::size_t>(fc->keyLength));
    put16(pageData(s) + fc->keyLength, child);
    holdPage(fc, s, pageNo);
    markSlotDirty(s);
}

// The data page holding only the end record: a bare record whose key is all
// 0xFF and whose other bytes are 0.
void writeEndPage(FileControl* fc, CacheSlot& s) {
    const int head = recordHead(fc);
    std::memset(s.buffer, 0, static_cast<std::size_t>(fc->pageSize));
    setPageKind(s, kPageData);
    setPageField(s, static_cast<std::int16_t>(head));
    put16(pageData(s), static_cast<std::int16_t>(head));
    std::memset(pageData(s) + fc->keyOffset, 0xFF, static_cast<std::size_t>(fc->keyLength));
    holdPage(fc, s, 3);
    markSlotDirty(s);
}

std::int16_t createPages(FileControl* fc) {
    CacheSlot* slots = slotsOf(fc);
    for (int i = 0; i < fc->slotCount; ++i) emptySlot(slots[i]);
    fc->formatVersion = kFormatVersion;
    fc->reserved2 = fc->reserved8 = 0;
    fc->userVersionId = fc->expectedUserVersion;
    fc->pageCount = 4;
    fc->rootPage = 1;
    fc->freePageHead = -1;
    fc->recordCount = 0;
    fc->updateVersion = 0;
    fc->headerDirty = 0;
    if (createDataFile(fc)) return fc->lastError;
    if (!fc->memory.active) {
        fc->diskFileOpen = 1;
        monitorRecountTables();
        // A journal left beside an earlier file of this name must never be
        // rolled back onto this one.
        if (beginNewFileStore(fc)) return fc->lastError = ZN_E_IO;
        static const std::uint8_t kZero[32768] = {};
        if (std::int16_t rc = storePage(fc, 0, kZero)) return fc->lastError = rc;
    }
    writeTopEntry(fc, slots[0], 1, 2);
    writeTopEntry(fc, slots[1], 2, 3);
    writeEndPage(fc, slots[fc->firstDataSlot]);
    if (writeBackSlot(fc, 0) || writeBackSlot(fc, 1) || writeBackSlot(fc, fc->firstDataSlot)) return fc->lastError;
    if (!fc->memory.active) {
        std::uint8_t image[kHeaderImageSize];
        encodeHeaderImage(fc, image);
        std::uint8_t lengths[4];
        put16(lengths, fc->classIdLength);
        put16(lengths + 2, fc->objIdLength);
        if (storeHeaderBytes(fc, 0, image, kHeaderImageSize) || storeHeaderBytes(fc, kHdrClassIdLength, lengths, 4))
            return fc->lastError = ZN_E_IO;
    }
    if (std::int16_t rc = storeUserTypes(fc)) return rc;
    if (fc->memory.active) return 0;
    // The four pages go out as one commit that needs no journal; the new
    // directory entry is made to last as well.
    if (std::int16_t rc = commitStore(fc)) return fc->lastError = rc;
    if (syncMode() != SyncMode::Off && !plat::syncDirectoryOf(fc->fileName)) return fc->lastError = ZN_E_IO;
    return 0;
}

}  // namespace

}  // namespace vv

using namespace vv;

extern "C" {

int16_t ddz_initfilew(int16_t dictHandle, const wchar_t* path, int cache) {
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return -1;
    return setupFileControl(FileControlParams{dictHandle, path, d->pageSize, d->keyType, d->keyOrder,
                                              d->classIdLength, d->objIdLength, cache,
                                              static_cast<std::uint32_t>(d->userVersionId), false});
}

int16_t ddz_initfile(int16_t dictHandle, const char* path, int cache) {
    if (!path) return ddz_initfilew(dictHandle, nullptr, cache);
    wchar_t wide[kPathBuf];
    if (!widenDataPath(path, wide)) return reportErrorA(ZN_E_FILENAME_TOO_LONG, path);
    return ddz_initfilew(dictHandle, wide, cache);
}

int16_t zncreatefile(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    fc->lastError = 0;
    if (!fc->memory.active && fc->diskFileOpen) closeDataFile(fc);
    fc->lastError = 0;
    fc->cursor.valid = 0;
    fc->openMode = kModeUpdate;
    // A failed opening may have left the slots without buffers.
    if (fc->slotPageSize != fc->pageSize && !allocateSlotBuffers(fc)) {
        fc->lastError = ZN_E_NO_MEMORY;
        return reportError(ZN_E_NO_MEMORY, nullptr);
    }
    std::int16_t r = createPages(fc);
    const bool made = !fc->memory.active && fc->diskFileOpen;
    if (made) {
        closeStore(fc);
        plat::closeFile(fc->osHandle);
        fc->osHandle = plat::kInvalidFile;
        fc->diskFileOpen = 0;
        monitorRecountTables();
    }
    // A file made here but not finished is no data file: it goes.
    if (r && made) plat::deleteFile(fc->fileName);
    if (r == ZN_E_NO_MEMORY) return r;  // reported where it happened
    if (r) {
        fc->lastError = ZN_E_IO;
        return reportError(ZN_E_IO, fc->fileName);
    }
    fc->nextIndexSlot = 2;
    fc->nextDataSlot = static_cast<std::int16_t>(fc->firstDataSlot + 1);
    return 0;
}

}  // extern "C"
