// Win32 files.  The engine's sharing rules are the native ones: update opens
// are read-write without sharing, read opens share with other readers, and a
// sharing violation is what makes an open worth retrying.  Every file is
// opened for random access, as the page cache jumps about in it.
#include "platform/fault.h"
#include "platform/platform.h"

#include <windows.h>

namespace vv::plat {
namespace {

HANDLE toHandle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }
FileHandle fromHandle(HANDLE h) { return reinterpret_cast<FileHandle>(h); }

constexpr DWORD kOpenFlags = FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL;

// The engine's files are disk files: a handle to a device (NUL, CON, a
// COM port), a pipe or anything else the name opened is closed again and
// refused.
HANDLE diskFileOnly(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_DISK) return h;
    CloseHandle(h);
    SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_HANDLE_VALUE;
}

HANDLE tryOpen(const wchar_t* path, bool update) {
    return diskFileOnly(CreateFileW(path, update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                    update ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    kOpenFlags, nullptr));
}

// A symbolic link (or another reparse point) at the path is not deleted:
// opening follows it, so a file made there goes into its target and the
// link stays, as on POSIX.
bool isLinkOrDirectory(const wchar_t* path) {
    DWORD attr = GetFileAttributesW(path);
    return attr != INVALID_FILE_ATTRIBUTES &&
           (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

// Whether a failed open may succeed later: the file is there but someone
// else holds it in a conflicting mode.
bool heldByAnother(DWORD err) {
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
           err == ERROR_ACCESS_DENIED;
}

// Repeats a transfer until all n bytes have moved: n, or -1 when a step
// fails or moves nothing (the end of the file).
template <typename Step>
std::int32_t whole(std::int32_t n, Step step) {
    std::int32_t done = 0;
    while (done < n) {
        DWORD moved = 0;
        if (!step(done, &moved) || moved == 0) return -1;
        done += static_cast<std::int32_t>(moved);
    }
    return n;
}

// The wait cursor is shown from the first failed attempt on and the
// previous cursor comes back when the open is over, however it ended.
class WaitCursor {
public:
    ~WaitCursor() {
        if (shown_) SetCursor(previous_);
    }
    void show() {
        if (!shown_) {
            previous_ = GetCursor();
            shown_ = true;
        }
        SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    }

private:
    HCURSOR previous_ = nullptr;
    bool shown_ = false;
};

}  // namespace

// Windows has no flag for reads that leave the access time alone:
// `noAccessTime` changes nothing.
FileHandle openExisting(const wchar_t* path, bool update, int attempts, std::int64_t* size, bool /*plainBefore*/,
                        bool /*noAccessTime*/) {
    if (!path) return kInvalidFile;
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    // A directory is refused with "access denied", as a file in use is:
    // it is no file, and waiting will not make it one.
    DWORD attr = GetFileAttributesW(path);
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) return kInvalidFile;
    WaitCursor cursor;
    for (int i = 0; i < attempts; ++i) {
        beforeLock();
        HANDLE h = tryOpen(path, update);
        if (h != INVALID_HANDLE_VALUE) {
            if (size) *size = fileSize(fromHandle(h));
            if (update) ioObserve(IoEvent::Open, fromHandle(h), path, 0, nullptr, 0);
            return fromHandle(h);
        }
        if (!heldByAnother(GetLastError())) return kInvalidFile;
        cursor.show();
        sleepMs(retryDelayMs());
    }
    return kInvalidFile;
}

FileHandle tryOpenForUpdate(const wchar_t* path) {
    if (!path) return kInvalidFile;
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    HANDLE h = tryOpen(path, true);
    if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
    ioObserve(IoEvent::Open, fromHandle(h), path, 0, nullptr, 0);
    return fromHandle(h);
}

FileHandle createFile(const wchar_t* path) {
    if (!path) return kInvalidFile;
    if (!isLinkOrDirectory(path)) DeleteFileW(path);  // fails, as it should, while another opener holds the file
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    // Read access as well: a new data file is read back through the same
    // handle while it is being set up.
    HANDLE h = diskFileOnly(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, kOpenFlags, nullptr));
    if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
    ioObserve(IoEvent::Create, fromHandle(h), path, 0, nullptr, 0);
    return fromHandle(h);
}

namespace {

bool idOf(HANDLE h, FileId* id, std::int64_t* size) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    *id = FileId{info.dwVolumeSerialNumber,
                 static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    if (size) *size = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    return true;
}

}  // namespace

