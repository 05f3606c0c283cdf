// The one seam between the engine and the operating system.
//
// Every OS service the engine needs is reached through the functions below;
// no file outside src/platform/ includes an OS header.  Each backend (POSIX,
// Win32) implements all of them.  Nothing here knows engine types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vv::plat {

// ---------------------------------------------------------------- files

// An open OS file.  Opaque: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

// The engine's files are plain disk files.  What the platform has besides
// (FIFOs, devices, sockets, directories, pipes) is never opened, replaced
// or deleted by the calls below, and never blocks them; a symbolic link is
// followed to its target and itself left in place.

// Opens an existing file, trying up to `attempts` times `retryDelayMs()`
// apart while another opener holds a conflicting share.  update = true opens
// read-write and exclusive; false opens read-only, shared with other readers.
// Sharing holds between processes and between two opens in one process.
// A file that does not exist, or is no plain file, fails at once without
// retrying.  While retrying the platform's wait cursor is shown.  When
// `size` is given it receives the file's size as opened, once the share is
// held (so that no commit of another opener can still grow it), saving the
// query a fileSize call would make.  `plainBefore`: the caller opened a plain file
// at this path before (a per-call opening, every call), so the query by name
// that refuses anything else before opening it is skipped; what is opened
// is still checked, and refused when it is no plain file.  `noAccessTime`:
// the reads through the handle leave the file's access time alone (a file
// held open across many calls, whose every read would otherwise ask the
// kernel to update it), where the platform has that and allows it for the
// file; where it refuses, the file opens as without it.
FileHandle openExisting(const wchar_t* path, bool update, int attempts, std::int64_t* size = nullptr,
                        bool plainBefore = false, bool noAccessTime = false);

// Makes an empty file at the path, read-write and exclusive: a plain file
// there is emptied (unless another opener holds it), nothing there is
// created, and anything else fails.
FileHandle createFile(const wchar_t* path);

// One attempt of openExisting(path, true, ...), without waiting: the file
// for update and exclusive, or kInvalidFile at once when anyone holds it.
FileHandle tryOpenForUpdate(const wchar_t* path);

// What tells one file from another: the device and inode number on POSIX,
// the volume serial number and file index on Windows.  Only while the file
// is open is its number sure to be its own (a file removed and closed may
// give its number to the next one made).
struct FileId {
    std::uint64_t volume;
    std::uint64_t file;
    bool operator==(const FileId&) const = default;
};

// Opens a file read-write, creating it empty when there is none; *created
// says which.  No sharing lock is taken: a data file's journal is guarded by
// the data file's own lock.  `size` (may be null) receives the size of the
// file opened; `plainBefore` as for openExisting; `id` (may be null) its
// FileId.
FileHandle openOrCreate(const wchar_t* path, bool* created, std::int64_t* size = nullptr, bool plainBefore = false,
                        FileId* id = nullptr);
// Whether `f`, kept open since openOrCreate gave it with `id`, is still the
// plain file at `path`: 1 yes, with its size now in *size; 0 when the path
// names no file, another one or something else; -1 when it cannot be told.
// One query by name.  A yes counts as an opening of f at the path for the
// test seam (IoEvent::Open).
int sameFileAt(FileHandle f, const FileId& id, const wchar_t* path, std::int64_t* size);
// Whether a file this process keeps open leaves other processes free to
// delete it, rename it and make another file at its name, as if it were
// closed.  True on POSIX.  False on Windows: there an open handle, even one
// that allows deletion, keeps the name taken (delete pending) until it is
// closed, so that another process could make no new file at the name.
bool openFileLeavesNameFree();
// Opens an existing file for reading at once, without a sharing lock and
// without retrying (a journal is looked at this way); `plainBefore` as for
// openExisting.
FileHandle openUnlocked(const wchar_t* path, bool plainBefore = false);
// The size in bytes of the plain file at `path`: -1 when there is none (or
// a directory is there), -2 when something else is there or it cannot be
// asked.  One query by name, nothing opened.
std::int64_t fileSizeOf(const wchar_t* path);

bool fileExists(const wchar_t* path);
// Deletes the plain file at the path; false for anything else.
bool deleteFile(const wchar_t* path);
void closeFile(FileHandle f);

