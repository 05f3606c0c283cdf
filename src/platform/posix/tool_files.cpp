// POSIX services of the vedaz tool: path kinds, access with the system's
// reason, what a rewrite keeps (mode, owner, links), stop requests.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vv::plat::tool {
namespace {

constexpr std::size_t kNarrowPath = 4 * 301 + 1;

void reasonOf(int err, char* out, std::size_t cap) {
    if (cap == 0) return;
    std::snprintf(out, cap, "%s", std::strerror(err));
}

volatile std::sig_atomic_t stopSeen = 0;

extern "C" void noteStop(int sig) { stopSeen = sig; }

}  // namespace

PathKind pathKind(const wchar_t* path) {
    char name[kNarrowPath];
    struct stat st;
    if (!narrowPath(path, name, sizeof name) || ::stat(name, &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::Regular;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    return PathKind::Special;
}

bool mayAccess(const wchar_t* path, bool write, char* reason, std::size_t cap) {
    char name[kNarrowPath];
    if (!narrowPath(path, name, sizeof name)) {
        reasonOf(ENAMETOOLONG, reason, cap);
        return false;
    }
    // Opened rather than asked with access(): root passes access() for a
    // file that the mount refuses to write.
    int fd = ::open(name, (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reasonOf(errno, reason, cap);
        return false;
    }
    ::close(fd);
    return true;
}

bool resolvedPath(const wchar_t* path, wchar_t* out, std::size_t cap) {
    char name[kNarrowPath];
    if (!narrowPath(path, name, sizeof name)) return false;
    char* full = ::realpath(name, nullptr);
    if (!full) return false;
    std::size_t n = ansiToWide(full, out, cap);
    bool fits = std::strlen(full) < cap && n + 1 < cap;
    std::free(full);
    return fits;
}

bool ownership(const wchar_t* path, Ownership* out) {
    char name[kNarrowPath];
    struct stat st;
    if (!narrowPath(path, name, sizeof name) || ::stat(name, &st) != 0) return false;
    out->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    out->owner = st.st_uid;
    out->group = st.st_gid;
    out->links = static_cast<std::int64_t>(st.st_nlink);
    return true;
}

bool applyOwnership(const wchar_t* path, const Ownership& o) {
    char name[kNarrowPath];
    if (!narrowPath(path, name, sizeof name)) return false;
    struct stat st;
    if (::stat(name, &st) != 0) return false;
    bool ok = true;
    // The owner first: a change of owner may clear the set-id bits.
    if (st.st_uid != static_cast<uid_t>(o.owner) || st.st_gid != static_cast<gid_t>(o.group))
        ok = ::chown(name, static_cast<uid_t>(o.owner), static_cast<gid_t>(o.group)) == 0;
    return ::chmod(name, static_cast<mode_t>(o.mode)) == 0 && ok;
}

bool replaceFile(const wchar_t* from, const wchar_t* to, char* reason, std::size_t cap) {
    char a[kNarrowPath], b[kNarrowPath];
    if (!narrowPath(from, a, sizeof a) || !narrowPath(to, b, sizeof b)) {
        reasonOf(ENAMETOOLONG, reason, cap);
        return false;
    }
    if (::rename(a, b) != 0) {
        reasonOf(errno, reason, cap);
        return false;
    }
    return true;
}

bool truncateAndSync(FileHandle f, std::int64_t size) {
    int fd = static_cast<int>(f);
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fsync(fd) == 0;
}

void catchStopRequests() {
    struct sigaction sa {};
    sa.sa_handler = noteStop;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a read of standard input returns, so that a command
    // waiting on a pipe sees the request at once.
    sa.sa_flags = 0;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

int stopRequest() { return stopSeen; }

void binaryStandardStreams() {}

}  // namespace vv::plat::tool
