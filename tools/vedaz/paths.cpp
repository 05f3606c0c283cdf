/*
 * Judges paths before they are opened, and afterwards turns an engine refusal into a message that
 * names the cause. The input and output checks settle what kind of thing lies at the path before
 * they ask about permissions or contents. openFailure runs after a failed open: it repeats the
 * input checks, then weighs the error code, a lock, the kind of file and the dictionary, and the
 * first cause that fits wins. The causes are worded to follow the path and a colon.
 */
#include "paths.h"

#include <cstdio>

#include "cli.h"
#include "file_bytes.h"
#include "inspect/inspect.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

using vv::plat::tool::PathKind;

// The engine's open attempts: five for reading a header, ten for an update.
constexpr int kReadAttempts = 5;
// Used here only to work out the waiting time quoted in the lock message, so both counts have to
// follow the engine's own.
constexpr int kUpdateAttempts = 10;

// A path that widePath refuses counts as missing, so callers that need to tell the two apart
// convert it themselves first.
PathKind kindOf(const std::string& path, std::wstring& wide) {
    if (!widePath(path, wide)) return PathKind::Missing;
    return vv::plat::tool::pathKind(wide.c_str());
}

// Whether another opener holds the file against this one (one attempt).
bool heldByAnother(const std::string& path, bool update) {
    // A failed open for whatever reason counts as held, so the answer means something only once
    // inputUsable has ruled out a missing file or permission. openFailure keeps that order.
    std::wstring wide;
    if (!widePath(path, wide)) return false;
    vv::plat::FileHandle f = vv::plat::openExisting(wide.c_str(), update, 1);
    if (f == vv::plat::kInvalidFile) return true;
    vv::plat::closeFile(f);
    return false;
}

}  // namespace

// A negative handle is the engine's refusal. A handle that was obtained is released at once, since
// only the answer is wanted.
bool opensAlone(const std::string& path) {
    std::int16_t h = znopendatabase(nullptr, path.c_str(), ZN_OPEN_EXISTING);
    if (h < 0) return false;
    znreleasefile(h);
    return true;
}

std::string lockedByAnother(int attempts) {
    char buf[32];
    // The delay is in milliseconds, and dividing by 1000.0 keeps the fraction: 5 attempts at 500
    // ms give "2.5".
    std::snprintf(buf, sizeof buf, "%.1f", attempts * vv::plat::retryDelayMs() / 1000.0);
    return std::string("locked by another process (waited ") + buf + " s); try again when it has finished";
}

// Directories and special files count as existing too; a path too long to convert does not.
bool existsAsFile(const std::string& path) {
    std::wstring wide;
    return kindOf(path, wide) != PathKind::Missing;
}

bool inputUsable(const std::string& path, bool write, std::string& why) {
    std::wstring wide;
    if (!widePath(path, wide)) {
        why = "the path is longer than " + std::to_string(ZN_MAX_PATH) + " characters";
        return false;
    }
    switch (vv::plat::tool::pathKind(wide.c_str())) {
        case PathKind::Missing: why = engineMessage(ZN_E_FILE_NOT_FOUND); return false;
        case PathKind::Directory: why = "is a directory, not a file"; return false;
        case PathKind::Special: why = "is not a regular file (a FIFO, device or socket); give '-' to read standard input"; return false;
        case PathKind::Regular: break;
    }
    char reason[256] = {};
    // Reading is tested even when writing is asked for, and first, so a file that allows neither
    // is reported as unreadable.
    if (!vv::plat::tool::mayAccess(wide.c_str(), false, reason, sizeof reason)) {
        why = std::string("cannot be read: ") + reason;
        return false;
    }
    if (write && !vv::plat::tool::mayAccess(wide.c_str(), true, reason, sizeof reason)) {
        why = std::string("cannot be written (read-only for this user): ") + reason;
        return false;
    }
    return true;
}

bool outputUsable(const std::string& path, bool precious, std::string& why) {
    std::wstring wide;
    if (!widePath(path, wide)) {
        why = "the path is longer than " + std::to_string(ZN_MAX_PATH) + " characters";
        return false;
    }
    switch (vv::plat::tool::pathKind(wide.c_str())) {
        case PathKind::Missing: return true;
        case PathKind::Directory: why = "is a directory; name a file to write"; return false;
        case PathKind::Special: why = "is not a regular file (a FIFO, device or socket); give '-' to write to standard output"; return false;
        case PathKind::Regular: break;
    }
    // Only data files and dictionaries are held back; a stream or an unrecognised file may be
    // replaced. The comparison relies on the exact texts kindOfFile returns, so they must change
    // together.
    if (precious) {
        std::string kind = kindOfFile(path);
        if (kind == "a data file" || kind == "a dictionary") {
            why = "is " + kind + "; it is not replaced without --force";
            return false;
        }
    }
    return true;
}

std::string kindOfFile(const std::string& path) {
    std::wstring wide;
    // The engine is asked only about regular files, so a FIFO is never handed to it.
    if (kindOf(path, wide) != PathKind::Regular) return {};
    switch (zngetfiletype(path.c_str())) {
        case ZN_FILETYPE_DATA: return "a data file";
        case ZN_FILETYPE_STREAM: return "a stream";
        case ZN_FILETYPE_DICTIONARY: return "a dictionary";
        default: return {};
    }
}

std::string openFailure(const std::string& path, const std::string& dictionary, std::int16_t code, bool update) {
    std::string why;
    // The path checks come before the code because they give a plainer cause, and the later steps
    // can then take both files to be present and readable.
    if (!inputUsable(path, update, why)) return path + ": " + why;
    if (!dictionary.empty() && !inputUsable(dictionary, false, why)) return dictionary + ": " + why;
    std::string kind = kindOfFile(path);
    // The busy code is proof of a lock by itself. An I/O error is ambiguous, so a single open with
    // the same access decides whether it is reported as one.
    if (code == ZN_E_BUSY || (code == ZN_E_IO && heldByAnother(path, update)))
        return path + ": " + lockedByAnother(update ? kUpdateAttempts : kReadAttempts);
    // An empty kind passes on, so that an unrecognised file gets the engine's own message at the
    // end.
    if (!kind.empty() && kind != "a data file")
        return path + ": is " + kind + ", not a data file: try 'vedaz info " + path + "'";
    if (!dictionary.empty() && kindOfFile(dictionary) != "a dictionary")
        return dictionary + ": is not a dictionary file: try 'vedaz info " + dictionary + "'";
    if (!dictionary.empty() && (code == ZN_E_BAD_DATAFILE || code == ZN_E_BAD_HEADER || code == ZN_E_DIFFERENT_STRUCTURE)) {
        // The data file alone opens: the dictionary does not fit it.
        if (opensAlone(path))
            return dictionary + ": " + engineMessage(code) +
                   ": the dictionary's key layout or page size differs from the data file's (see 'vedaz info')";
    }
    // The data file was found above, so a missing file is put down to the dictionary when one was
    // given.
    if (code == ZN_E_FILE_NOT_FOUND && !dictionary.empty()) return dictionary + ": " + engineMessage(code);
    return path + ": " + engineMessage(code);
}

}  // namespace vedaz
