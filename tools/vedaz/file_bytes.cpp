/*
 * Opens an existing file by its wide path, notes its size at that moment, and serves reads that
 * are checked against that size. A narrow path is first turned into a wide one by widePath, and
 * both the journal check and the open stop when it does not fit. The size is taken once, so a file
 * must be opened before it is read and later growth is not seen.
 */
#include "file_bytes.h"

#include "cli.h"
#include "inspect/inspect.h"
#include "paths.h"
#include "vadevudez.h"

namespace vedaz {

namespace {
constexpr int kOpenAttempts = 5;
}

bool widePath(const std::string& path, std::wstring& out) {
    wchar_t buf[ZN_MAX_PATH + 2];
    std::size_t n = vv::plat::ansiToWide(path.c_str(), buf, sizeof buf / sizeof buf[0]);
    if (n > ZN_MAX_PATH) return false;
    out.assign(buf, n);
    return true;
}

FileBytes::~FileBytes() {
    if (f_ != vv::plat::kInvalidFile) vv::plat::closeFile(f_);
}

bool hasHotJournal(const std::string& path) {
    std::wstring wide;
    return widePath(path, wide) && vv::inspect::hasHotJournal(wide.c_str());
}

bool FileBytes::open(const std::string& path, std::string& error) {
    std::wstring wide;
    if (!widePath(path, wide)) {
        error = engineMessage(ZN_E_FILENAME_TOO_LONG);
        return false;
    }
    // A directory, FIFO or device is named, never opened (a FIFO would
    // block the open).
    if (!inputUsable(path, false, error)) return false;
    return openWide(wide, error);
}

bool FileBytes::openWide(const std::wstring& wide, std::string& error) {
    f_ = vv::plat::openExisting(wide.c_str(), false, kOpenAttempts);
    if (f_ == vv::plat::kInvalidFile) {
        error = lockedByAnother(kOpenAttempts);
        return false;
    }
    size_ = vv::plat::fileSize(f_);
    if (size_ < 0) {
        error = engineMessage(ZN_E_IO);
        return false;
    }
    return true;
}

bool FileBytes::read(std::int64_t offset, void* buf, std::int32_t n) const {
    // The last test subtracts so that offset + n is never formed and cannot overflow. With a size
    // of 100 and an offset of 98, n may be 2 at most.
    if (f_ == vv::plat::kInvalidFile || offset < 0 || n < 0 || offset > size_ || n > size_ - offset) return false;
    // An empty read is good at the very end of the file too, where offset equals size_.
    if (n == 0) return true;
    return vv::plat::readAt(f_, offset, buf, n) == n;
}

}  // namespace vedaz
