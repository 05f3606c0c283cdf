// What a handle tells about its file: dictionary, name, whether it is open
// on disk, user version and record count.
#include <cwchar>

#include "engine/state.h"
#include "platform/platform.h"
#include "storage/file_control.h"
#include "vadevudez.h"

using namespace vv;

extern "C" {

int16_t zngetddz(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? fc->dictHandle : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

int16_t znfileisopen(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc && fc->diskFileOpen ? 1 : 0;
}

int16_t zngetfilename(int16_t fileHandle, char* name) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (!name) return 0;
    // At most 299 characters, converted into the 300 bytes the caller
    // provides.  Where a character takes more than one byte (UTF-8), the
    // conversion stops before a character that would not fit, never inside
    // one, and always terminates.
    wchar_t cut[300];
    std::size_t n = std::wcslen(fc->fileName);
    if (n > 299) n = 299;
    std::wmemcpy(cut, fc->fileName, n);
    cut[n] = 0;
    plat::wideToAnsi(cut, name, ZN_FILENAME_SIZE);
    return 0;
}

int16_t zngetfilenamew(int16_t fileHandle, wchar_t* name) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (name) std::wcscpy(name, fc->fileName);
    return 0;
}

zn_ulong zngetuserversID(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? static_cast<zn_ulong>(fc->userVersionId) : 0;
}

zn_long zngetnrecs(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? static_cast<zn_long>(fc->recordCount) : -1;
}

}  // extern "C"
