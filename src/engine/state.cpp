// The handle tables.  Both are plain arrays of pointers that grow one slot
// at a time; a free slot is reused before the table grows, and trailing free
// slots are dropped on release so that the table stays as short as its
// highest handle.
#include "engine/state.h"

#include <cstring>

#include "dictionary/dictionary.h"
#include "engine/errors.h"
#include "engine/monitor.h"
#include "storage/file_control.h"
#include "storage/resources.h"
#include "vadevudez.h"

namespace vv {

// Built on the first call, with everything zero except the warning mode, so errors are shown until
// the application turns them off.
EngineState& engine() {
    static EngineState state = [] {
        EngineState s{};
        s.warningMode = 1;
        return s;
    }();
    return state;
}

// A thread must be able to enter this lock again while holding it: releasing an entry under the
// lock calls monitorRecountTables, which takes it once more while the monitor is open.
void engineLock() {
    if (engine().threadCheck) plat::lockEnter();
}

void engineUnlock() {
    if (engine().threadCheck) plat::lockLeave();
}

namespace {

// Finds a free slot or grows the table by one.  Returns the slot index or
// an error code (already reported).
template <typename T>
std::int32_t takeSlot(T**& table, std::int32_t& count) {
    // The lowest free slot wins: with slots 0 and 2 in use, the next handle is 1.
    for (std::int32_t i = 0; i < count; ++i)
        if (!table[i]) return i;
    // The limit also keeps every index within the 16-bit handle: the highest is 31999.
    if (count >= kMaxTableSlots) return reportError(ZN_E_TOO_MANY_FILES, nullptr);
    void* grown = zn_realloc_mem(table, static_cast<zn_ulong>(sizeof(T*)) * static_cast<zn_ulong>(count + 1), 0);
    if (!grown) return reportError(ZN_E_NO_MEMORY, nullptr);
    table = static_cast<T**>(grown);
    // Stays null until the caller stores its entry, so a caller that fails can drop the slot again
    // with shrinkTable.
    table[count] = nullptr;
    return count++;
}

// Drops trailing free slots after a release.
template <typename T>
void shrinkTable(T**& table, std::int32_t& count) {
    // Only the tail can go, since a handle is an index and entries cannot move. With slot 0 alone
    // in use out of three, the count falls to 1; with slot 2 in use, nothing changes.
    std::int32_t n = count;
    while (n > 0 && !table[n - 1]) --n;
    if (n == count) return;
    count = n;
    if (n == 0) {
        zn_free_mem(table);
        table = nullptr;
        return;
    }
    void* shrunk = zn_realloc_mem(table, static_cast<zn_ulong>(sizeof(T*)) * static_cast<zn_ulong>(n), 0);
    if (shrunk) table = static_cast<T**>(shrunk);  // a failed shrink keeps the larger block
}

template <typename T>
T* findEntry(T** table, std::int32_t count, std::int16_t handle) {
    // An empty table has count 0, so this check also keeps the null table pointer from being read.
    if (handle < 0 || handle >= count) return nullptr;
    return table[handle];
}

}  // namespace

// The lock covers only the table read. The pointer returned is good only until the entry is
// released.
FileControl* lookupFile(std::int16_t handle) {
    EngineState& e = engine();
    engineLock();
    FileControl* fc = findEntry(e.fileTable, e.fileCount, handle);
    engineUnlock();
    if (!fc) reportError(ZN_E_BAD_FILE_HANDLE, nullptr);
    return fc;
}

// Reads the serial under the lock, so that with thread checking on the entry cannot be released
// between the lookup and the read.
std::uint32_t fileSerial(std::int16_t handle) {
    EngineState& e = engine();
    EngineLockGuard g;
    FileControl* fc = findEntry(e.fileTable, e.fileCount, handle);
    return fc ? fc->serial : 0;
}

Dictionary* lookupDictionary(std::int16_t handle) {
    EngineState& e = engine();
    engineLock();
    Dictionary* d = findEntry(e.dictTable, e.dictCount, handle);
    engineUnlock();
    if (!d) reportError(ZN_E_BAD_DICT_HANDLE, nullptr);
    return d;
}

std::int16_t allocFileEntry(std::int16_t slotCount, FileControl** out) {
    EngineState& e = engine();
    *out = nullptr;
    engineLock();
    std::int32_t slot = takeSlot(e.fileTable, e.fileCount);
    if (slot < 0) {
        engineUnlock();
        return static_cast<std::int16_t>(slot);
    }
    // The cache slots share one block with the control structure, so a single free releases both.
    // A negative slot count is taken as 0.
    std::size_t size = sizeof(FileControl) + sizeof(CacheSlot) * static_cast<std::size_t>(slotCount > 0 ? slotCount : 0);
    auto* fc = static_cast<FileControl*>(zn_alloc_mem(static_cast<zn_ulong>(size), 0));
    if (!fc) {
        // Drops the slot if takeSlot has just added it at the end.
        shrinkTable(e.fileTable, e.fileCount);
        engineUnlock();
        return reportError(ZN_E_NO_MEMORY, nullptr);
    }
    std::memset(fc, 0, size);
    fc->osHandle = plat::kInvalidFile;
    // Recorded only while thread checking is on; zncheckthreads skips entries without an owner.
    if (e.threadCheck) fc->ownerThread = plat::currentThread();
    if (++e.lastFileSerial == 0) ++e.lastFileSerial;  // 0 stands for "no entry"
    fc->serial = e.lastFileSerial;
    // Published only once it is filled in, because other threads may scan the table as soon as the
    // lock is left.
    e.fileTable[slot] = fc;
    engineUnlock();
    monitorRecountTables();
    *out = fc;
    return static_cast<std::int16_t>(slot);
}

// Follows the same steps as allocFileEntry. The zero fill matters here: null tables with zero
// counts are a valid empty dictionary, and registering a type grows one from null.
std::int16_t allocDictEntry(Dictionary** out) {
    EngineState& e = engine();
    *out = nullptr;
    engineLock();
    std::int32_t slot = takeSlot(e.dictTable, e.dictCount);
    if (slot < 0) {
        engineUnlock();
        return static_cast<std::int16_t>(slot);
    }
    auto* d = static_cast<Dictionary*>(zn_alloc_mem(sizeof(Dictionary), 0));
    if (!d) {
        shrinkTable(e.dictTable, e.dictCount);
        engineUnlock();
        return reportError(ZN_E_NO_MEMORY, nullptr);
    }
    std::memset(d, 0, sizeof(Dictionary));
    e.dictTable[slot] = d;
    engineUnlock();
    monitorRecountTables();
    *out = d;
    return static_cast<std::int16_t>(slot);
}

void freeDictionaryTables(Dictionary* d) {
    zn_free_mem(d->userTypes);
    zn_free_mem(d->charsets);
    zn_free_mem(d->attributes);
    zn_free_mem(d->classes);
    // Pointers and counts are reset together, so that a loader can refill the dictionary and a
    // second call frees only null pointers.
    d->userTypes = nullptr;
    d->charsets = nullptr;
    d->attributes = nullptr;
    d->classes = nullptr;
    d->userTypeCount = d->charsetCount = d->attributeCount = d->classCount = 0;
}

void freeFilterList(FileControl* fc) {
    zn_free_mem(fc->filterItems);
    fc->filterItems = nullptr;
    fc->filterCount = 0;
}

void releaseDictEntryLocked(std::int16_t handle) {
    EngineState& e = engine();
    Dictionary* d = findEntry(e.dictTable, e.dictCount, handle);
    if (!d) return;
    freeDictionaryTables(d);
    zn_free_mem(d);
    // The slot must be null before shrinkTable runs, as that is how it recognises a free one.
    e.dictTable[handle] = nullptr;
    shrinkTable(e.dictTable, e.dictCount);
    monitorRecountTables();
}

void releaseDictEntry(std::int16_t handle) {
    EngineLockGuard g;
    releaseDictEntryLocked(handle);
}

void releaseFileEntryLocked(std::int16_t handle) {
    EngineState& e = engine();
    FileControl* fc = findEntry(e.fileTable, e.fileCount, handle);
    if (!fc) return;
    freeFilterList(fc);
    if (e.threadCheck && fc->ownerThread) plat::releaseThread(fc->ownerThread);
    fc->ownerThread = nullptr;
    // Read before the entry is freed. A dictionary the file does not own gives -1 and is left
    // alone.
    std::int16_t dict = fc->ownsDictionary ? fc->dictHandle : static_cast<std::int16_t>(-1);
    zn_free_mem(fc);
    e.fileTable[handle] = nullptr;
    shrinkTable(e.fileTable, e.fileCount);
    if (dict >= 0) releaseDictEntryLocked(dict);
    monitorRecountTables();
}

void releaseFileEntry(std::int16_t handle) {
    EngineLockGuard g;
    releaseFileEntryLocked(handle);
}

}  // namespace vv

