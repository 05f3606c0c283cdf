// CZnRec: one record buffer held outside a VIrozi object.
//
// A CZnRec owns its record and releases it once: it is moved, or copied
// with copyFrom (also behind operator=), which makes a new record block.
#include "classes/core.h"

CZnRec::CZnRec() : heldRecord(nullptr) {}

CZnRec::~CZnRec() { reset(); }

CZnRec::CZnRec(CZnRec&& other) noexcept : heldRecord(other.heldRecord) {
    other.heldRecord = nullptr;
}

CZnRec& CZnRec::operator=(CZnRec&& other) noexcept {
    if (this != &other) {
        reset();
        heldRecord = other.heldRecord;
        other.heldRecord = nullptr;
    }
    return *this;
}

CZnRec& CZnRec::operator=(const CZnRec& other) {
    copyFrom(other);
    return *this;
}

void CZnRec::reset() {
    znreleaserec(heldRecord);
    heldRecord = nullptr;
}

bool CZnRec::dataOk() const { return heldRecord != nullptr; }

bool CZnRec::isEqualTo(const CZnRec& other) const {
    return heldRecord && other.heldRecord && znequalrecs(heldRecord, other.heldRecord) > 0;
}

bool CZnRec::copyFrom(const CZnRec& other) {
    // Releasing first would leave nothing to copy from.
    if (this == &other) return dataOk();
    reset();
    if (other.heldRecord) heldRecord = zncopyrec(other.heldRecord);
    return heldRecord != nullptr;
}
