// Queries on a dictionary's tables: symbols, attribute and member details,
// the key layout.  None of them changes the dictionary.
#include "dictionary/dictionary.h"
#include "engine/state.h"
#include "vadevudez.h"

using namespace vv;

extern "C" {

void* ddz_getdbptr(int16_t dictHandle) { return lookupDictionary(dictHandle); }

}  // extern "C"
