// VIrozi: fetching records by key, in key order and as members of a class.
//
// A fetch that finds nothing is a normal outcome: false with the code 0.
// The neighbour fetches keep the current record in that case, so that a
// walk can stop at either end and go back.
#include "classes/core.h"

namespace {
using Core = VIroziCore;
}  // namespace

// ---- by key

bool VIrozi::fetchEqualRec(const char* classId, const char* objId) {
    return Core::find(*this, classId, objId, false, ZN_FIND_EXACT);
}

bool VIrozi::fetchEqualRec(const char* classId, zn_ulong objId) {
    return Core::find(*this, classId, &objId, true, ZN_FIND_EXACT);
}

bool VIrozi::fetchEqualOrNextRec(const char* classId, const char* objId) {
    return Core::find(*this, classId, objId, false, ZN_FIND_EQUAL_OR_NEXT);
}

bool VIrozi::fetchEqualOrNextRec(const char* classId, zn_ulong objId) {
    return Core::find(*this, classId, &objId, true, ZN_FIND_EQUAL_OR_NEXT);
}

// ---- in key order

bool VIrozi::fetchFirstRec() {
    releaseCurRec();
    if (!initStatus(false)) return false;
    curRec = znfirstrec(fileHandle);
    return curRec != nullptr;
}

bool VIrozi::fetchLastRec() {
    releaseCurRec();
    if (!initStatus(false)) return false;
    curRec = znlastrec(fileHandle);
    return curRec != nullptr;
}

bool VIrozi::fetchNextRec() { return Core::neighbour(*this, znnextrec); }
bool VIrozi::fetchPrevRec() { return Core::neighbour(*this, znprevrec); }

// ---- members of a class

bool VIrozi::isRecMember(const char* classId) {
    if (!initStatus(true)) return false;
    if (!classId) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    return znismember(fileHandle, curRec, classId) > 0;
}

bool VIrozi::fetchFirstMember(const char* classId) { return Core::member(*this, classId, znfirstmember); }
bool VIrozi::fetchLastMember(const char* classId) { return Core::member(*this, classId, znlastmember); }
bool VIrozi::fetchNextMember() { return Core::neighbour(*this, znnextmember); }
bool VIrozi::fetchPrevMember() { return Core::neighbour(*this, znprevmember); }
