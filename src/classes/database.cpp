// VIrozi: the object's life, opening and closing its data file, and the
// state steps its methods share.
//
// The object owns one file handle, its current record and its pending
// attachment bytes; each is released exactly once, by the object that holds
// it. That is why an object can be moved but not copied.
#include "classes/core.h"

namespace {
using Core = VIroziCore;
}  // namespace

// The object's size and the offsets of its members are the application's
// as much as ours: the serial lives in the room between lastErrorCode and
// curRec.
static_assert(sizeof(VIrozi) == 4 * sizeof(void*));

VIrozi::VIrozi()
    : fileHandle(-1), lastErrorCode(0), fileSerial(0), curRec(nullptr), pendingAttachmentLength(0),
      pendingAttachment(nullptr) {}

VIrozi::~VIrozi() { closeDatabase(); }

VIrozi::VIrozi(VIrozi&& other) noexcept
    : fileHandle(other.fileHandle), lastErrorCode(other.lastErrorCode), fileSerial(other.fileSerial),
      curRec(other.curRec),
      pendingAttachmentLength(other.pendingAttachmentLength),
      pendingAttachment(other.pendingAttachment) {
    other.fileHandle = -1;
    other.curRec = nullptr;
    other.pendingAttachmentLength = 0;
    other.pendingAttachment = nullptr;
}

VIrozi& VIrozi::operator=(VIrozi&& other) noexcept {
    if (this != &other) {
        closeDatabase();
        fileHandle = other.fileHandle;
        lastErrorCode = other.lastErrorCode;
        fileSerial = other.fileSerial;
        curRec = other.curRec;
        pendingAttachmentLength = other.pendingAttachmentLength;
        pendingAttachment = other.pendingAttachment;
        other.fileHandle = -1;
        other.curRec = nullptr;
        other.pendingAttachmentLength = 0;
        other.pendingAttachment = nullptr;
    }
    return *this;
}

// ---- state steps shared by the methods

bool VIrozi::initStatus(bool needRecord) {
    if (!Core::fileCheck(*this)) return false;
    if (needRecord && !curRec) return Core::fail(*this, ZN_E_RECORD_NOT_INIT);
    lastErrorCode = 0;
    return true;
}

void VIrozi::releaseCurRec() {
    if (curRec) {
        znreleaserec(curRec);
        curRec = nullptr;
    }
    // Pending bytes belong to the record; a pending removal does not, and
    // applies to whatever record is saved next.
    if (pendingAttachment) releaseAttachment();
}

void VIrozi::releaseAttachment() {
    zn_free_mem(pendingAttachment);
    pendingAttachment = nullptr;
    pendingAttachmentLength = 0;
}

// ---- opening and closing

bool VIrozi::closeDatabase() {
    releaseCurRec();
    // A pending removal was asked for in this file; it must not remove an
    // attachment in the next one.
    pendingAttachmentLength = 0;
    if (fileHandle < 0) {
        lastErrorCode = 0;
        return true;
    }
    // A file the engine released behind the object is closed already, and
    // its handle may be another object's file by now.
    lastErrorCode = Core::ownsHandle(*this) ? znclosedatabase(fileHandle) : ZN_E_BAD_FILE_HANDLE;
    fileHandle = -1;
    return lastErrorCode == 0;
}

bool VIrozi::openDatabase(const char* dictionaryFile, const char* dataFile, bool create) {
    closeDatabase();
    Core::adopt(*this, znopendatabase(dictionaryFile, dataFile, create ? ZN_OPEN_CREATE : ZN_OPEN_EXISTING));
    // A negative handle is the error, and also means "no file".
    lastErrorCode = fileHandle < 0 ? fileHandle : 0;
    return fileHandle >= 0;
}

bool VIrozi::openDatabase(const wchar_t* dictionaryFile, const wchar_t* dataFile, bool create) {
    closeDatabase();
    Core::adopt(*this, znopendatabasew(dictionaryFile, dataFile, create ? ZN_OPEN_CREATE : ZN_OPEN_EXISTING));
    lastErrorCode = fileHandle < 0 ? fileHandle : 0;
    return fileHandle >= 0;
}

// ---- handles and small queries

short VIrozi::getLastError() const { return lastErrorCode; }

bool VIrozi::getDdz(short& dictHandle) {
    dictHandle = -1;
    if (!initStatus(false)) return false;
    std::int16_t dict = zngetddz(fileHandle);
    if (dict < 0) return Core::fail(*this, dict);
    dictHandle = dict;
    return true;
}

bool VIrozi::getZn(short& handle) {
    handle = -1;
    if (!initStatus(false)) return false;
    handle = fileHandle;
    return true;
}

const unsigned char* VIrozi::curRecPtr() const { return static_cast<const unsigned char*>(curRec); }

int VIrozi::curRecSize() const {
    if (!curRec) return 0;
    // The record's first field: its total length, 16-bit little-endian.
    const unsigned char* p = static_cast<const unsigned char*>(curRec);
    int length = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    return length < 0 ? 0 : length;
}
