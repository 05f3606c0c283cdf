// Injected failures, for the reliability tests.
//
// Each backend entry point that opens, reads, writes, seeks, syncs or
// truncates a file asks faultHit() first and, when told to, fails the way the platform call
// would; so do zn_alloc_mem and zn_realloc_mem.  A positional transfer
// (readAt, writeAt) is a seek followed by a read or write, as it is on
// Windows, and asks for both.
//
// The shipped library links fault/off.cpp, whose faultHit() always says no
// and which has nothing to arm.  Only the static test library links
// fault/seam.cpp, the working seam below, so no build that reaches users
// can be made to fail on purpose.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vv::plat {

enum class FaultPoint : int { Open, Read, Write, Seek, Alloc, Sync, Truncate };
inline constexpr int kFaultPointCount = 7;

// True when this call of kind p must fail.  Counts the call.
bool faultHit(FaultPoint p);

// Every backend call that changes a file or a directory entry tells
// ioObserve what it did, after it succeeded, so that a test can replay the
// disk's history and rebuild the files as a power cut could leave them.
// The shipped library's ioObserve does nothing.
//   Open      f, path: an existing file opened for update, or one kept open
//             found to be still the file at path (sameFileAt)
//   Create    f, path: a file created (empty) at path
//   Write     f, offset, data, n (offset: where the bytes went)
//   Truncate  f, offset: the new size
//   Sync      f: syncFile
//   Delete    path
//   SyncDir   path: syncDirectoryOf
//   Close     f
enum class IoEvent : int { Open, Create, Write, Truncate, Sync, Delete, SyncDir, Close };
void ioObserve(IoEvent e, FileHandle f, const wchar_t* path, std::int64_t offset, const void* data,
               std::int64_t n);

// Every opening of a data file calls beforeLock just before it takes the
// sharing lock (on Windows, where the open takes it, just before the open):
// the moment another process may still commit, so that a test can make one
// commit there.  The shipped library's does nothing.
void beforeLock();

}  // namespace vv::plat

// The test side, defined only in the test library.
namespace vv::fault {

// From now on, the n-th call (1-based) of kind p fails; with `persistent`
// every call of that kind from the n-th on fails too.  Resets all counts.
// One plan at a time: arming replaces the previous plan.
void arm(plat::FaultPoint p, std::int64_t n, bool persistent);
// No more failures; the counts go on.
void disarm();
// Calls of kind p since the last arm() or resetCounts().
std::int64_t calls(plat::FaultPoint p);
// Failures injected since the last arm().
std::int64_t injected();
void resetCounts();

// Receives every ioObserve report while set (null: none).  Called on the
// thread that made the call, inside the backend call.
using IoObserver = void (*)(void* context, plat::IoEvent e, plat::FileHandle f, const wchar_t* path,
                            std::int64_t offset, const void* data, std::int64_t n);
void setIoObserver(IoObserver observer, void* context);

// Called by beforeLock while set (null: none), on the thread of the opening.
using LockHook = void (*)(void* context);
void setLockHook(LockHook hook, void* context);

// The plan for one scope.
class Scope {
public:
    Scope(plat::FaultPoint p, std::int64_t n, bool persistent) { arm(p, n, persistent); }
    ~Scope() { disarm(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace vv::fault