FileHandle openOrCreate(const wchar_t* path, bool* created, std::int64_t* size, bool /*plainBefore*/, FileId* id) {
    *created = false;
    if (!path) return kInvalidFile;
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    // Shared for everything: the data file's lock is what guards a journal,
    // and a journal held here must not keep anyone from removing it.
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, kOpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
    *created = GetLastError() != ERROR_ALREADY_EXISTS;
    if (size) {
        LARGE_INTEGER bytes;
        if (!GetFileSizeEx(h, &bytes)) {
            CloseHandle(h);
            return kInvalidFile;
        }
        *size = bytes.QuadPart;
    }
    if (id && !idOf(h, id, nullptr)) {
        CloseHandle(h);
        return kInvalidFile;
    }
    ioObserve(*created ? IoEvent::Create : IoEvent::Open, fromHandle(h), path, 0, nullptr, 0);
    return fromHandle(h);
}

int sameFileAt(FileHandle f, const FileId& id, const wchar_t* path, std::int64_t* size) {
    if (f == kInvalidFile || !path) return -1;
    if (faultHit(FaultPoint::Open)) return -1;
    // Opened for no access at all, shared for everything: only to ask.
    HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : -1;
    }
    FileId there{};
    std::int64_t bytes = 0;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    const bool asked = disk && idOf(h, &there, &bytes);
    CloseHandle(h);
    if (!disk) return 0;
    if (!asked) return -1;
    if (!(there == id)) return 0;
    *size = bytes;
    ioObserve(IoEvent::Open, f, path, 0, nullptr, 0);
    return 1;
}

// A handle held open keeps its file's name taken: the engine closes what it
// does not hold locked at the end of each call.
bool openFileLeavesNameFree() { return false; }

FileHandle openUnlocked(const wchar_t* path, bool /*plainBefore*/) {
    if (!path) return kInvalidFile;
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, kOpenFlags, nullptr);
    return h == INVALID_HANDLE_VALUE ? kInvalidFile : fromHandle(h);
}

