// Win32 services other than files: the engine lock, thread references,
// message boxes, the clock, the library's own directory, INI reading and
// list controls.
#include "platform/platform.h"

#include <windows.h>

#include "platform/win32/module.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace vv::plat {

// ---------------------------------------------------------------- lock

namespace {
CRITICAL_SECTION gLock;
bool gLockMade = false;
}  // namespace

// Making the lock again while it exists would wipe a critical section that
// another thread may hold, so a second call keeps the one there is.
void lockCreate() {
    if (gLockMade) return;
    InitializeCriticalSection(&gLock);
    gLockMade = true;
}

void lockDestroy() {
    if (!gLockMade) return;
    gLockMade = false;
    DeleteCriticalSection(&gLock);
}

void lockEnter() {
    if (gLockMade) EnterCriticalSection(&gLock);
}

void lockLeave() {
    if (gLockMade) LeaveCriticalSection(&gLock);
}

// ---------------------------------------------------------------- threads

// A real handle to the calling thread (GetCurrentThread gives only a
// pseudo-handle that means "me" to whoever uses it).
ThreadRef currentThread() {
    HANDLE self = GetCurrentProcess();
    HANDLE h = nullptr;
    if (!DuplicateHandle(self, GetCurrentThread(), self, &h, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return h;
}

// A thread may end with the exit code STILL_ACTIVE (259) itself; the
// handle's signalled state tells such a thread from a running one.
bool threadHasEnded(ThreadRef t) {
    if (!t) return false;
    DWORD code = 0;
    if (!GetExitCodeThread(static_cast<HANDLE>(t), &code)) return false;
    if (code != STILL_ACTIVE) return true;
    return WaitForSingleObject(static_cast<HANDLE>(t), 0) == WAIT_OBJECT_0;
}

void releaseThread(ThreadRef t) {
    if (t) CloseHandle(static_cast<HANDLE>(t));
}

// ---------------------------------------------------------------- notices

namespace {
NoticeSink gSink = nullptr;
void* gSinkContext = nullptr;
constexpr UINT kBoxStyle = MB_TASKMODAL | MB_ICONEXCLAMATION;
}  // namespace

void setNoticeSink(NoticeSink sink, void* context) {
    gSink = sink;
    gSinkContext = context;
}

void showNotice(const wchar_t* text) {
    if (gSink) {
        gSink(gSinkContext, L"Vedaz", text);
        return;
    }
    MessageBoxW(nullptr, text, L"Vedaz", kBoxStyle);
}

void showNoticeA(const char* text) {
    if (gSink) {
        std::vector<wchar_t> wide(std::strlen(text) + 1);
        ansiToWide(text, wide.data(), wide.size());
        gSink(gSinkContext, L"Vedaz", wide.data());
        return;
    }
    MessageBoxA(nullptr, text, "Vedaz", kBoxStyle);
}

// ---------------------------------------------------------------- clock

namespace {
std::atomic<TickSource> gTicks{nullptr};
}

void setTickSource(TickSource src) { gTicks.store(src); }

std::uint32_t tickCount() {
    if (TickSource t = gTicks.load()) return t();
    return GetTickCount();
}

void sleepMs(std::uint32_t ms) { Sleep(ms); }

// ---------------------------------------------------------------- paths, INI

// The DLL, or the program that has the engine linked in.
HMODULE thisModule() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&thisModule), &self);
    return self;
}

bool libraryDir(char* out, std::size_t cap) {
    HMODULE self = thisModule();
    if (!self) return false;
    char path[301];  // paths are at most 300 characters
    DWORD n = GetModuleFileNameA(self, path, sizeof path);
    if (n == 0 || n >= sizeof path) return false;  // a cut path names another place
    char* slash = std::strrchr(path, '\\');
    std::size_t len = slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
    if (len + 1 > cap) return false;
    std::memcpy(out, path, len);
    out[len] = 0;
    return true;
}

char dirSeparator() { return '\\'; }
bool isDirSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

void readIniString(const char* path, const char* section, const char* key,
                   char* out, std::size_t cap) {
    if (cap == 0) return;
    out[0] = 0;
    DWORD size = cap > 0xFFFF ? 0xFFFF : static_cast<DWORD>(cap);
    GetPrivateProfileStringA(section, key, "", out, size, path);
}

// ---------------------------------------------------------------- list controls

void listControlMessage(void* window, unsigned msg, const char* text) {
    if (window) SendMessageA(static_cast<HWND>(window), msg, 0, reinterpret_cast<LPARAM>(text));
}

}  // namespace vv::plat
