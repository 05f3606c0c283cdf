// Filling list and combo controls with attribute and class symbols.  The
// platform layer delivers the messages: real controls on Windows, a
// ZnListSink elsewhere.
#include "dictionary/dictionary.h"
#include "dictionary/symbols.h"
#include "engine/state.h"
#include "platform/platform.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// The Windows list and combo box messages.
constexpr unsigned kCbResetContent = 331;
constexpr unsigned kCbAddString = 323;
constexpr unsigned kLbResetContent = 388;
constexpr unsigned kLbAddString = 384;

// Clears the control, then adds one row per symbol that `pick` accepts.
template <typename Entry, typename Pick>
int16_t fillList(void* window, int16_t combo, const Entry* table, std::int16_t count, Pick pick) {
    plat::listControlMessage(window, combo ? kCbResetContent : kLbResetContent, nullptr);
    std::int16_t rows = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!pick(table[i])) continue;
        char row[kSymbolBytes];
        copySymbol(row, table[i].symbol);
        plat::listControlMessage(window, combo ? kCbAddString : kLbAddString, row);
        ++rows;
    }
    return rows;
}

}  // namespace

extern "C" {

int16_t ddz_fillattlist(int16_t dictHandle, void* window, int16_t combo) {
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return -1;
    // Members and plain data type entries are not attributes of their own.
    return fillList(window, combo, d->attributes, d->attributeCount,
                    [](const AttrEntry& e) { return e.id >= 1000; });
}

int16_t ddz_fillclasslist(int16_t dictHandle, void* window, int16_t combo) {
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return -1;
    return fillList(window, combo, d->classes, d->classCount, [](const ClassEntry&) { return true; });
}

}  // extern "C"
