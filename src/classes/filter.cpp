// VIrozi: attribute conditions on navigation. These methods pass the flat
// result on as their own and leave lastErrorCode alone.
#include <cstring>

#include "classes/core.h"

bool VIrozi::setFilter(short attId, const char* op, const char* value) {
    zn_long length = value ? static_cast<zn_long>(std::strlen(value)) : 0;
    return znsetfilter(fileHandle, attId, op, value, length) == 0;
}

bool VIrozi::setFilter(short attId, const char* op, short value) {
    return znsetfilter(fileHandle, attId, op, &value, sizeof value) == 0;
}

bool VIrozi::setFilter(short attId, const char* op, zn_long value) {
    return znsetfilter(fileHandle, attId, op, &value, sizeof value) == 0;
}

void VIrozi::resetFilters() { znresetfilter(fileHandle); }
