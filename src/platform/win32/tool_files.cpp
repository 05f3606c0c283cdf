// Win32 services of the vedaz tool: path kinds, access with the system's
// reason, what a rewrite keeps (the number of names; mode and owner live in
// the file's security descriptor, which a replacing file in the same folder
// inherits), stop requests from the console.
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>

namespace vv::plat::tool {
namespace {

void reasonOf(DWORD err, char* out, std::size_t cap) {
    if (cap == 0) return;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, out,
                             static_cast<DWORD>(cap), nullptr);
    // The system ends its messages with ".\r\n": one line without them.
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == '.')) out[--n] = 0;
    if (n == 0) std::snprintf(out, cap, "system error %lu", static_cast<unsigned long>(err));
}

volatile LONG stopSeen = 0;

BOOL WINAPI noteStop(DWORD event) {
    // Ctrl+C is SIGINT's counterpart; Ctrl+Break and closing the console
    // ask the program to end, as SIGTERM does.
    InterlockedExchange(&stopSeen, event == CTRL_C_EVENT ? 2 : 15);
    return TRUE;
}

}  // namespace

PathKind pathKind(const wchar_t* path) {
    DWORD a = GetFileAttributesW(path);
    if (a == INVALID_FILE_ATTRIBUTES) {
        // Devices (NUL, CON, COM1) have no attributes but open.
        HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return PathKind::Missing;
        CloseHandle(h);
        return PathKind::Special;
    }
    if (a & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
    if (a & FILE_ATTRIBUTE_DEVICE) return PathKind::Special;
    return PathKind::Regular;
}

bool mayAccess(const wchar_t* path, bool write, char* reason, std::size_t cap) {
    HANDLE h = CreateFileW(path, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        // Held by another opener: a question of sharing, not of permission.
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) return true;
        reasonOf(err, reason, cap);
        return false;
    }
    CloseHandle(h);
    return true;
}

bool resolvedPath(const wchar_t* path, wchar_t* out, std::size_t cap) {
    HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = GetFinalPathNameByHandleW(h, out, static_cast<DWORD>(cap), FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= cap) return false;
    // "\\?\C:\dir\file" names the same file as "C:\dir\file".
    if (wcsncmp(out, L"\\\\?\\", 4) == 0 && out[5] == L':') {
        std::size_t k = 0;
        for (; out[k + 4]; ++k) out[k] = out[k + 4];
        out[k] = 0;
    }
    return true;
}

bool ownership(const wchar_t* path, Ownership* out) {
    HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    out->mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    out->owner = out->group = -1;
    out->links = info.nNumberOfLinks;
    return true;
}

bool applyOwnership(const wchar_t*, const Ownership&) { return true; }

bool replaceFile(const wchar_t* from, const wchar_t* to, char* reason, std::size_t cap) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    reasonOf(GetLastError(), reason, cap);
    return false;
}

bool truncateAndSync(FileHandle f, std::int64_t size) {
    HANDLE h = reinterpret_cast<HANDLE>(f);
    LARGE_INTEGER at;
    at.QuadPart = size;
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h) && FlushFileBuffers(h);
}

void catchStopRequests() { SetConsoleCtrlHandler(noteStop, TRUE); }

int stopRequest() { return static_cast<int>(InterlockedCompareExchange(&stopSeen, 0, 0)); }

void binaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace vv::plat::tool
