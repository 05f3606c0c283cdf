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

// The memory the pages of one open data file may take beneath its cache
// slots ([VEDAZ] PageBudgetMB, 1 to 4096 megabytes, default 11.5): the
// pages of the transaction before it spills, and, while the file is held
// open, clean pages kept so that they need not be read again.
// 11.5 MB keeps the peak resident size of a small process in quick update
// under 16 MB (the rest of it, the C and C++ runtimes and this library,
// is about 4.2 MB).
inline constexpr std::int64_t kDefaultPageBudgetBytes = 23 * 512 * 1024;
std::int64_t pageBudgetBytes();
void setPageBudgetBytes(std::int64_t bytes);
// The value of PageBudgetMB in bytes; the default for anything that is not
// a whole number in range.
std::int64_t parsePageBudgetSetting(const char* value);

SyncMode syncMode();
void setSyncMode(SyncMode m);
// The value of [VEDAZ] Sync: "Full", "Normal" or "Off" in any case, with
// surrounding blanks; anything else is Full, the safe choice.
SyncMode parseSyncSetting(const char* value);

}  // namespace vv
