/*
 * Translates between the data file's header bytes and the fields of FileControl, without doing any
 * checks on the values. Decoding and encoding mirror each other field by field, so a change to one
 * needs the same change in the other. The counts can also be stored alone, through the page store,
 * without rewriting the rest of the image.
 */
#include "storage/header.h"

#include "engine/le.h"
#include "storage/page_store.h"
#include "vadevudez.h"

namespace vv {

void decodeHeaderImage(const std::uint8_t b[30], FileControl* fc) {
    fc->formatVersion = get16(b + kHdrFormatVersion);
    // Carried along unnamed, like the field at offset 8, so that decoding and encoding again
    // preserves these bytes.
    fc->reserved2 = get16(b + 2);
    fc->userVersionId = getU32(b + kHdrUserVersion);
    fc->reserved8 = get16(b + 8);
    fc->pageSize = get16(b + kHdrPageSize);
    fc->keyOffset = get16(b + kHdrKeyOffset);
    fc->keyType = get16(b + kHdrKeyType);
    fc->pageCount = get16(b + kHdrPageCount);
    fc->rootPage = get16(b + kHdrRootPage);
    fc->freePageHead = get16(b + kHdrFreePageHead);
    fc->recordCount = get32(b + kHdrRecordCount);
    fc->updateVersion = getU32(b + kHdrUpdateVersion);
}

void encodeHeaderImage(const FileControl* fc, std::uint8_t b[30]) {
    put16(b + kHdrFormatVersion, fc->formatVersion);
    put16(b + 2, fc->reserved2);
    putU32(b + kHdrUserVersion, fc->userVersionId);
    put16(b + 8, fc->reserved8);
    put16(b + kHdrPageSize, fc->pageSize);
    put16(b + kHdrKeyOffset, fc->keyOffset);
    put16(b + kHdrKeyType, fc->keyType);
    put16(b + kHdrPageCount, fc->pageCount);
    put16(b + kHdrRootPage, fc->rootPage);
    put16(b + kHdrFreePageHead, fc->freePageHead);
    put32(b + kHdrRecordCount, fc->recordCount);
    putU32(b + kHdrUpdateVersion, fc->updateVersion);
}

std::int16_t writeHeaderCounts(FileControl* fc) {
    std::uint8_t b[kHdrCountsSize];
    // Offsets here count from kHdrCounts: recordCount at 6 lands at 16 + 6 = 22, which is
    // kHdrRecordCount, and its 4 bytes end the 10-byte block.
    put16(b + 0, fc->pageCount);
    put16(b + 2, fc->rootPage);
    put16(b + 4, fc->freePageHead);
    put32(b + 6, fc->recordCount);
    return storeHeaderBytes(fc, kHdrCounts, b, kHdrCountsSize);
}

}  // namespace vv