std::int64_t fileSizeOf(const wchar_t* path) {
    if (!path) return -2;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? -1 : -2;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool fileExists(const wchar_t* path) {
    if (!path) return false;
    DWORD attr = GetFileAttributesW(path);
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool deleteFile(const wchar_t* path) {
    if (!path || isLinkOrDirectory(path) || !DeleteFileW(path)) return false;
    ioObserve(IoEvent::Delete, kInvalidFile, path, 0, nullptr, 0);
    return true;
}

void closeFile(FileHandle f) {
    if (f == kInvalidFile) return;
    ioObserve(IoEvent::Close, f, nullptr, 0, nullptr, 0);
    CloseHandle(toHandle(f));
}

bool seek(FileHandle f, std::int64_t offset) {
    if (f == kInvalidFile || offset < 0) return false;
    if (faultHit(FaultPoint::Seek)) return false;
    LARGE_INTEGER to, at;
    to.QuadPart = offset;
    return SetFilePointerEx(toHandle(f), to, &at, FILE_BEGIN) && at.QuadPart == offset;
}

std::int32_t readSeq(FileHandle f, void* buf, std::int32_t n) {
    if (f == kInvalidFile || n < 0) return -1;
    if (faultHit(FaultPoint::Read)) return -1;
    auto* p = static_cast<char*>(buf);
    return whole(n, [&](std::int32_t done, DWORD* moved) {
        return ReadFile(toHandle(f), p + done, static_cast<DWORD>(n - done), moved, nullptr);
    });
}

// The transfer itself; writeSeq and writeAt report it with their offsets.
std::int32_t writeRaw(FileHandle f, const void* buf, std::int32_t n) {
    const auto* p = static_cast<const char*>(buf);
    return whole(n, [&](std::int32_t done, DWORD* moved) {
        return WriteFile(toHandle(f), p + done, static_cast<DWORD>(n - done), moved, nullptr);
    });
}

std::int32_t writeHere(FileHandle f, const void* buf, std::int32_t n) {
    if (faultHit(FaultPoint::Write)) return -1;
    return writeRaw(f, buf, n);
}

std::int32_t writeSeq(FileHandle f, const void* buf, std::int32_t n) {
    if (f == kInvalidFile || n < 0) return -1;
    std::int32_t r = writeHere(f, buf, n);
    // Sequential files (dictionaries, streams) are reported without their
    // offset: nothing replays them.
    if (r == n) ioObserve(IoEvent::Write, f, nullptr, -1, buf, n);
    return r;
}

// A positional transfer is a seek and a sequential transfer, so that an
// injected seek or transfer failure hits it as it would hit the real calls.
std::int32_t readAt(FileHandle f, std::int64_t offset, void* buf, std::int32_t n) {
    if (f == kInvalidFile || n < 0 || offset < 0) return -1;
    if (!seek(f, offset)) return -1;
    return readSeq(f, buf, n);
}

std::int32_t readAtSplit(FileHandle f, std::int64_t offset, void* first, std::int32_t n1, void* second,
                         std::int32_t n2) {
    if (n1 < 0 || n2 < 0 || readAt(f, offset, first, n1) != n1 || readSeq(f, second, n2) != n2) return -1;
    return n1 + n2;
}

// A read per piece after one seek, as writeAtGather writes; one read to
// the fault seam.
std::int32_t readAtScatter(FileHandle f, std::int64_t offset, void* const* pieces, std::int32_t count,
                           std::int32_t pieceBytes) {
    if (f == kInvalidFile || count < 0 || pieceBytes <= 0 || offset < 0 || count > INT32_MAX / pieceBytes) return -1;
    if (!seek(f, offset) || faultHit(FaultPoint::Read)) return -1;
    std::int32_t done = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        auto* p = static_cast<char*>(pieces[k]);
        for (std::int32_t in = 0; in < pieceBytes;) {
            DWORD moved = 0;
            if (!ReadFile(toHandle(f), p + in, static_cast<DWORD>(pieceBytes - in), &moved, nullptr)) return -1;
            if (moved == 0) return done;  // the end of the file
            in += static_cast<std::int32_t>(moved);
            done += static_cast<std::int32_t>(moved);
        }
    }
    return done;
}

std::int32_t writeAt(FileHandle f, std::int64_t offset, const void* buf, std::int32_t n) {
    if (f == kInvalidFile || n < 0 || offset < 0) return -1;
    if (!seek(f, offset)) return -1;
    std::int32_t r = writeHere(f, buf, n);
    if (r == n) ioObserve(IoEvent::Write, f, nullptr, offset, buf, n);
    return r;
}

// Windows' gather write wants unbuffered, overlapped handles and pieces of
// whole memory pages: a write per piece after one seek.  It is one write to
// the fault seam, as pwritev is on POSIX.
std::int32_t writeAtGather(FileHandle f, std::int64_t offset, const void* const* pieces, std::int32_t count,
                           std::int32_t pieceBytes) {
    if (f == kInvalidFile || count < 0 || pieceBytes < 0 || offset < 0 ||
        (count > 0 && pieceBytes > INT32_MAX / count))
        return -1;
    if (!seek(f, offset) || faultHit(FaultPoint::Write)) return -1;
    for (std::int32_t k = 0; k < count; ++k) {
        if (writeRaw(f, pieces[k], pieceBytes) != pieceBytes) return -1;
        ioObserve(IoEvent::Write, f, nullptr, offset + static_cast<std::int64_t>(k) * pieceBytes, pieces[k],
                  pieceBytes);
    }
    return count * pieceBytes;
}

std::int64_t fileSize(FileHandle f) {
    LARGE_INTEGER size;
    if (f == kInvalidFile || !GetFileSizeEx(toHandle(f), &size)) return -1;
    return size.QuadPart;
}

bool syncFile(FileHandle f) {
    if (f == kInvalidFile) return false;
    if (faultHit(FaultPoint::Sync)) return false;
    if (!FlushFileBuffers(toHandle(f))) return false;
    ioObserve(IoEvent::Sync, f, nullptr, 0, nullptr, 0);
    return true;
}

bool truncateFile(FileHandle f, std::int64_t size) {
    if (f == kInvalidFile || size < 0) return false;
    if (faultHit(FaultPoint::Truncate)) return false;
    FILE_END_OF_FILE_INFO eof;
    eof.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(toHandle(f), FileEndOfFileInfo, &eof, sizeof eof)) return false;
    ioObserve(IoEvent::Truncate, f, nullptr, size, nullptr, 0);
    return true;
}

// NTFS keeps its directory entries in its own journal: there is nothing to
// force.
bool syncDirectoryOf(const wchar_t* path) {
    if (!path) return false;
    ioObserve(IoEvent::SyncDir, kInvalidFile, path, 0, nullptr, 0);
    return true;
}

}  // namespace vv::plat