// Positional whole-count transfers: the count on success, -1 when the
// platform failed or moved fewer bytes.
std::int32_t readAt(FileHandle f, std::int64_t offset, void* buf, std::int32_t n);
// readAt of n1 + n2 bytes, the first n1 into `first` and the rest into
// `second`, in one transfer where the platform has one.
std::int32_t readAtSplit(FileHandle f, std::int64_t offset, void* first, std::int32_t n1, void* second,
                         std::int32_t n2);
std::int32_t writeAt(FileHandle f, std::int64_t offset, const void* buf, std::int32_t n);
// Reads `count` pieces of `pieceBytes` bytes each, laid end to end from
// `offset` (a run of adjacent pages into buffers held apart), in one
// transfer where the platform has one: preadv on POSIX, a read per piece
// on Windows.  The bytes read before the end of the file (fewer than asked
// when it ends inside the run: the pieces past the end are left as they
// were, the one it ends in part read), or -1 when the platform failed.  One
// read for the fault seam.
std::int32_t readAtScatter(FileHandle f, std::int64_t offset, void* const* pieces, std::int32_t count,
                           std::int32_t pieceBytes);
// writeAt of `count` pieces of `pieceBytes` bytes each, laid end to end
// from `offset` (a run of adjacent pages held apart in memory), in one
// transfer where the platform has one: pwritev on POSIX, a write per piece
// on Windows.  The total on success, -1 as for writeAt (some of the pieces
// may have reached the file).  Each piece is reported as a write of its own.
std::int32_t writeAtGather(FileHandle f, std::int64_t offset, const void* const* pieces, std::int32_t count,
                           std::int32_t pieceBytes);

// Sequential transfers from the current position (dictionary and stream
// files).  Same results as above.
std::int32_t readSeq(FileHandle f, void* buf, std::int32_t n);
std::int32_t writeSeq(FileHandle f, const void* buf, std::int32_t n);
// Moves the current position; false when it cannot land on `offset`.
bool seek(FileHandle f, std::int64_t offset);
// File size in bytes, -1 on failure.
std::int64_t fileSize(FileHandle f);

// Durability.  What a write has handed to the OS survives the process
// being killed; only what a sync covered survives a power cut or an OS
// crash.
// Forces the file's written bytes (and its size, when it changed) to stable
// storage: fdatasync on POSIX, FlushFileBuffers on Windows.
bool syncFile(FileHandle f);
// Cuts or extends the file to `size` bytes.
bool truncateFile(FileHandle f, std::int64_t size);
// Forces the directory holding `path` to stable storage, so that a file
// just created or deleted there stays created or deleted after a power cut.
// Windows has no such call and needs none: true.
bool syncDirectoryOf(const wchar_t* path);

// Delay between open attempts: 500 ms, lowered by tests.
std::uint32_t retryDelayMs();
void setRetryDelayMs(std::uint32_t ms);

// Converts a wide path to the file system's narrow encoding.  Returns false
// when it does not fit.  On POSIX a narrow path that ansiToWide widened
// comes back byte for byte, whether or not it was valid UTF-8.
bool narrowPath(const wchar_t* path, char* out, std::size_t cap);

// ---------------------------------------------------------------- lock and threads

// One process-wide re-entrant lock for the engine.
void lockCreate();
void lockDestroy();
void lockEnter();
void lockLeave();

// A reference to a thread that can later be asked whether it has ended.
using ThreadRef = void*;
ThreadRef currentThread();          // a new reference; release it
bool threadHasEnded(ThreadRef t);
void releaseThread(ThreadRef t);

// ---------------------------------------------------------------- notices

// A blocking notice with caption "Vedaz".  On POSIX it goes to standard
// error and returns at once.  Tests divert notices with setNoticeSink.
void showNotice(const wchar_t* text);
void showNoticeA(const char* text);
using NoticeSink = void (*)(void* context, const wchar_t* caption, const wchar_t* text);
void setNoticeSink(NoticeSink sink, void* context);   // null restores the default

// ---------------------------------------------------------------- clock, config

std::uint32_t tickCount();          // milliseconds, wraps
void sleepMs(std::uint32_t ms);
using TickSource = std::uint32_t (*)();
void setTickSource(TickSource src); // null restores the real clock

