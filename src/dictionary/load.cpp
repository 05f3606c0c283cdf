// Loading a dictionary file (versions 11 and 12) into a new dictionary.
//
// A dictionary file is outside input.  The loader reads at most what the
// file holds and what three tables of 32767 entries can use, and sizes every
// table by the whole entries actually present: a count that runs past the
// end of the file loads the whole entries that are there and leaves the
// tables after it empty, and a missing count is 0.
// Like the engine always did, a file cut short is not an error in itself;
// the prefix that is there is loaded.  Whatever fails, no half-made
// dictionary stays in the table.
#include <algorithm>
#include <cstring>

#include "dictionary/dictionary.h"
#include "dictionary/file_format.h"
#include "dictionary/password.h"
#include "dictionary/paths.h"
#include "dictionary/table.h"
#include "engine/errors.h"
#include "engine/le.h"
#include "engine/state.h"
#include "platform/platform.h"
#include "vadevudez.h"

using namespace vv;
using namespace vv::ddzfile;

namespace {

// Reads the body bytes behind the header.
struct Body {
    const std::uint8_t* p;
    std::int64_t left;

    // The next table's entry count (0 when it is missing or not positive).
    std::int32_t takeCount() {
        if (left < kCountSize) {
            left = 0;
            return 0;
        }
        std::int32_t n = get16(p);
        p += kCountSize;
        left -= kCountSize;
        return n > 0 ? n : 0;
    }
};

// Allocates a table for the whole entries present of the n announced and
// decodes them.  A table that runs past the end of the file takes all the
// rest, as reading it would, so that what follows is missing rather than
// misread.  False when memory runs out.
template <typename Entry>
bool takeTable(Body& body, int entrySize, void (*decode)(const std::uint8_t*, Entry&), Entry*& table,
               std::int16_t& count) {
    std::int64_t announced = static_cast<std::int64_t>(body.takeCount()) * entrySize;
    auto n = static_cast<std::int32_t>(std::min(announced, body.left) / entrySize);
    if (n > 0) {
        auto bytes = static_cast<zn_ulong>(sizeof(Entry) * static_cast<std::size_t>(n));
        table = static_cast<Entry*>(zn_alloc_mem(bytes, 0));
        if (!table) return false;
        for (std::int32_t i = 0; i < n; ++i) decode(body.p + static_cast<std::ptrdiff_t>(i) * entrySize, table[i]);
        count = static_cast<std::int16_t>(n);
    }
    std::int64_t used = std::min(announced, body.left);
    body.p += used;
    body.left -= used;
    return true;
}

bool takeTables(Body body, Dictionary& d) {
    return takeTable(body, kAttrSize, decodeAttr, d.attributes, d.attributeCount) &&
           takeTable(body, kClassSize, decodeClass, d.classes, d.classCount) &&
           takeTable(body, kCharsetSize, decodeCharset, d.charsets, d.charsetCount);
}

// Members of a structured binary attribute are the entries after it whose
// id is a plain data type.
bool isMember(const AttrEntry& e) { return e.id < 999; }

// Registers the item sizes of the binary attributes.  Returns 0, or -1 when
// a fixed size conflicts with one already registered (or cannot be).
std::int16_t registerBinaryTypes(std::int16_t h, Dictionary& d, std::int32_t version) {
    std::int32_t n = d.attributeCount;
    for (std::int32_t i = 0; i < n;) {
        AttrEntry& e = d.attributes[i];
        if (ddz_getdatatype(e.id) < 1000) {
            ++i;
            continue;
        }
        // Version 11 knew only structures; its length and decimals bytes
        // meant something else.
        if (version == kVersion11) e.length = e.decimals = 0;
        if (e.decimals == 1) {
            if (ddz_registerdatatype(h, e.id, e.length) < 0) return -1;
            ++i;
            continue;
        }
        e.length = e.decimals = 0;
        std::int32_t size = 0;
        std::int32_t j = i + 1;
        for (; j < n && isMember(d.attributes[j]); ++j) {
            const AttrEntry& m = d.attributes[j];
            size += m.id == ZN_DT_BINFIELD ? m.length : ddz_datatypesize(h, m.id);
        }
        // No item can be longer than a record; a sum past 16 bits comes only
        // from a damaged table and is kept representable.
        size = std::clamp<std::int32_t>(size, 0, INT16_MAX);
        // A conflicting size is reported and the first one stays.
        if (ddz_registerdatatype(h, e.id, static_cast<std::int16_t>(size)) == ZN_E_NO_MEMORY) return -1;
        i = j;
    }
    return 0;
}

// Ends a failed load: the file closed, the entry and its tables gone.
std::int16_t abandon(plat::FileHandle f, std::int16_t h, std::int16_t result) {
    plat::closeFile(f);
    releaseDictEntry(h);
    return result;
}

}  // namespace

