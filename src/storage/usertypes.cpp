// The user type table of the header page (the item sizes of the binary
// user types registered in the dictionary) and the update version number.
#include <algorithm>

#include "dictionary/dictionary.h"
#include "engine/errors.h"
#include "engine/le.h"
#include "engine/state.h"
#include "storage/access.h"
#include "storage/header.h"
#include "storage/page_store.h"
#include "storage/pager.h"
#include "vadevudez.h"

namespace vv {
namespace {

// Pairs move in runs of this many so that no page-sized buffer is needed.
constexpr int kRun = 64;

// The dictionary of a file without the -27 report of lookupDictionary: a
// file whose dictionary is gone simply has no types to write.
Dictionary* dictionaryOf(const FileControl* fc) {
    EngineState& e = engine();
    EngineLockGuard g;
    if (fc->dictHandle < 0 || fc->dictHandle >= e.dictCount) return nullptr;
    return e.dictTable[fc->dictHandle];
}

}  // namespace

std::int16_t storeUserTypes(FileControl* fc) {
    if (fc->memory.active) {
        fc->userTypesDirty = 0;
        return 0;
    }
    const Dictionary* d = dictionaryOf(fc);
    int n = d ? std::min<int>(std::max<int>(d->userTypeCount, 0), maxUserTypePairs(fc->pageSize)) : 0;
    std::uint8_t count[2];
    put16(count, static_cast<std::int16_t>(n));
    std::int16_t rc = storeHeaderBytes(fc, kHdrUserTypeCount, count, 2);
    for (int i = 0; rc == 0 && i < n; i += kRun) {
        std::uint8_t run[kRun * 4];
        int m = std::min(kRun, n - i);
        for (int j = 0; j < m; ++j) {
            put16(run + 4 * j, d->userTypes[i + j].id);
            put16(run + 4 * j + 2, d->userTypes[i + j].size);
        }
        rc = storeHeaderBytes(fc, kHdrUserTypes + 4 * i, run, 4 * m);
    }
    if (rc) {
        fc->lastError = ZN_E_IO;
        return ZN_E_IO;
    }
    fc->userTypesDirty = 0;
    return 0;
}

int readUserTypeTable(FileControl* fc, std::int16_t* ids, std::int16_t* sizes, int room) {
    if (fc->memory.active) return 0;
    int acquired = acquireFile(fc, kModeRead);
    if (acquired < 0) return 0;
    std::uint8_t count[2];
    int read = 0;
    bool ok = readStoredBytes(fc, 0, kHdrUserTypeCount, count, 2);
    int n = ok ? get16(count) : 0;
    // A count the header page cannot hold is no table at all.
    ok = ok && n >= 0 && n <= maxUserTypePairs(fc->pageSize);
    int want = ok ? std::min(n, std::max(room, 0)) : 0;
    for (int i = 0; ok && i < want; i += kRun) {
        std::uint8_t run[kRun * 4];
        int m = std::min(kRun, want - i);
        ok = readStoredBytes(fc, 0, kHdrUserTypes + 4 * i, run, 4 * m);
        for (int j = 0; ok && j < m; ++j) {
            ids[i + j] = get16(run + 4 * j);
            sizes[i + j] = get16(run + 4 * j + 2);
        }
    }
    if (ok) read = want;
    else reportError(ZN_E_IO, fc->fileName);
    if (acquired == 0) releaseFile(fc, false);
    return read;
}

std::int16_t writeUserTypeTable(FileControl* fc) {
    if (fc->memory.active) {
        fc->userTypesDirty = 0;
        return 0;
    }
    if (!dictionaryOf(fc)) return ZN_E_IO;
    int acquired = acquireFile(fc, kModeUpdate);
    if (acquired < 0) return static_cast<std::int16_t>(acquired);
    std::int16_t r = storeUserTypes(fc);
    // Opened for this call, the table is this call's own commit; held open
    // for update, it goes with the rest of the batch.
    if (r == 0 && acquired == 0) r = commitFile(fc);
    if (acquired == 0) releaseFile(fc, false);
    return r ? reportError(ZN_E_IO, fc->fileName) : 0;
}

}  // namespace vv

using namespace vv;

extern "C" {

int16_t znupdateuserrecsizes(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? writeUserTypeTable(fc) : static_cast<int16_t>(ZN_E_BAD_FILE_HANDLE);
}

zn_long zngetupdatevernmb(int16_t fileHandle) {
    FileControl* fc = lookupFile(fileHandle);
    return fc ? static_cast<zn_long>(fc->updateVersion) : ZN_E_BAD_FILE_HANDLE;
}

int16_t znsetupdatevernmb(int16_t fileHandle, zn_ulong version) {
    FileControl* fc = lookupFile(fileHandle);
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    auto v = static_cast<std::uint32_t>(version);
    if (fc->memory.active) {
        fc->updateVersion = v;
        return 0;
    }
    // A file held open for reading, or one that cannot be opened, keeps its
    // number, and the caller hears why.
    int acquired = acquireFile(fc, kModeUpdate);
    if (acquired < 0) return static_cast<int16_t>(acquired);
    std::uint8_t b[4];
    putU32(b, v);
    std::int16_t r = storeHeaderBytes(fc, kHdrUpdateVersion, b, 4);
    if (r == 0 && acquired == 0) r = commitFile(fc);
    if (r == 0) {
        fc->updateVersion = v;
    } else {
        fc->lastError = ZN_E_IO;
        r = ZN_E_IO;
    }
    if (acquired == 0) releaseFile(fc, false);
    return r;
}

}  // extern "C"
