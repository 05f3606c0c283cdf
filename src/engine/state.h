// Process-wide engine state: the two handle tables, thread checking, the
// warning settings and the debug monitor's counters.
#pragma once

#include <cstdint>

#include "engine/errors.h"
#include "platform/platform.h"
#include "vadevudez.h"

namespace vv {

struct FileControl;
struct Dictionary;

inline constexpr std::int32_t kMaxTableSlots = 32000;

struct EngineState {
    FileControl** fileTable;
    std::int32_t fileCount;
    Dictionary** dictTable;
    std::int32_t dictCount;
    std::int16_t threadCheck;
    std::int16_t warningMode;
    std::int16_t lastWarningCode;
    std::uint32_t lastWarningTick;
    void* monitorWindow;
    std::uint8_t monitorClassRegistered;
    std::int32_t monDictionaries;
    std::int32_t monDatabases;
    std::int32_t monDiskFiles;
    std::int32_t monObjects;
    std::int32_t monAttributes;
    std::int32_t monAttachments;
    std::uint32_t lastFileSerial;  // the serial of the newest file entry
    // Whether a file entry has its file open on disk, for the monitor's
    // count; set by storage with its first entry (no entry, no disk file).
    bool (*fileIsOnDisk)(const FileControl* fc);
};

// Reached inline: the calls of every record fetch ask it.
extern EngineState gEngineState;
inline EngineState& engine() { return gEngineState; }

// Takes and leaves the engine lock while thread checking is on.
void engineLock();
void engineUnlock();

struct EngineLockGuard {
    EngineLockGuard() { engineLock(); }
    ~EngineLockGuard() { engineUnlock(); }
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;
};

// Handle validation; both report their error (-21, -27) on failure.
FileControl* lookupFile(std::int16_t handle);
Dictionary* lookupDictionary(std::int16_t handle);

// The tables hold pointers to entries the engine never looks into: storage
// makes and frees the file table's entries (storage/file_table.h), the
// dictionary layer the dictionary table's (dictionary/table.h).  These are
// the untyped halves they share; the caller holds the engine lock.

// Finds a free slot or grows the table by one.  Returns the slot index or
// an error code (already reported).
template <typename T>
std::int32_t takeSlot(T**& table, std::int32_t& count) {
    for (std::int32_t i = 0; i < count; ++i)
        if (!table[i]) return i;
    if (count >= kMaxTableSlots) return reportError(ZN_E_TOO_MANY_FILES, nullptr);
    void* grown = zn_realloc_mem(table, static_cast<zn_ulong>(sizeof(T*)) * static_cast<zn_ulong>(count + 1), 0);
    if (!grown) return reportError(ZN_E_NO_MEMORY, nullptr);
    table = static_cast<T**>(grown);
    table[count] = nullptr;
    return count++;
}

// Drops trailing free slots after a release.
template <typename T>
void shrinkTable(T**& table, std::int32_t& count) {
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
    if (handle < 0 || handle >= count) return nullptr;
    return table[handle];
}

}  // namespace vv
