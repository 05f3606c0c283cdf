// POSIX files.  The Windows sharing modes are modelled with flock() on the
// open file description: update = exclusive, read = shared, both
// non-blocking.  Because flock locks belong to the open file description,
// two opens of one file conflict inside one process exactly as they do
// between processes, which is what the engine's sharing rules expect.
//
// The engine's files are regular files and nothing else.  A FIFO, a device,
// a socket or a directory at a path is never opened, replaced or deleted:
// opening a FIFO without a writer would block, and opening a device may act
// on it.  A symbolic link is followed as every other program follows it: a
// file made at the link's path is written into the link's target, and the
// link stays.
#include "platform/fault.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vv::plat {
namespace {

// Room for a path of 320 wide characters (a data file's 300 and the suffix
// of its journal) in UTF-8.
constexpr std::size_t kNarrowPathMax = 4 * 320 + 1;

int toFd(FileHandle f) { return static_cast<int>(f); }

// A function that is on the stack while a system call runs costs a
// mispredicted return after it (the kernel's work overwrites what the
// processor keeps to predict returns): the helpers between the functions
// below and the calls every per-call opening makes are inlined.

// The type (S_IFMT bits) and size of the file at `name`, or of the
// descriptor `dir` itself when `name` is empty, and its FileId when `id` is
// given: 0, or the errno of the query.  statx asks for these fields alone:
// a full stat costs several times more on some kernels, and every per-call
// record operation asks.
[[gnu::always_inline]] inline int typeAndSize(int dir, const char* name, mode_t* type, std::int64_t* size,
                                              FileId* id = nullptr) {
    const bool ofDescriptor = *name == 0;
#ifdef STATX_TYPE
    struct statx sx;
    const unsigned want = STATX_TYPE | STATX_SIZE | (id ? STATX_INO : 0u);
    if (::statx(dir, name, ofDescriptor ? AT_EMPTY_PATH : 0, want, &sx) == 0) {
        if ((sx.stx_mask & want) == want) {
            *type = sx.stx_mode & S_IFMT;
            *size = static_cast<std::int64_t>(sx.stx_size);
            if (id) *id = FileId{static_cast<std::uint64_t>(sx.stx_dev_major) << 32 | sx.stx_dev_minor, sx.stx_ino};
            return 0;
        }
    } else if (errno != ENOSYS) {
        return errno;
    }
#endif
    struct stat st;
    if ((ofDescriptor ? ::fstat(dir, &st) : ::stat(name, &st)) != 0) return errno;
    *type = st.st_mode & S_IFMT;
    *size = st.st_size;
    // Where statx is missing it is missing for every query, so ids made here
    // are only ever compared with ids made here.
    if (id) *id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
}

// Whether the descriptor names a regular file, and its size (and FileId).
[[gnu::always_inline]] inline bool regularFile(int fd, std::int64_t* size, FileId* id = nullptr) {
    mode_t type = 0;
    return typeAndSize(fd, "", &type, size, id) == 0 && S_ISREG(type);
}

// Whether something other than a regular file sits at the path (false when
// nothing does).
bool specialAt(const char* name) {
    mode_t type = 0;
    std::int64_t size = 0;
    return *name && typeAndSize(AT_FDCWD, name, &type, &size) == 0 && !S_ISREG(type);
}

// Opens the regular file at the path with `flags` (O_CREAT may make it).
// Anything else that sits there is refused with EINVAL before it is opened;
// the open itself does not block, and what it opened is checked again, so
// that a special file put there meanwhile is not used either.  `size` (may
// be null) receives the size of the file opened.  `plainBefore`: a plain
// file was opened at the path before, and the query before the open is
// skipped (the check of what was opened is not).  `id` (may be null)
// receives its FileId.  `noAccessTime` as for openExisting: O_NOATIME is
// allowed only to the file's owner (EPERM for anyone else), who then opens
// it without.  `lock` (LOCK_SH or LOCK_EX, 0: none) is taken without
// waiting before the size is asked for: until then another process may
// still grow the file and commit a header that counts the new pages, and a
// size from before would make that header look damaged.  When it is held
// elsewhere the file is closed again and errno is EWOULDBLOCK.
[[gnu::always_inline]] inline int openRegular(const char* name, int flags, std::int64_t* size = nullptr,
                                              bool plainBefore = false, FileId* id = nullptr,
                                              bool noAccessTime = false, int lock = 0) {
    if (!plainBefore && specialAt(name)) {
        errno = EINVAL;
        return -1;
    }
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
#ifdef O_NOATIME
    if (noAccessTime) fd = ::open(name, flags | O_NOATIME, 0666);
    if (fd < 0 && (!noAccessTime || errno == EPERM)) fd = ::open(name, flags, 0666);
#else
    (void)noAccessTime;
    fd = ::open(name, flags, 0666);
#endif
    if (fd < 0) return -1;
    if (lock != 0) {
        beforeLock();
        int r;
        do {
            r = ::flock(fd, lock | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
    }
    std::int64_t bytes = 0;
    if (!regularFile(fd, &bytes, id)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (size) *size = bytes;
    // O_NONBLOCK stays: it does nothing to the transfers of a regular file
    // (they block on the disk whatever it says), and clearing it would cost
    // every per-call opening one more system call.
    return fd;
}

// Opens and locks once.  Returns the descriptor, or -1 with `retry` telling
// whether another attempt could succeed (the file is held by someone else).
[[gnu::always_inline]] inline int tryOpen(const char* path, bool update, bool* retry, std::int64_t* size,
                                          bool plainBefore = false, bool noAccessTime = false) {
    *retry = false;
    int fd = openRegular(path, update ? O_RDWR : O_RDONLY, size, plainBefore, nullptr, noAccessTime,
                         update ? LOCK_EX : LOCK_SH);
    if (fd < 0) {
        *retry = (errno == EACCES || errno == EBUSY || errno == ETXTBSY || errno == EINTR || errno == EWOULDBLOCK);
        return -1;
    }
    return fd;
}

}  // namespace

FileHandle openExisting(const wchar_t* path, bool update, int attempts, std::int64_t* size, bool plainBefore,
                        bool noAccessTime) {
    char name[kNarrowPathMax];
    if (!narrowPath(path, name, sizeof name)) return kInvalidFile;
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    for (int i = 0; i < attempts; ++i) {
        bool retry = false;
        int fd = tryOpen(name, update, &retry, size, plainBefore, noAccessTime);
        if (fd >= 0) {
            if (update) ioObserve(IoEvent::Open, fd, path, 0, nullptr, 0);
            return fd;
        }
        if (!retry) return kInvalidFile;
        sleepMs(retryDelayMs());
    }
    return kInvalidFile;
}

FileHandle tryOpenForUpdate(const wchar_t* path) {
    char name[kNarrowPathMax];
    if (!narrowPath(path, name, sizeof name)) return kInvalidFile;
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    bool retry = false;
    int fd = tryOpen(name, true, &retry, nullptr);
    if (fd < 0) return kInvalidFile;
    ioObserve(IoEvent::Open, fd, path, 0, nullptr, 0);
    return fd;
}

namespace {

// Whether another opener holds the regular file at the path: a file in use
// cannot be deleted or replaced, as on Windows, where it is opened without
// delete sharing.
bool heldElsewhere(const char* name) {
    int fd = openRegular(name, O_RDONLY);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

}  // namespace

// The file is emptied in place rather than unlinked and made anew, so that
// a link at the path keeps pointing at it; the lock is taken before
// anything is cut, so a file in use stays as it is.
FileHandle createFile(const wchar_t* path) {
    char name[kNarrowPathMax];
    if (!narrowPath(path, name, sizeof name)) return kInvalidFile;
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    int fd = openRegular(name, O_RDWR | O_CREAT);
    if (fd < 0) return kInvalidFile;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return kInvalidFile;
    }
    ioObserve(IoEvent::Create, fd, path, 0, nullptr, 0);
    return fd;
}

FileHandle openOrCreate(const wchar_t* path, bool* created, std::int64_t* size, bool plainBefore, FileId* id) {
    char name[kNarrowPathMax];
    *created = false;
    if (!narrowPath(path, name, sizeof name)) return kInvalidFile;
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    int fd = openRegular(name, O_RDWR, size, plainBefore, id);
    if (fd < 0 && errno == ENOENT) {
        fd = openRegular(name, O_RDWR | O_CREAT | O_EXCL, size, false, id);
        *created = fd >= 0;
    }
    if (fd < 0) return kInvalidFile;
    ioObserve(*created ? IoEvent::Create : IoEvent::Open, fd, path, 0, nullptr, 0);
    return fd;
}

int sameFileAt(FileHandle f, const FileId& id, const wchar_t* path, std::int64_t* size) {
    char name[kNarrowPathMax];
    if (f == kInvalidFile || !narrowPath(path, name, sizeof name) || !*name) return -1;
    if (faultHit(FaultPoint::Open)) return -1;
    mode_t type = 0;
    std::int64_t bytes = 0;
    FileId there{};
    // The descriptor keeps its inode from being given to another file, so
    // equal numbers are the same file.
    if (int e = typeAndSize(AT_FDCWD, name, &type, &bytes, &there)) return e == ENOENT || e == ENOTDIR ? 0 : -1;
    if (!S_ISREG(type) || !(there == id)) return 0;
    *size = bytes;
    ioObserve(IoEvent::Open, f, path, 0, nullptr, 0);
    return 1;
}

bool openFileLeavesNameFree() { return true; }

FileHandle openUnlocked(const wchar_t* path, bool plainBefore) {
    char name[kNarrowPathMax];
    if (!narrowPath(path, name, sizeof name)) return kInvalidFile;
    if (faultHit(FaultPoint::Open)) return kInvalidFile;
    int fd = openRegular(name, O_RDONLY, nullptr, plainBefore);
    return fd < 0 ? kInvalidFile : fd;
}

std::int64_t fileSizeOf(const wchar_t* path) {
    char name[kNarrowPathMax];
    if (!narrowPath(path, name, sizeof name)) return -2;
    if (!*name) return -1;  // names nothing
    mode_t type = 0;
    std::int64_t size = 0;
    if (int e = typeAndSize(AT_FDCWD, name, &type, &size)) return e == ENOENT || e == ENOTDIR ? -1 : -2;
    if (S_ISREG(type)) return size;
    return S_ISDIR(type) ? -1 : -2;
}

bool fileExists(const wchar_t* path) {
    char name[kNarrowPathMax];
    if (!narrowPath(path, name, sizeof name)) return false;
    struct stat st;
    return ::stat(name, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Only a regular file is deleted: not a link (its target is not the
// engine's to remove, and the link is not either), nor anything special.
bool deleteFile(const wchar_t* path) {
    char name[kNarrowPathMax];
    if (!narrowPath(path, name, sizeof name)) return false;
    struct stat st;
    if (::lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (heldElsewhere(name)) return false;
    if (::unlink(name) != 0) return false;
    ioObserve(IoEvent::Delete, kInvalidFile, path, 0, nullptr, 0);
    return true;
}

void closeFile(FileHandle f) {
    if (f == kInvalidFile) return;
    ioObserve(IoEvent::Close, f, nullptr, 0, nullptr, 0);
    ::close(toFd(f));
}

namespace {

// Repeats a transfer until all n bytes have moved: n, or -1 when the
// platform fails or moves nothing.  step(done) moves bytes from offset done.
template <typename Step>
std::int32_t whole(std::int32_t n, Step step) {
    std::int32_t done = 0;
    while (done < n) {
        ssize_t r = step(done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        done += static_cast<std::int32_t>(r);
    }
    return n;
}

}  // namespace

std::int32_t readAt(FileHandle f, std::int64_t offset, void* buf, std::int32_t n) {
    if (f == kInvalidFile || n < 0 || offset < 0) return -1;
    if (faultHit(FaultPoint::Seek) || faultHit(FaultPoint::Read)) return -1;
    auto* p = static_cast<char*>(buf);
    return whole(n, [&](std::int32_t done) {
        return ::pread(toFd(f), p + done, static_cast<size_t>(n - done), offset + done);
    });
}

std::int32_t readAtSplit(FileHandle f, std::int64_t offset, void* first, std::int32_t n1, void* second,
                         std::int32_t n2) {
    if (f == kInvalidFile || n1 < 0 || n2 < 0 || n1 > INT32_MAX - n2 || offset < 0) return -1;
    if (faultHit(FaultPoint::Seek) || faultHit(FaultPoint::Read)) return -1;
    struct iovec parts[2] = {{first, static_cast<size_t>(n1)}, {second, static_cast<size_t>(n2)}};
    ssize_t got;
    do {
        got = ::preadv(toFd(f), parts, 2, offset);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return n1 + n2 == 0 ? 0 : -1;
    // A short transfer (rare: a signal, a file that ends early) goes on a
    // part at a time.
    auto rest = [&](char* p, std::int32_t n, std::int64_t at, std::int64_t had) {
        if (had >= n) return true;
        const std::int32_t from = static_cast<std::int32_t>(std::max<std::int64_t>(had, 0));
        return whole(n - from, [&](std::int32_t done) {
                   return ::pread(toFd(f), p + from + done, static_cast<size_t>(n - from - done), at + from + done);
               }) == n - from;
    };
    if (!rest(static_cast<char*>(first), n1, offset, got) ||
        !rest(static_cast<char*>(second), n2, offset + n1, got - n1))
        return -1;
    return n1 + n2;
}

std::int32_t readAtScatter(FileHandle f, std::int64_t offset, void* const* pieces, std::int32_t count,
                           std::int32_t pieceBytes) {
    if (f == kInvalidFile || count < 0 || pieceBytes <= 0 || offset < 0 || count > INT32_MAX / pieceBytes) return -1;
    if (faultHit(FaultPoint::Seek) || faultHit(FaultPoint::Read)) return -1;
    const std::int32_t total = count * pieceBytes;
    // At most this many pieces go in one call (IOV_MAX is at least 16).
    constexpr int kPiecesPerCall = 16;
    std::int32_t done = 0;
    while (done < total) {
        // A short transfer (a signal, or the end of the file) goes on from
        // where it stopped, inside its piece.
        const std::int32_t first = done / pieceBytes;
        const std::int32_t into = done % pieceBytes;
        const std::int32_t n = std::min<std::int32_t>(count - first, kPiecesPerCall);
        struct iovec parts[kPiecesPerCall];
        for (std::int32_t k = 0; k < n; ++k)
            parts[k] = {static_cast<char*>(pieces[first + k]), static_cast<size_t>(pieceBytes)};
        parts[0].iov_base = static_cast<char*>(parts[0].iov_base) + into;
        parts[0].iov_len -= static_cast<size_t>(into);
        ssize_t r = ::preadv(toFd(f), parts, n, offset + done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;  // the end of the file
        done += static_cast<std::int32_t>(r);
    }
    return done;
}

std::int32_t writeAt(FileHandle f, std::int64_t offset, const void* buf, std::int32_t n) {
    if (f == kInvalidFile || n < 0 || offset < 0) return -1;
    if (faultHit(FaultPoint::Seek) || faultHit(FaultPoint::Write)) return -1;
    const auto* p = static_cast<const char*>(buf);
    std::int32_t r = whole(n, [&](std::int32_t done) {
        return ::pwrite(toFd(f), p + done, static_cast<size_t>(n - done), offset + done);
    });
    if (r == n) ioObserve(IoEvent::Write, f, nullptr, offset, buf, n);
    return r;
}

std::int32_t writeAtGather(FileHandle f, std::int64_t offset, const void* const* pieces, std::int32_t count,
                           std::int32_t pieceBytes) {
    if (f == kInvalidFile || count < 0 || pieceBytes < 0 || offset < 0 ||
        (count > 0 && pieceBytes > INT32_MAX / count))
        return -1;
    if (faultHit(FaultPoint::Seek) || faultHit(FaultPoint::Write)) return -1;
    const std::int32_t total = count * pieceBytes;
    // At most this many pieces go in one call (IOV_MAX is at least 16).
    constexpr int kPiecesPerCall = 16;
    std::int32_t done = 0;  // bytes moved, always whole pieces but for the last call's
    while (done < total) {
        const std::int32_t first = done / pieceBytes;
        const std::int32_t n = std::min<std::int32_t>(count - first, kPiecesPerCall);
        if (done % pieceBytes != 0 || n == 1) {
            // A short transfer (rare: a signal, a full disk) goes on a piece
            // at a time from where it stopped.
            const std::int32_t into = done % pieceBytes;
            const auto* p = static_cast<const char*>(pieces[first]) + into;
            if (whole(pieceBytes - into, [&](std::int32_t d) {
                    return ::pwrite(toFd(f), p + d, static_cast<size_t>(pieceBytes - into - d), offset + done + d);
                }) != pieceBytes - into)
                return -1;
            done += pieceBytes - into;
            continue;
        }
        struct iovec parts[kPiecesPerCall];
        for (std::int32_t k = 0; k < n; ++k)
            parts[k] = {const_cast<void*>(pieces[first + k]), static_cast<size_t>(pieceBytes)};
        ssize_t r = ::pwritev(toFd(f), parts, n, offset + done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        done += static_cast<std::int32_t>(r);
    }
    for (std::int32_t k = 0; k < count; ++k)
        ioObserve(IoEvent::Write, f, nullptr, offset + static_cast<std::int64_t>(k) * pieceBytes, pieces[k], pieceBytes);
    return total;
}

std::int32_t readSeq(FileHandle f, void* buf, std::int32_t n) {
    if (f == kInvalidFile || n < 0) return -1;
    if (faultHit(FaultPoint::Read)) return -1;
    auto* p = static_cast<char*>(buf);
    return whole(n, [&](std::int32_t done) { return ::read(toFd(f), p + done, static_cast<size_t>(n - done)); });
}

std::int32_t writeSeq(FileHandle f, const void* buf, std::int32_t n) {
    if (f == kInvalidFile || n < 0) return -1;
    if (faultHit(FaultPoint::Write)) return -1;
    const auto* p = static_cast<const char*>(buf);
    std::int32_t r = whole(n, [&](std::int32_t done) { return ::write(toFd(f), p + done, static_cast<size_t>(n - done)); });
    // Sequential files (dictionaries, streams) are reported without their
    // offset: nothing replays them.
    if (r == n) ioObserve(IoEvent::Write, f, nullptr, -1, buf, n);
    return r;
}

bool seek(FileHandle f, std::int64_t offset) {
    if (f == kInvalidFile || offset < 0) return false;
    if (faultHit(FaultPoint::Seek)) return false;
    return ::lseek(toFd(f), offset, SEEK_SET) == offset;
}

std::int64_t fileSize(FileHandle f) {
    struct stat st;
    if (f == kInvalidFile || ::fstat(toFd(f), &st) != 0) return -1;
    return st.st_size;
}

bool syncFile(FileHandle f) {
    if (f == kInvalidFile) return false;
    if (faultHit(FaultPoint::Sync)) return false;
    int r;
    do {
        r = ::fdatasync(toFd(f));
    } while (r != 0 && errno == EINTR);
    if (r != 0) return false;
    ioObserve(IoEvent::Sync, f, nullptr, 0, nullptr, 0);
    return true;
}

bool truncateFile(FileHandle f, std::int64_t size) {
    if (f == kInvalidFile || size < 0) return false;
    if (faultHit(FaultPoint::Truncate)) return false;
    int r;
    do {
        r = ::ftruncate(toFd(f), static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    if (r != 0) return false;
    ioObserve(IoEvent::Truncate, f, nullptr, size, nullptr, 0);
    return true;
}

bool syncDirectoryOf(const wchar_t* path) {
    char name[kNarrowPathMax];
    if (!narrowPath(path, name, sizeof name)) return false;
    if (faultHit(FaultPoint::Sync)) return false;
    // The directory is everything before the last separator; a bare name
    // lives in the working directory.
    char* slash = nullptr;
    for (char* c = name; *c; ++c)
        if (*c == '/') slash = c;
    const char* dir = ".";
    if (slash == name) {
        dir = "/";
    } else if (slash) {
        *slash = '\0';
        dir = name;
    }
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    ::close(fd);
    // Some file systems cannot sync a directory (EINVAL): nothing more can
    // be done there, and the entry is as safe as that file system makes it.
    if (r != 0 && errno != EINVAL) return false;
    ioObserve(IoEvent::SyncDir, kInvalidFile, path, 0, nullptr, 0);
    return true;
}

}  // namespace vv::plat