// The library's own directory with a trailing separator, false if unknown.
bool libraryDir(char* out, std::size_t cap);
// The separator between a directory and a file name.
char dirSeparator();
bool isDirSeparator(wchar_t c);
// Reads `key` of `[section]` from an INI file into out (empty when missing).
void readIniString(const char* path, const char* section, const char* key,
                   char* out, std::size_t cap);

// ---------------------------------------------------------------- console

// Whether the process's standard output or standard error is a terminal
// (programs show progress there only then).
bool standardOutputIsTerminal();
bool standardErrorIsTerminal();

// ---------------------------------------------------------------- text

// Narrow text in the system's default encoding (UTF-8 on POSIX, the ANSI
// code page on Windows) to wide text and back.  On POSIX a byte that is not
// part of valid UTF-8 is carried through wide text as U+DC00 + byte and
// comes back as that byte, so that every file name survives the trip.  Both write at most `cap`
// units including the terminator, always terminate when cap > 0, and return
// the units written without the terminator.
std::size_t ansiToWide(const char* src, wchar_t* out, std::size_t cap);
std::size_t wideToAnsi(const wchar_t* src, char* out, std::size_t cap);

// ---------------------------------------------------------------- list controls

// Sends one list/combo control message (reset or add a row).  On POSIX the
// window is a ZnListSink of the public header.
void listControlMessage(void* window, unsigned msg, const char* text);

// ---------------------------------------------------------------- debug monitor

// The monitor window.  The engine hands a function that formats its six
// lines; the platform calls it whenever it paints.  `onClosed` runs when the
// window goes without the engine asking (closed by the user, destroyed from
// outside, its display lost); the platform has then freed it already.
struct MonitorSource {
    void (*formatLines)(char lines[6][64]);
    void (*onClosed)();
};
// Opens the window; null when the platform has no window to offer.
void* monitorCreate(const MonitorSource* src);
void monitorRepaint(void* window);
void monitorDestroy(void* window);
// While on, monitorCreate hands out a window that shows nothing on any
// screen, so that the engine's counters behave the same with or without a
// display (unit tests turn it on).
void setMonitorHeadless(bool on);

// ================================================================ for vedaz
// What the command-line tool needs beyond the engine's files: the kind of a
// path before it is opened (so that no open blocks on a FIFO or replaces a
// special file), the reason the system gives, what a rewrite of a file must
// keep, and stop requests.  The engine calls none of these.
namespace tool {

enum class PathKind { Missing, Regular, Directory, Special };

// What the path names, following symbolic links.
PathKind pathKind(const wchar_t* path);

// Whether this process may read (write = false) or read and write the
// existing file.  False with the system's reason in `reason`.
bool mayAccess(const wchar_t* path, bool write, char* reason, std::size_t cap);

// The file a path finally names, symbolic links followed, as an absolute
// path.  False when it cannot be told.
bool resolvedPath(const wchar_t* path, wchar_t* out, std::size_t cap);

// What a rewrite of a file keeps: its permission bits, owner, group, and
// how many names it has.
struct Ownership {
    std::uint32_t mode = 0;
    std::int64_t owner = -1, group = -1;
    std::int64_t links = 1;
};
bool ownership(const wchar_t* path, Ownership* out);
// Gives the file this mode, owner and group; false when any is refused.
bool applyOwnership(const wchar_t* path, const Ownership& o);

// Puts `from` in the place of `to` in one step (the old `to` is gone).
// False with the system's reason.
bool replaceFile(const wchar_t* from, const wchar_t* to, char* reason, std::size_t cap);

// Cuts an open file to `size` bytes and writes everything to the disk.
bool truncateAndSync(FileHandle f, std::int64_t size);

// From here on an interrupt or termination request (SIGINT, SIGTERM; on
// Windows Ctrl+C, Ctrl+Break, closing the console) is only noted, so that
// the running command can end at a point of its choosing.
void catchStopRequests();
// 0 while none came; else the signal's number (SIGINT 2, SIGTERM 15).
int stopRequest();

// Standard input and output carry bytes unchanged (no text conversion).
void binaryStandardStreams();

}  // namespace tool

}  // namespace vv::plat
