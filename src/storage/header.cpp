#include "storage/header.h"

#include <algorithm>

#include "dictionary/dictionary.h"
#include "engine/errors.h"
#include "engine/le.h"
#include "engine/state.h"
#include "vadevudez.h"

namespace vv {

void decodeHeaderImage(const std::uint8_t b[30], HeaderImage* h) {
    h->formatVersion = get16(b + 0);
    h->reserved2 = get16(b + 2);
    h->userVersionId = getU32(b + kHdrUserVersion);
    h->reserved8 = get16(b + 8);
    h->pageSize = get16(b + kHdrPageSize);
    h->keyOffset = get16(b + kHdrKeyOffset);
    h->keyType = get16(b + kHdrKeyType);
    h->pageCount = get16(b + 16);
    h->rootPage = get16(b + 18);
    h->freePageHead = get16(b + 20);
    h->recordCount = get32(b + 22);
    h->updateVersion = getU32(b + kHdrUpdateVersion);
}

void encodeHeaderImage(const HeaderImage& h, std::uint8_t b[30]) {
    put16(b + 0, h.formatVersion);
    put16(b + 2, h.reserved2);
    putU32(b + kHdrUserVersion, h.userVersionId);
    put16(b + 8, h.reserved8);
    put16(b + kHdrPageSize, h.pageSize);
    put16(b + kHdrKeyOffset, h.keyOffset);
    put16(b + kHdrKeyType, h.keyType);
    put16(b + 16, h.pageCount);
    put16(b + 18, h.rootPage);
    put16(b + 20, h.freePageHead);
    put32(b + 22, h.recordCount);
    putU32(b + kHdrUpdateVersion, h.updateVersion);
}

HeaderImage headerImageOf(const FileControl* fc) {
    return HeaderImage{fc->formatVersion, fc->reserved2, fc->userVersionId, fc->reserved8,
                       fc->pageSize, fc->keyOffset, fc->keyType, fc->pageCount,
                       fc->rootPage, fc->freePageHead, fc->recordCount, fc->updateVersion};
}

void applyHeaderImage(FileControl* fc, const HeaderImage& h) {
    fc->formatVersion = h.formatVersion;
    fc->reserved2 = h.reserved2;
    fc->userVersionId = h.userVersionId;
    fc->reserved8 = h.reserved8;
    fc->pageSize = h.pageSize;
    fc->keyOffset = h.keyOffset;
    fc->keyType = h.keyType;
    fc->pageCount = h.pageCount;
    fc->rootPage = h.rootPage;
    fc->freePageHead = h.freePageHead;
    fc->recordCount = h.recordCount;
    fc->updateVersion = h.updateVersion;
}

std::int16_t writeHeaderCounts(FileControl* fc) {
    std::uint8_t b[kHdrCountsSize];
    put16(b + 0, fc->pageCount);
    put16(b + 2, fc->rootPage);
    put16(b + 4, fc->freePageHead);
    put32(b + 6, fc->recordCount);
    return plat::writeAt(fc->osHandle, kHdrCounts, b, kHdrCountsSize) == kHdrCountsSize ? 0 : ZN_E_IO;
}

namespace {

// The dictionary of a file without the -27 report of lookupDictionary: a
// file whose dictionary is gone simply has no table to write.
Dictionary* dictionaryOf(const FileControl* fc) {
    EngineState& e = engine();
    EngineLockGuard g;
    if (fc->dictHandle < 0 || fc->dictHandle >= e.dictCount) return nullptr;
    return e.dictTable[fc->dictHandle];
}

}  // namespace

std::int16_t storeUserTypes(FileControl* fc) {
    if (fc->inMemory) {
        fc->userTypesDirty = 0;
        return 0;
    }
    Dictionary* d = dictionaryOf(fc);
    if (!d) return ZN_E_IO;
    int n = std::min<int>(std::max<int>(d->userTypeCount, 0), maxUserTypePairs(fc->pageSize));
    std::uint8_t count[2];
    put16(count, static_cast<std::int16_t>(n));
    bool ok = plat::writeAt(fc->osHandle, kHdrUserTypeCount, count, 2) == 2;
    // The pairs go out in small runs so that no page-sized buffer is needed.
    constexpr int kRun = 64;
    for (int i = 0; ok && i < n; i += kRun) {
        std::uint8_t run[kRun * 4];
        int m = std::min(kRun, n - i);
        for (int j = 0; j < m; ++j) {
            put16(run + 4 * j, d->userTypes[i + j].id);
            put16(run + 4 * j + 2, d->userTypes[i + j].size);
        }
        ok = plat::writeAt(fc->osHandle, kHdrUserTypes + 4 * i, run, 4 * m) == 4 * m;
    }
    if (!ok) {
        fc->lastError = ZN_E_IO;
        return reportError(ZN_E_IO, fc->fileName);
    }
    fc->userTypesDirty = 0;
    return 0;
}

}  // namespace vv
