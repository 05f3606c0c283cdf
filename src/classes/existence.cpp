// VIrozi: whether a record is stored, and deleting one. Neither touches
// the current record.
#include "classes/core.h"

namespace {
using Core = VIroziCore;
}  // namespace

bool VIrozi::existRec(const char* classId, const char* objId) {
    return initStatus(false) && Core::idForm(*this, objId, false, false) &&
           znexistrec(fileHandle, classId, objId) > 0;
}

bool VIrozi::existRec(const char* classId, zn_ulong objId) {
    return initStatus(false) && Core::idForm(*this, &objId, true, false) &&
           znexistrec(fileHandle, classId, &objId) > 0;
}

bool VIrozi::deleteRec(const char* classId, const char* objId) {
    if (!initStatus(false) || !Core::idForm(*this, objId, false, false)) return false;
    // 1, "no such record", is not a failure.
    std::int16_t rc = zndeleterec(fileHandle, classId, objId);
    return rc >= 0 || Core::fail(*this, rc);
}

bool VIrozi::deleteRec(const char* classId, zn_ulong objId) {
    if (!initStatus(false) || !Core::idForm(*this, &objId, true, false)) return false;
    std::int16_t rc = zndeleterec(fileHandle, classId, &objId);
    return rc >= 0 || Core::fail(*this, rc);
}
