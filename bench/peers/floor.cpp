// The floor of per-call mode: what a find or a save cannot do without.
// Each operation opens the file, takes the lock, reads the header, the
// root, the index page and the data page the key leads to (a save also
// writes the data page back: the save timed is a replacement of a record
// of the same size, which changes no count in the header) and closes.  Nothing is
// allocated and nothing is checked beyond what the walk needs.  The
// engine's per-call find and replace then run on the same file.
//
// A durable engine cannot stop there: a second floor adds what a sound
// rollback journal needs at the least.  Its find also asks for the
// journal's size by name (the look for a hot journal that must come before
// any read); its save also does that, opens the journal, writes a header and
// the data page's original image into it, writes the page in place, writes
// zeros over the journal's header (the commit point) and closes the journal,
// with the syncs of the sync setting between (Full: journal, data file,
// journal again; Normal: the first two; Off: none).  Its journal has a name
// of its own, so that the engine's is left alone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine_api.h"
#include "workload.h"

namespace peers {
namespace {

using Clock = std::chrono::steady_clock;

int get16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

struct FloorFile {
    std::string path;
    std::string journal;
    std::vector<std::uint8_t> root, index, data;
    std::vector<std::uint8_t> record;  // header and one record of the floor's journal
    int pageSize = 0;
    int dataPage = 0;
    Sync sync = Sync::Off;
};

// The size of the file at the path by name, as the look for a hot journal
// asks it: -1 when there is none.
long long sizeByName(const char* name) {
#ifdef STATX_SIZE
    struct statx sx;
    if (::statx(AT_FDCWD, name, 0, STATX_TYPE | STATX_SIZE, &sx) != 0) return -1;
    return static_cast<long long>(sx.stx_size);
#else
    struct stat st;
    return ::stat(name, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
#endif
}

// The child of the first entry of a root or index page whose key is not
// less than `key` (entries of 16 key bytes and a page number).
int childFor(const std::uint8_t* page, const std::uint8_t* key) {
    const int entry = kKeyBytes + 2;
    int n = get16(page + 1) / entry, lo = 0, hi = n;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (std::memcmp(page + 3 + mid * entry, key, kKeyBytes) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo < n ? get16(page + 3 + lo * entry + kKeyBytes) : -1;
}

// Reads header and pages down to the data page; the data entry's offset,
// or -1.
int walk(int fd, FloorFile& f, const std::uint8_t* key) {
    std::uint8_t header[30];
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return -1;
    f.pageSize = get16(header + 10);
    const int keyOffset = get16(header + 12), rootPage = get16(header + 18);
    if (f.root.size() != static_cast<std::size_t>(f.pageSize)) {
        f.root.resize(f.pageSize);
        f.index.resize(f.pageSize);
        f.data.resize(f.pageSize);
    }
    auto readPage = [&](int page, std::vector<std::uint8_t>& into) {
        return page > 0 && pread(fd, into.data(), f.pageSize, static_cast<off_t>(page) * f.pageSize) == f.pageSize;
    };
    if (!readPage(rootPage, f.root) || !readPage(childFor(f.root.data(), key), f.index)) return -1;
    f.dataPage = childFor(f.index.data(), key);
    if (!readPage(f.dataPage, f.data)) return -1;
    const int fill = get16(f.data.data() + 1);
    for (int pos = 0; pos < fill;) {
        const std::uint8_t* e = f.data.data() + 3 + pos;
        int size = get16(e);
        if (size < 0) size = -size;
        if (size <= 0) return -1;
        int c = std::memcmp(e + keyOffset, key, kKeyBytes);
        if (c == 0) return pos;
        if (c > 0) return -1;
        pos += size;
    }
    return -1;
}

// Opens and locks the file (and, for the journaled floor, asks for the
// journal's size), then walks to the key: the descriptor and the entry's
// offset (-1 when it fails; the descriptor is then -1 or still to close).
int openAndWalk(FloorFile& f, const std::uint8_t* key, bool update, bool journaled, int* fd) {
    *fd = open(f.path.c_str(), (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (*fd < 0) return -1;
    bool ok = flock(*fd, (update ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 &&
              (!journaled || sizeByName(f.journal.c_str()) >= 0);
    return ok ? walk(*fd, f, key) : -1;
}

bool floorFind(FloorFile& f, const std::uint8_t* key, std::uint8_t* out, bool journaled) {
    int fd = -1;
    int pos = openAndWalk(f, key, false, journaled, &fd);
    if (pos >= 0) std::memcpy(out, f.data.data() + 3 + pos + 2 + kKeyBytes, kValueBytes);
    if (fd >= 0) close(fd);
    return pos >= 0;
}

// The journaled floor writes a header and the page's original image into
// the journal first and zeros over the header last.
bool floorSave(FloorFile& f, const std::uint8_t* key, const std::uint8_t* value, bool journaled) {
    int fd = -1;
    int pos = openAndWalk(f, key, true, journaled, &fd);
    bool ok = pos >= 0;
    int j = -1;
    if (ok && journaled) {
        j = open(f.journal.c_str(), O_RDWR | O_CLOEXEC);
        const std::size_t n = 64 + 4 + static_cast<std::size_t>(f.pageSize) + 4;
        if (f.record.size() != n) f.record.assign(n, 0x4A);
        std::memcpy(f.record.data() + 64 + 4, f.data.data(), static_cast<std::size_t>(f.pageSize));
        ok = j >= 0 && pwrite(j, f.record.data(), n, 0) == static_cast<ssize_t>(n) &&
             (f.sync == Sync::Off || fdatasync(j) == 0);
    }
    if (ok) {
        std::memcpy(f.data.data() + 3 + pos + 2 + kKeyBytes, value, kValueBytes);
        ok = pwrite(fd, f.data.data(), f.pageSize, static_cast<off_t>(f.dataPage) * f.pageSize) == f.pageSize &&
             (!journaled || f.sync == Sync::Off || fdatasync(fd) == 0);
    }
    if (ok && journaled) {
        static const std::uint8_t kZeros[64] = {};
        ok = pwrite(j, kZeros, sizeof kZeros, 0) == static_cast<ssize_t>(sizeof kZeros) &&
             (f.sync != Sync::Full || fdatasync(j) == 0);
    }
    if (j >= 0) close(j);
    if (fd >= 0) close(fd);
    return ok;
}

// Operations per second, or -1 (said on stderr) when one fails.
template <class Op>
double timed(const char* what, long n, Op op) {
    auto start = Clock::now();
    for (long i = 0; i < n; ++i) {
        errno = 0;
        if (!op(i)) {
            std::fprintf(stderr, "%s failed at operation %ld: %s\n", what, i, errno ? std::strerror(errno) : "no key");
            return -1;
        }
    }
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    return s > 0 ? n / s : 0;
}

}  // namespace

int runFloor(const RunOptions& o) {
    EngineApi api{};
    std::string why;
    if (!loadEngine(o, &api, &why)) {
        std::printf("error %s\n", why.c_str());
        return 1;
    }
    api.setWarningMode(ZN_WARNINGS_OFF);
    FloorFile f;
    f.path = (std::filesystem::path(o.dir) / "floor.vdz").string();
    f.journal = f.path + "-floor-journal";
    f.sync = o.sync;
    if (int j = open(f.journal.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644); j >= 0) close(j);
    int16_t dict = api.createDatabase("BENCH", static_cast<int16_t>(o.pageSize), 0, ZN_KEYORDER_CLASS_OBJ,
                                      kClassBytes, kObjBytes, 0);
    int16_t file = api.initFile(dict, f.path.c_str(), 2);
    if (dict < 0 || file < 0 || api.createFile(file) != 0) {
        std::printf("error cannot create the file\n");
        return 1;
    }
    const long n = o.count;
    std::uint8_t key[kKeyBytes], value[kValueBytes], record[kRecordBytes];
    auto recordOf = [&](long k) {
        record[0] = kRecordBytes & 0xFF;
        record[1] = kRecordBytes >> 8;
        makeKey(k, record + 2);
        makeValue(k, record + 2 + kKeyBytes);
        return record;
    };
    Shuffle fillOrder(n, 2), order(n, 3);
    api.beginQuickUpdate(file);
    for (long i = 0; i < n; ++i)
        if (int rc = api.saveRec(file, recordOf(fillOrder(i)))) {
            std::printf("error the fill stopped with %d\n", rc);
            return 1;
        }
    api.endQuick(file);

    double find = timed("floor find", n, [&](long i) {
        makeKey(order(i), key);
        return floorFind(f, key, value, false);
    });
    double save = timed("floor save", n, [&](long i) {
        makeKey(order(i), key);
        makeValue(order(i), value);
        return floorSave(f, key, value, false);
    });
    double findJournaled = timed("floor find, journal looked at", n, [&](long i) {
        makeKey(order(i), key);
        return floorFind(f, key, value, true);
    });
    double saveJournaled = timed("floor save, journaled", n, [&](long i) {
        makeKey(order(i), key);
        makeValue(order(i), value);
        return floorSave(f, key, value, true);
    });
    double engineFind = timed("per-call find", n, [&](long i) {
        makeKey(order(i), key);
        void* r = api.findRec(file, reinterpret_cast<const char*>(key), key + kClassBytes, ZN_FIND_EXACT);
        if (r) api.releaseRec(r);
        return r != nullptr;
    });
    double engineSave = timed("per-call save", n, [&](long i) { return api.saveRec(file, recordOf(order(i))) == 0; });
    api.releaseFile(file);
    api.releaseDatabase(dict);
    std::printf("floor find %.0f\nfloor save %.0f\nfloor find-journal %.0f\nfloor save-journal %.0f\n"
                "percall find %.0f\npercall save %.0f\n",
                find, save, findJournaled, saveJournaled, engineFind, engineSave);
    return 0;
}

}  // namespace peers
