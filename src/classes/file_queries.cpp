// VIrozi: questions about the open data file and holding it open.
#include <cstring>
#include <cwchar>

#include "classes/core.h"

namespace {
using Core = VIroziCore;
}  // namespace

bool VIrozi::createFile() {
    if (!initStatus(false)) return false;
    std::int16_t rc = zncreatefile(fileHandle);
    return rc == 0 || Core::fail(*this, rc);
}

// An answer of 0 or less is simply false, not an error: initStatus has already set lastErrorCode
// to 0 and nothing more is recorded here.
bool VIrozi::isFileOpen() { return initStatus(false) && znfileisopen(fileHandle) > 0; }

// ---- the file's name

bool VIrozi::getFileName(char* name, int size) {
    if (!name) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    // Emptied before the state check, so a caller that ignores the result reads an empty string
    // after a later failure. A size below 1 leaves the buffer untouched.
    if (size >= 1) name[0] = 0;
    if (!initStatus(false)) return false;
    // zngetfilename is given no buffer size, so it fills a local array and the caller's size is
    // checked afterwards.
    char work[ZN_FILENAME_SIZE + 1] = {};
    std::int16_t rc = zngetfilename(fileHandle, work);
    if (rc != 0) return Core::fail(*this, rc);
    std::size_t need = std::strlen(work) + 1;
    // The test for size below 1 is needed because a negative int cast to size_t becomes huge and
    // would pass the comparison. An 8-character name needs 9 bytes: size 9 succeeds, while size 8
    // fails and leaves name empty rather than cut short.
    if (size < 1 || need > static_cast<std::size_t>(size)) {
        return Core::fail(*this, ZN_E_NAME_BUFFER_SMALL);
    }
    std::memcpy(name, work, need);
    return true;
}

bool VIrozi::getFileName(wchar_t* name, int size) {
    if (!name) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    if (size >= static_cast<int>(sizeof(wchar_t))) name[0] = 0;
    if (!initStatus(false)) return false;
    wchar_t work[ZN_FILENAMEW_SIZE + 1] = {};
    std::int16_t rc = zngetfilenamew(fileHandle, work);
    if (rc != 0) return Core::fail(*this, rc);
    // As need is in bytes, so is the caller's size: where wchar_t takes 2 bytes, an 8-character
    // name needs (8 + 1) * 2 = 18.
    std::size_t need = (std::wcslen(work) + 1) * sizeof(wchar_t);
    if (size < 1 || need > static_cast<std::size_t>(size)) {
        return Core::fail(*this, ZN_E_NAME_BUFFER_SMALL);
    }
    std::memcpy(name, work, need);
    return true;
}

// ---- holding the file open

bool VIrozi::lockForRead() {
    if (!initStatus(false)) return false;
    std::int16_t rc = znbeginquickread(fileHandle);
    return rc == 0 || Core::fail(*this, rc);
}

bool VIrozi::lockForUpdate() {
    if (!initStatus(false)) return false;
    std::int16_t rc = znbeginquickupdate(fileHandle);
    return rc == 0 || Core::fail(*this, rc);
}

bool VIrozi::endLock() {
    if (!initStatus(false)) return false;
    std::int16_t rc = znendquick(fileHandle);
    return rc == 0 || Core::fail(*this, rc);
}

// ---- counts and version numbers

bool VIrozi::getNmbOfRecs(zn_long& count) {
    count = 0;
    if (!initStatus(false)) return false;
    zn_long n = zngetnrecs(fileHandle);
    if (n < 0) return Core::fail(*this, ZN_E_BAD_FILE_HANDLE);
    count = n;
    return true;
}

bool VIrozi::getUpdateVersionId(zn_long& id) {
    id = 0;
    if (!initStatus(false)) return false;
    // The handle is the object's own file (initStatus), so whatever comes
    // back is the version number: all 32 bits of it, which from 2^31 on
    // read as a negative zn_long without being an error code.
    id = zngetupdatevernmb(fileHandle);
    return true;
}

bool VIrozi::setUpdateVersionId(zn_long id) {
    if (!initStatus(false)) return false;
    // The cast keeps the bits, so an id that getUpdateVersionId gave as a negative number can be
    // passed back as it is.
    std::int16_t rc = znsetupdatevernmb(fileHandle, static_cast<zn_ulong>(id));
    return rc == 0 || Core::fail(*this, rc);
}

bool VIrozi::getDdzUpdateVersionId(zn_long& id) {
    id = 0;
    if (!initStatus(false)) return false;
    zn_long v = ddz_getupdatevernmb(zngetddz(fileHandle));
    // Unlike in getUpdateVersionId, a negative value counts as an error here, and id stays 0.
    if (v < 0) return Core::fail(*this, ZN_E_BAD_DICT_HANDLE);
    id = v;
    return true;
}

short VIrozi::charsetId(short attId) {
    if (!initStatus(false)) return 0;
    std::int16_t dict = zngetddz(fileHandle);
    // Without a dictionary handle the result is 0 and lastErrorCode keeps the 0 set by initStatus.
    return dict < 0 ? 0 : ddz_getcharset(dict, attId);
}
