// Making and freeing the file table's entries, and reclaiming those whose
// thread has ended.
#include "storage/file_table.h"

#include <cstring>

#include "dictionary/table.h"
#include "engine/errors.h"
#include "engine/monitor.h"
#include "engine/state.h"
#include "storage/file_control.h"
#include "storage/resources.h"
#include "vadevudez.h"

namespace vv {
namespace {

bool onDisk(const FileControl* fc) { return fc->diskFileOpen != 0; }

}  // namespace

std::int16_t allocFileEntry(std::int16_t slotCount, FileControl** out) {
    EngineState& e = engine();
    *out = nullptr;
    engineLock();
    // Set again on each call, under the engine lock and before any entry exists that the callback
    // could be asked about.
    e.fileIsOnDisk = &onDisk;
    // A negative result is an error code rather than a slot; it goes back to the caller as it is,
    // with *out still null.
    std::int32_t slot = takeSlot(e.fileTable, e.fileCount);
    if (slot < 0) {
        engineUnlock();
        return static_cast<std::int16_t>(slot);
    }
    // The cache slots lie in the same block, so one zn_free_mem frees both. A zero or negative
    // slotCount gives an entry with no slots instead of a huge size from the cast.
    std::size_t size = sizeof(FileControl) + sizeof(CacheSlot) * static_cast<std::size_t>(slotCount > 0 ? slotCount : 0);
    auto* fc = static_cast<FileControl*>(zn_alloc_mem(static_cast<zn_ulong>(size), 0));
    if (!fc) {
        shrinkTable(e.fileTable, e.fileCount);
        engineUnlock();
        return reportError(ZN_E_NO_MEMORY, nullptr);
    }
    std::memset(fc, 0, size);
    // Set explicitly, so that "no file" doesn't depend on what a zeroed handle means.
    fc->osHandle = plat::kInvalidFile;
    if (e.threadCheck) fc->ownerThread = plat::currentThread();
    // When the counter wraps, the first step gives 0 and the second 1.
    if (++e.lastFileSerial == 0) ++e.lastFileSerial;  // 0 stands for "no entry"
    fc->serial = e.lastFileSerial;
    // The entry goes into the table only once it is filled in, and still under the lock.
    e.fileTable[slot] = fc;
    engineUnlock();
    monitorRecountTables();
    *out = fc;
    return static_cast<std::int16_t>(slot);
}

void releaseFileEntryLocked(std::int16_t handle) {
    EngineState& e = engine();
    FileControl* fc = findEntry(e.fileTable, e.fileCount, handle);
    if (!fc) return;
    // The filter list is one block; its layout is the filters' own.
    zn_free_mem(fc->filters.items);
    if (e.threadCheck && fc->ownerThread) plat::releaseThread(fc->ownerThread);
    fc->ownerThread = nullptr;
    // Read out before the block is freed; -1 means there is no owned dictionary to release.
    std::int16_t dict = fc->ownsDictionary ? fc->dictHandle : static_cast<std::int16_t>(-1);
    zn_free_mem(fc);
    // The slot is emptied before shrinkTable looks at the table, which would otherwise still hold
    // a pointer to freed memory.
    e.fileTable[handle] = nullptr;
    shrinkTable(e.fileTable, e.fileCount);
    if (dict >= 0) releaseDictEntryLocked(dict);
    monitorRecountTables();
}

void releaseFileEntry(std::int16_t handle) {
    EngineLockGuard g;
    releaseFileEntryLocked(handle);
}

std::uint32_t fileSerial(std::int16_t handle) {
    EngineState& e = engine();
    EngineLockGuard g;
    FileControl* fc = findEntry(e.fileTable, e.fileCount, handle);
    return fc ? fc->serial : 0;
}

}  // namespace vv

using namespace vv;

extern "C" {

void zncheckthreads(void) {
    EngineState& e = engine();
    if (!e.threadCheck) return;
    EngineLockGuard g;
    // fileCount is read afresh on each pass, because releasing an entry can shrink the table
    // during the scan.
    for (std::int32_t i = 0; i < e.fileCount; ++i) {
        FileControl* fc = e.fileTable[i];
        if (fc && fc->ownerThread && plat::threadHasEnded(fc->ownerThread)) {
            // The thread that used the file is gone: close its OS file and
            // free its pages rather than leak them.
            releaseFileResources(fc);
            // Must come after releaseFileResources, which still needs the entry; fc is dangling
            // from here on.
            releaseFileEntryLocked(static_cast<std::int16_t>(i));
        }
    }
}

int16_t zngetlasterror(int16_t handle) {
    FileControl* fc = lookupFile(handle);
    return fc ? fc->lastError : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

}  // extern "C"
