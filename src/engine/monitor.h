// The debug monitor: six live counters of what the engine has allocated.
// Counting happens only while the monitor window exists.
#pragma once

#include <cstdint>

#include "engine/state.h"

namespace vv {

// Opens the monitor (zeroing the counters) if it is not open.
void monitorOpen();
void monitorClose();
bool monitorIsOpen();

// Recounts the occupied table slots and the open disk files.
void monitorRecountTables();
// The counts of what is handed out change on every fetch: whether the
// window exists is asked inline.
void monitorCount(std::int32_t EngineState::*counter, std::int32_t delta);
inline void monitorAdjustObjects(std::int32_t delta) {
    if (engine().monitorWindow) monitorCount(&EngineState::monObjects, delta);
}
inline void monitorAdjustAttributes(std::int32_t delta) {
    if (engine().monitorWindow) monitorCount(&EngineState::monAttributes, delta);
}
inline void monitorAdjustAttachments(std::int32_t delta) {
    if (engine().monitorWindow) monitorCount(&EngineState::monAttachments, delta);
}

// The six lines as the window shows them.
void monitorFormatLines(char lines[6][64]);

}  // namespace vv
