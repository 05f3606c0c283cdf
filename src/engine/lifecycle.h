// What happens when the library is loaded into and unloaded from a process.
#pragma once

namespace vv {

// Reads "VEDAZ.INI" beside the library: opens the debug monitor when its
// [VEDAZ] DebugWnd setting begins with a character above '0', and takes the
// Sync setting of the commits (engine/config.h).
void engineAttach();
// Destroys the monitor and the engine lock.
void engineDetach();

// The configuration step on its own, for a given INI path (tests).
void applyConfiguration(const char* iniPath);

}  // namespace vv
