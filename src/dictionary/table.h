// The dictionary table's entries: one zero-filled Dictionary each, with
// the four tables it points to.  The engine keeps the table of pointers
// (engine/state.h); making and freeing the entries is the dictionary
// layer's.
#pragma once

#include <cstdint>

namespace vv {

struct Dictionary;

// Allocates a zero-filled entry: the handle (>= 0) or a reported error code.
std::int16_t allocDictEntry(Dictionary** out);

// Releases an entry and its tables; bad or empty handles are ignored.  The
// plain form takes the engine lock, the Locked form expects it held.
void releaseDictEntry(std::int16_t handle);
void releaseDictEntryLocked(std::int16_t handle);

// Frees a dictionary's four tables (used by the table and by loaders that
// replace them).
void freeDictionaryTables(Dictionary* d);

}  // namespace vv
