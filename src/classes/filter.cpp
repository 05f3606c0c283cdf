// VIrozi: attribute conditions on navigation. These methods pass the flat
// result on as their own and leave lastErrorCode alone. A file released
// behind the object gets no filters: its handle may be another's file.
#include <cstring>

#include "classes/core.h"

bool VIrozi::setFilter(short attId, const char* op, const char* value) {
    if (!VIroziCore::ownsHandle(*this)) return false;
    zn_long length = value ? static_cast<zn_long>(std::strlen(value)) : 0;
    return znsetfilter(fileHandle, attId, op, value, length) == 0;
}

bool VIrozi::setFilter(short attId, const char* op, short value) {
    if (!VIroziCore::ownsHandle(*this)) return false;
    return znsetfilter(fileHandle, attId, op, &value, sizeof value) == 0;
}

bool VIrozi::setFilter(short attId, const char* op, zn_long value) {
    if (!VIroziCore::ownsHandle(*this)) return false;
    return znsetfilter(fileHandle, attId, op, &value, sizeof value) == 0;
}

void VIrozi::resetFilters() {
    if (VIroziCore::ownsHandle(*this)) znresetfilter(fileHandle);
}
