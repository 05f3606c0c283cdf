// Holding a data file open across calls (the quick modes), flushing,
// closing, releasing a handle and switching it to another file.
#include <cwchar>

#include "engine/errors.h"
#include "engine/monitor.h"
#include "engine/state.h"
#include "storage/access.h"
#include "storage/journal.h"
#include "storage/page_store.h"
#include "storage/pager.h"
#include "storage/setup.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// The file is closed (with what is pending written) whether or not the new
// name can be taken.  `fits` is false for a narrow path too long to widen.
std::int16_t switchTo(FileControl* fc, const wchar_t* path, bool fits) {
    fc->lastError = 0;
    fc->cursor.valid = 0;
    if (!fc->memory.active && fc->diskFileOpen) closeDataFile(fc);
    closeKeptJournal(fc);
    monitorRecountTables();
    if (!fits || (path && std::wcslen(path) > static_cast<std::size_t>(ZN_MAX_PATH))) {
        fc->lastError = ZN_E_FILENAME_TOO_LONG;
        return ZN_E_FILENAME_TOO_LONG;
    }
    std::wcscpy(fc->fileName, path ? path : L"");
    fc->plainFileSeen = 0;
    return 0;
}

// The quick modes: the file stays open across calls until it is closed.
std::int16_t holdOpen(FileControl* fc, std::int16_t mode) {
    fc->openingHeld = 1;
    std::int16_t r = openWithMode(fc, mode);
    fc->openingHeld = 0;
    if (r == 0 && !fc->memory.active) fc->commit.heldOpen = 1;
    return r;
}

}  // namespace

extern "C" {

int16_t znbeginquickread(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? holdOpen(fc, kModeRead) : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

int16_t znbeginquickupdate(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? holdOpen(fc, kModeUpdate) : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

int16_t znopenfile(int16_t fileHandle, int mode) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? holdOpen(fc, mode == 1 ? kModeUpdate : kModeRead) : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

int16_t znendquick(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? closeDataFile(fc) : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

int16_t znclosefile(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? closeDataFile(fc) : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

int16_t znflush(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    // A flush starts afresh: an error of an earlier call does not keep the
    // pending pages from being written.
    if (!fc->memory.active && fc->diskFileOpen && fc->openMode == kModeUpdate) fc->lastError = 0;
    std::int16_t r = flushFile(fc);
    return r == 0 ? reportLostBatch(fc) : r;
}

int16_t znreleasefile(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    closeDataFile(fc);
    closeKeptJournal(fc);
    if (!fc->memory.active) removeIdleJournal(fc->fileName);
    discardFileEntry(fileHandle);
    return 0;
}

// One function under two names.
#if defined(__GNUC__) && !defined(_WIN32)
int16_t znclosedatabase(int16_t fileHandle) __attribute__((alias("znreleasefile")));
#else
int16_t znclosedatabase(int16_t fileHandle) { return znreleasefile(fileHandle); }
#endif

int16_t znswitchfilew(int16_t fileHandle, const wchar_t* path) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? switchTo(fc, path, true) : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

int16_t znswitchfile(int16_t fileHandle, const char* path) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    wchar_t wide[kPathBuf];
    bool fits = !path || widenDataPath(path, wide);
    return switchTo(fc, path ? wide : nullptr, fits);
}

}  // extern "C"
