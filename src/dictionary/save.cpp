// Saving a dictionary as a version 12 dictionary file, and its update
// version number.
#include <cstring>

#include "dictionary/dictionary.h"
#include "dictionary/file_format.h"
#include "dictionary/paths.h"
#include "engine/errors.h"
#include "engine/le.h"
#include "engine/state.h"
#include "platform/platform.h"
#include "vadevudez.h"

using namespace vv;
using namespace vv::ddzfile;

namespace {

std::int32_t entriesOf(std::int16_t count) { return count > 0 ? count : 0; }

// Writes a count and, when it is positive, its entries.
template <typename Entry>
std::uint8_t* putTable(std::uint8_t* p, std::int16_t count, const Entry* table, int entrySize,
                       void (*encode)(const Entry&, std::uint8_t*)) {
    put16(p, count);
    p += kCountSize;
    for (std::int32_t i = 0; i < entriesOf(count); ++i, p += entrySize) encode(table[i], p);
    return p;
}

std::int16_t ioFailed() {
    reportWarning(kWarnIoError, "IO-error !?!");
    return -1;
}

}  // namespace

extern "C" {

int16_t ddz_savedatabasew(int16_t dictHandle, const wchar_t* path) {
    const Dictionary* d = lookupDictionary(dictHandle);
    if (!d) return -1;
    if (d->mode == ZN_DDZ_MODE_BINARY) {
        reportWarning(kWarnBinaryMode, "Cannot save DDZ in binary mode!!");
        return -1;
    }

    // The whole file is composed first, so that running out of memory
    // leaves any old file at the path alone.
    std::size_t size = kHeaderSize + 3 * kCountSize +
                       static_cast<std::size_t>(entriesOf(d->attributeCount)) * kAttrSize +
                       static_cast<std::size_t>(entriesOf(d->classCount)) * kClassSize +
                       static_cast<std::size_t>(entriesOf(d->charsetCount)) * kCharsetSize;
    auto* bytes = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(size), 0));
    if (!bytes) {
        reportError(ZN_E_NO_MEMORY, path);
        return -1;
    }
    encodeHeader(*d, bytes);
    std::uint8_t* p = bytes + kHeaderSize;
    p = putTable(p, d->attributeCount, d->attributes, kAttrSize, encodeAttr);
    p = putTable(p, d->classCount, d->classes, kClassSize, encodeClass);
    putTable(p, d->charsetCount, d->charsets, kCharsetSize, encodeCharset);

    plat::FileHandle f = plat::createFile(path);
    if (f == plat::kInvalidFile) {
        zn_free_mem(bytes);
        return ioFailed();
    }
    bool written = plat::writeSeq(f, bytes, static_cast<std::int32_t>(size)) == static_cast<std::int32_t>(size);
    zn_free_mem(bytes);
    plat::closeFile(f);
    if (!written) {
        // A cut dictionary file would load as a smaller dictionary without
        // complaint; better none at all.
        plat::deleteFile(path);
        return ioFailed();
    }
    return 0;
}

int16_t ddz_savedatabase(int16_t dictHandle, const char* path) {
    // A path that does not fit is passed on as none: every check runs as
    // for any other path, and creating the file fails.
    wchar_t wide[kWideBuf];
    return ddz_savedatabasew(dictHandle, widenPath(path, wide) ? wide : nullptr);
}

zn_long ddz_getupdatevernmb(int16_t dictHandle) {
    const Dictionary* d = lookupDictionary(dictHandle);
    return d ? d->updateVersion : -1;
}

}  // extern "C"