extern "C" {

int16_t ddz_opendatabasew(const wchar_t* path, int16_t mode, const char* password) {
    if (!plat::fileExists(path)) return reportError(ZN_E_FILE_NOT_FOUND, path);
    plat::FileHandle f = plat::openExisting(path, false, 5);
    if (f == plat::kInvalidFile) return -1;

    std::int64_t size = plat::fileSize(f);
    std::uint8_t header[kHeaderSize] = {};
    auto headerBytes = static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, kHeaderSize));
    if (size < 0 || plat::readSeq(f, header, headerBytes) != headerBytes) {
        plat::closeFile(f);
        return -1;
    }
    std::int32_t version = get32(header);
    if (version != kVersion11 && version != kVersion12) {
        plat::closeFile(f);
        reportWarning(kWarnDictVersion, "Dictionary version not compatible!");
        return -1;
    }

    Dictionary* d = nullptr;
    std::int16_t h = allocDictEntry(&d);
    if (h < 0) {
        plat::closeFile(f);
        return ZN_E_BAD_DICT_HANDLE;
    }
    if (path) {
        std::size_t i = 0;
        for (; i < sizeof d->sourcePath / sizeof d->sourcePath[0] - 1 && path[i]; ++i) d->sourcePath[i] = path[i];
        d->sourcePath[i] = 0;
    }
    if (version == kVersion11) {
        decodeCommonHeader(header, *d);
        d->keyOrder = d->keyType == ZN_KEYTYPE_NUMERIC ? ZN_KEYORDER_OBJ : ZN_KEYORDER_CLASS_OBJ;
    } else {
        decodeVersion12Header(header, *d);
    }

    // A wrong password is answered like a lack of memory, without a notice,
    // so that the answer tells nothing about the dictionary.
    if (mode == ZN_DDZ_MODE_PASSWORD && !passwordAccepted(d->password, password))
        return abandon(f, h, ZN_E_NO_MEMORY);

    std::int64_t bodySize = std::clamp<std::int64_t>(size - kHeaderSize, 0, kMaxBodySize);
    std::uint8_t* body = nullptr;
    if (bodySize > 0) {
        body = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(bodySize), 0));
        if (!body) return abandon(f, h, reportError(ZN_E_NO_MEMORY, nullptr));
        if (plat::readSeq(f, body, static_cast<std::int32_t>(bodySize)) != bodySize) {
            zn_free_mem(body);
            return abandon(f, h, -1);
        }
    }
    plat::closeFile(f);
    bool tablesMade = takeTables(Body{body, bodySize}, *d);
    zn_free_mem(body);
    if (!tablesMade) return abandon(plat::kInvalidFile, h, reportError(ZN_E_NO_MEMORY, nullptr));

    if (registerBinaryTypes(h, *d, version) < 0) return abandon(plat::kInvalidFile, h, -1);

    if (mode == ZN_DDZ_MODE_BINARY) {
        // Binary mode keeps what records need: types and character sets.
        zn_free_mem(d->attributes);
        zn_free_mem(d->classes);
        d->attributes = nullptr;
        d->classes = nullptr;
        d->attributeCount = d->classCount = 0;
    }
    d->mode = mode;
    return h;
}

int16_t ddz_opendatabase(const char* path, int16_t mode, const char* password) {
    wchar_t wide[kWideBuf];
    if (!widenPath(path, wide)) return reportErrorA(ZN_E_FILE_NOT_FOUND, path);
    return ddz_opendatabasew(wide, mode, password);
}

}  // extern "C"
