// VIrozi: making, copying and comparing records, and their identifiers.
#include "classes/core.h"

namespace {

using Core = VIroziCore;
using vv::objects::numericIds;

}  // namespace

// ---- new records

bool VIrozi::createRec(const char* classId, const char* objId) {
    // Released before the checks, so a failed create leaves the object without a current record.
    releaseCurRec();
    // NULL leaves the object identifier zero-filled, as zncreaterec does.
    if (!initStatus(false) || !Core::idForm(*this, objId, false, true)) return false;
    curRec = zncreaterec(fileHandle, classId, objId);
    return curRec != nullptr || Core::fail(*this, ZN_E_NO_MEMORY);
}

bool VIrozi::createRec(const char* classId, zn_ulong objId) {
    releaseCurRec();
    if (!initStatus(false) || !Core::idForm(*this, &objId, true, false)) return false;
    curRec = zncreaterec(fileHandle, classId, &objId);
    return curRec != nullptr || Core::fail(*this, ZN_E_NO_MEMORY);
}

// ---- records held by CZnRec

bool VIrozi::copyRecFrom(const CZnRec& source) {
    // The state check comes before the release, so failing it keeps the current record. Past that
    // point the old record is gone, even when source is empty, which gives false with
    // lastErrorCode 0.
    if (!initStatus(false)) return false;
    releaseCurRec();
    if (!source.heldRecord) return false;
    curRec = zncopyrec(source.heldRecord);
    return curRec != nullptr || Core::fail(*this, ZN_E_NO_MEMORY);
}

bool VIrozi::copyRecTo(CZnRec& target) {
    // Emptied first, so target holds nothing after a failure. On success it owns a separate copy
    // and curRec stays with this object.
    target.reset();
    if (!initStatus(true)) return false;
    target.heldRecord = zncopyrec(curRec);
    return target.heldRecord != nullptr || Core::fail(*this, ZN_E_NO_MEMORY);
}

bool VIrozi::isRecEqualTo(const CZnRec& other) {
    // False can also mean that other holds no record; lastErrorCode is then 0.
    return initStatus(true) && other.heldRecord && znequalrecs(curRec, other.heldRecord) > 0;
}

// ---- identifiers of the current record

bool VIrozi::getId(char* classId, char* objId) {
    if (classId) classId[0] = 0;
    if (objId) objId[0] = 0;
    if (!initStatus(true)) return false;
    // The object identifier arrives here in its stored form, and znobjIDtosz turns it into text
    // for the caller. When objId is null it is fetched and dropped.
    char work[vv::objects::kObjIdRoom] = {};
    std::int16_t rc = zngetID(fileHandle, curRec, classId, work);
    if (rc != 0) return Core::fail(*this, rc);
    if (objId) {
        if (numericIds(fileHandle)) return Core::fail(*this, ZN_E_TYPE_CONFLICT);
        znobjIDtosz(fileHandle, work, objId);
    }
    return true;
}

bool VIrozi::getId(char* classId, zn_ulong& objId) {
    if (classId) classId[0] = 0;
    objId = 0;
    if (!initStatus(true)) return false;
    // zngetID writes straight into the caller's number below, so the file must be known to use
    // numeric identifiers first.
    if (!numericIds(fileHandle)) return Core::fail(*this, ZN_E_TYPE_CONFLICT);
    std::int16_t rc = zngetID(fileHandle, curRec, classId, &objId);
    return rc == 0 || Core::fail(*this, rc);
}

bool VIrozi::getClassId(char* classId) {
    if (!classId) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    classId[0] = 0;
    if (!initStatus(true)) return false;
    std::int16_t rc = zngetID(fileHandle, curRec, classId, nullptr);
    return rc == 0 || Core::fail(*this, rc);
}

bool VIrozi::getObjId(char* objId) {
    // getId reads a null objId as "not wanted" and could return true without delivering anything,
    // so null is refused here.
    if (!objId) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    return getId(nullptr, objId);
}

bool VIrozi::getObjId(zn_ulong& objId) { return getId(nullptr, objId); }

bool VIrozi::setId(const char* classId, const char* objId) {
    if (!initStatus(true)) return false;
    // Null means "leave this part alone", so two nulls succeed without calling the engine. This is
    // also how setObjId with a null text ends.
    if (!classId && !objId) return true;
    if (objId && numericIds(fileHandle)) return Core::fail(*this, ZN_E_TYPE_CONFLICT);
    std::int16_t rc = znsetID(fileHandle, curRec, classId, objId);
    return rc == 0 || Core::fail(*this, rc);
}

bool VIrozi::setId(const char* classId, zn_ulong objId) {
    if (!initStatus(true) || !Core::idForm(*this, &objId, true, false)) return false;
    std::int16_t rc = znsetID(fileHandle, curRec, classId, &objId);
    return rc == 0 || Core::fail(*this, rc);
}

// The typed null selects the text overload of setId, which skips its numeric-identifier check when
// objId is null. The class can therefore be set in files with either kind of object identifier.
bool VIrozi::setClassId(const char* classId) { return setId(classId, static_cast<const char*>(nullptr)); }

bool VIrozi::setObjId(const char* objId) { return setId(nullptr, objId); }

bool VIrozi::setObjId(zn_ulong objId) { return setId(nullptr, objId); }
