// Making and freeing the dictionary table's entries.
#include "dictionary/table.h"

#include <cstring>

#include "dictionary/dictionary.h"
#include "engine/errors.h"
#include "engine/monitor.h"
#include "engine/state.h"
#include "vadevudez.h"

namespace vv {

// Returns the new handle, or a negative code with *out left null. The caller owns the entry and
// must release it if filling it fails.
std::int16_t allocDictEntry(Dictionary** out) {
    EngineState& e = engine();
    *out = nullptr;
    // The lock spans finding the slot and storing the pointer, so no other thread can be given the
    // same slot in between.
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
    // Null table pointers and zero counts let releaseDictEntry clean up after a load that stopped
    // at any stage.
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
    d->userTypes = nullptr;
    d->charsets = nullptr;
    d->attributes = nullptr;
    d->classes = nullptr;
    // Counts are reset along with the pointers, so no loop runs over a freed table.
    d->userTypeCount = d->charsetCount = d->attributeCount = d->classCount = 0;
}

// The caller must already hold the engine lock. A handle without an entry is ignored.
void releaseDictEntryLocked(std::int16_t handle) {
    EngineState& e = engine();
    Dictionary* d = findEntry(e.dictTable, e.dictCount, handle);
    if (!d) return;
    // The tables go first, since their pointers live inside the dictionary freed next.
    freeDictionaryTables(d);
    zn_free_mem(d);
    e.dictTable[handle] = nullptr;
    shrinkTable(e.dictTable, e.dictCount);
    monitorRecountTables();
}

void releaseDictEntry(std::int16_t handle) {
    EngineLockGuard g;
    releaseDictEntryLocked(handle);
}

}  // namespace vv
