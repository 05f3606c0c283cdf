// The debug monitor: six live counters of what the engine has allocated.
// Counting happens only while the monitor window exists.
#pragma once

#include <cstdint>

namespace vv {

// Opens the monitor (zeroing the counters) if it is not open.
void monitorOpen();
void monitorClose();
bool monitorIsOpen();

// Recounts the occupied table slots and the open disk files.
void monitorRecountTables();
void monitorAdjustObjects(std::int32_t delta);
void monitorAdjustAttributes(std::int32_t delta);
void monitorAdjustAttachments(std::int32_t delta);

// The six lines as the window shows them.
void monitorFormatLines(char lines[6][64]);

}  // namespace vv
