#include "storage/header.h"

#include "engine/le.h"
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

}  // namespace vv