using namespace vv;

extern "C" {

// The lock is created before the flag is set, because engineLock enters it as soon as the flag is
// up.
void znenablethreadcheck(void) {
    plat::lockCreate();
    engine().threadCheck = 1;
}

void zncheckthreads(void) {
    EngineState& e = engine();
    if (!e.threadCheck) return;
    EngineLockGuard g;
    // Releasing an entry may shorten or move the table, so the count and the table pointer are
    // read again on each pass. If slot 2 of three is released and slot 1 is free, the count drops
    // to 1 and the loop ends.
    for (std::int32_t i = 0; i < e.fileCount; ++i) {
        FileControl* fc = e.fileTable[i];
        if (fc && fc->ownerThread && plat::threadHasEnded(fc->ownerThread)) {
            // The thread that used the file is gone: close its OS file and
            // free its pages rather than leak them.
            releaseFileResources(fc);
            // Comes after the resources are released, since it frees the control structure they
            // are reached through.
            releaseFileEntryLocked(static_cast<std::int16_t>(i));
        }
    }
}

// Counts the occupied file slots, not the table length, which may include free ones.
zn_long zngetnzn(void) {
    EngineState& e = engine();
    EngineLockGuard g;
    zn_long n = 0;
    for (std::int32_t i = 0; i < e.fileCount; ++i)
        if (e.fileTable[i]) ++n;
    return n;
}

// Both ends of the range are included: 2003040 gives 2008110, while 2003039 gives -2008110.
zn_long doderavad_a64_direrer_oda(zn_long version) {
    return (version >= 2003040 && version <= 2008110) ? 2008110 : -2008110;
}

void zn_reserved_67(void) {}
void zn_reserved_68(void) {}

}  // extern "C"
