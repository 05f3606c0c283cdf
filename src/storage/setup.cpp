#include "storage/setup.h"

#include <algorithm>
#include <cwchar>

#include "engine/errors.h"
#include "engine/state.h"
#include "storage/file_control.h"
#include "storage/header.h"
#include "storage/pager.h"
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
    std::int16_t keyOrder = p.keyType == ZN_KEYTYPE_NUMERIC ? ZN_KEYORDER_OBJ : p.keyOrder;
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
        fc->inMemory = 1;
        std::wcscpy(fc->fileName, kVirtualName);
    } else if (std::wcslen(p.path) > ZN_MAX_PATH) {
        return refuse(h, ZN_E_FILENAME_TOO_LONG, p.path);
    }
    const wchar_t* name = inMemory ? kVirtualName : p.path;
    // Lengths below zero, or a key of no bytes at all, would give every
    // record the same key (or negative offsets): refused like overlong ones.
    int keyLength = p.keyType == ZN_KEYTYPE_NUMERIC ? 4
                    : keyOrder == 1                 ? p.classIdLength + p.objIdLength
                                                    : p.objIdLength;
    if (p.objIdLength + p.classIdLength > ZN_MAX_ID_LEN || p.classIdLength > ZN_MAX_CLASSID_LEN ||
        (p.keyType < 0 && p.keyType != ZN_KEYTYPE_NUMERIC) || p.classIdLength < 0 || p.objIdLength < 0 ||
        keyLength < 1)
        return refuse(h, ZN_E_ID_TOO_LONG, name);
    if (p.pageSize < kMinPageSize) return refuse(h, ZN_E_BAD_DATAFILE, name);

    if (!inMemory) std::wcscpy(fc->fileName, p.path);
    fc->keyOrder = keyOrder;
    fc->classIdLength = p.classIdLength;
    fc->objIdLength = p.keyType == ZN_KEYTYPE_NUMERIC ? 4 : p.objIdLength;
    fc->classIdOffset = 2;
    fc->objIdOffset = static_cast<std::int16_t>(2 + p.classIdLength);
    fc->keyOffset = keyOrder == 1 ? 2 : fc->objIdOffset;
    fc->keyLength = static_cast<std::int16_t>(keyLength);
    fc->keyType = p.keyType == ZN_KEYTYPE_NUMERIC ? p.keyType : fc->keyLength;
    fc->pageSize = p.pageSize;
    fc->entrySize = static_cast<std::int16_t>(fc->keyLength + 2);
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

}  // namespace vv
