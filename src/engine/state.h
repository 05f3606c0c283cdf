// Process-wide engine state: the two handle tables, thread checking, the
// warning settings and the debug monitor's counters.
#pragma once

#include <cstdint>

#include "platform/platform.h"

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
};

EngineState& engine();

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

// The serial of the file entry at the handle (never 0), or 0 when there is
// none; reports nothing.  A handle is a slot, and a slot released behind a
// holder's back (zncheckthreads) may be handed out again: the serial tells
// the entry the holder got from a later one.  For the object interface,
// which keeps the serial of the file it opened.
std::uint32_t fileSerial(std::int16_t handle);

// Allocate a zero-filled entry: the handle (>= 0) or a reported error code.
std::int16_t allocFileEntry(std::int16_t slotCount, FileControl** out);
std::int16_t allocDictEntry(Dictionary** out);

// Release an entry; bad or empty handles are ignored.  The plain forms take
// the engine lock; the Locked forms expect the caller to hold it already
// (zncheckthreads releases inside its own scan).
void releaseFileEntry(std::int16_t handle);
void releaseFileEntryLocked(std::int16_t handle);
void releaseDictEntry(std::int16_t handle);
void releaseDictEntryLocked(std::int16_t handle);

// Frees a dictionary's four tables (used by the table and by loaders that
// replace them).
void freeDictionaryTables(Dictionary* d);

// Frees a file entry's filter list.  Filters own their list's layout.
void freeFilterList(FileControl* fc);

}  // namespace vv
