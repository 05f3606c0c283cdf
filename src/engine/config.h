// Settings read from VEDAZ.INI that the calls do not carry: how hard each
// commit forces a data file and its journal to stable storage.
#pragma once

#include <cstdint>

namespace vv {

// Full: every commit survives a power cut once the call returns.  Normal:
// a power cut may undo the last commits, and a cut while the next commit is
// writing its journal may damage the file on file systems that reorder
// writes.  Off: no syncs at all; commits are still atomic against a killed
// process, not against a power cut.
enum class SyncMode : std::int16_t { Full = 0, Normal = 1, Off = 2 };

SyncMode syncMode();
void setSyncMode(SyncMode m);
// The value of [VEDAZ] Sync: "Full", "Normal" or "Off" in any case, with
// surrounding blanks; anything else is Full, the safe choice.
SyncMode parseSyncSetting(const char* value);

}  // namespace vv
