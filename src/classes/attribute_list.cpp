// VIrozi::getAttributeInfo: the list of the current record's attributes.
#include "classes/core.h"

bool VIrozi::getAttributeInfo(CZnAttributeInfo& info) {
    info.reset();
    if (!initStatus(true)) return false;
    std::int16_t dict = zngetddz(fileHandle);
    // The walk asks for a new copy of each value (no buffer of ours could be
    // known to be large enough) and gives it back at once: only the id and
    // the count are wanted. It moves the file's attribute cursor.
    std::int16_t attId = 0;
    std::int16_t count = 0;
    void* value = zncopyfirstatt(fileHandle, curRec, &attId, &count, nullptr, 0);
    while (value) {
        znreleaseatt(value);
        std::int16_t type = ddz_getdatatype(attId);
        std::int16_t size = ddz_datatypesize(dict, type);
        // Binary user types above 1000 are reported as structures.
        if (!info.addItem(attId, type <= 1000 ? type : ZN_DT_STRUCT, size, count)) {
            lastErrorCode = ZN_E_NO_MEMORY;
            return false;
        }
        value = zncopynextatt(fileHandle, curRec, &attId, &count, nullptr, 0);
    }
    return true;
}
