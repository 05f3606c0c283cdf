// The engine's state and its handle tables.  Both tables are plain arrays
// of pointers that grow one slot at a time; a free slot is reused before the
// table grows, and trailing free slots are dropped on release so that the
// table stays as short as its highest handle.  What an entry holds is its
// owner's business: storage/file_table.cpp, dictionary/table.cpp.
#include "engine/state.h"

#include "engine/errors.h"
#include "vadevudez.h"

namespace vv {

namespace {
constexpr EngineState initialState() {
    EngineState s{};
    s.warningMode = 1;
    return s;
}
}  // namespace

// Set before any static initializer of the library or of its caller runs.
constinit EngineState gEngineState = initialState();

// A thread must be able to enter this lock again while holding it: releasing an entry under the
// lock calls monitorRecountTables, which takes it once more while the monitor is open.
void engineLock() {
    if (engine().threadCheck) plat::lockEnter();
}

void engineUnlock() {
    if (engine().threadCheck) plat::lockLeave();
}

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

Dictionary* lookupDictionary(std::int16_t handle) {
    EngineState& e = engine();
    engineLock();
    Dictionary* d = findEntry(e.dictTable, e.dictCount, handle);
    engineUnlock();
    if (!d) reportError(ZN_E_BAD_DICT_HANDLE, nullptr);
    return d;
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
