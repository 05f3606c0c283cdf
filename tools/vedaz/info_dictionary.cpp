// info for dictionary files: the 64-byte header and the three counted
// tables, each entry read only when the file holds all of its bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "inspect/inspect.h"
#include "info.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

namespace fmt = vv::ddzfile;

// A number that is not listed, a damaged one included, gets the default text, so the caller need
// not check it first.
const char* charsetName(int c) {
    switch (c) {
        case ZN_CHARSET_WESTERN: return "Western, code page 1252";
        case ZN_CHARSET_UTF8: return "UTF-8";
        case ZN_CHARSET_GREEK: return "Greek, code page 1253";
        case ZN_CHARSET_TURKISH: return "Turkish, code page 1254";
        case ZN_CHARSET_HEBREW: return "Hebrew, code page 1255";
        case ZN_CHARSET_ARABIC: return "Arabic, code page 1256";
        case ZN_CHARSET_BALTIC: return "Baltic, code page 1257";
        case ZN_CHARSET_CENTRAL_EU: return "Central European, code page 1250";
        case ZN_CHARSET_CYRILLIC: return "Cyrillic, code page 1251";
        default: return "the system's code page";
    }
}

std::string attributeLine(const vv::AttrEntry& e, bool member) {
    std::string s = member ? "  member " : "";
    // An id from 0 to 999 is taken as the data type itself. For other ids, negative ones too, the
    // type is asked of ddz_getdatatype.
    int type = e.id < 1000 && e.id >= 0 ? e.id : ddz_getdatatype(e.id);
    s += std::to_string(e.id) + " " + printable(e.symbol, std::strlen(e.symbol)) + ": " + typeName(type);
    s += ", length " + std::to_string(e.length) + ", decimals " + std::to_string(e.decimals);
    return s;
}

// Reads one counted table at `offset`: its count, then up to that many
// entries of `size` bytes, each handed to `each`.  The offset after the
// entries read; -1 when the count itself is missing.
std::int64_t readTable(const FileBytes& f, std::int64_t offset, int size, const char* name, Report& r,
                       bool countMayBeMissing, const std::function<void(const std::uint8_t*)>& each) {
    std::uint8_t countBytes[fmt::kCountSize];
    if (!f.read(offset, countBytes, fmt::kCountSize)) {
        // For a table that may be missing, the absent count is shown as 0 entries and is no
        // problem. For the others it means that the file was cut short.
        if (countMayBeMissing) {
            r.line(name, 0);
        } else {
            r.problem(std::string("the file ends before the count of ") + name);
        }
        return -1;
    }
    // A negative count is taken as 0, so the table is shown as empty and the next one is looked
    // for right behind the count.
    int count = std::max<int>(0, vv::get16(countBytes));
    offset += fmt::kCountSize;
    r.line(name, count);
    // The buffer has the size of an attribute entry and serves all three tables, so `size` must
    // not be larger than that.
    std::uint8_t entry[fmt::kAttrSize];
    for (int i = 0; i < count; ++i, offset += size) {
        // An entry is handed on only when it was read whole. After a short one the result is -1,
        // since the next table would have to start beyond the end of the file.
        if (!f.read(offset, entry, size)) {
            r.problem(std::string("the file ends after ") + std::to_string(i) + " of the " + std::to_string(count) +
                      " " + name);
            return -1;
        }
        each(entry);
    }
    return offset;
}

}  // namespace

void describeDictionary(const FileBytes& f, Report& r) {
    std::uint8_t h[fmt::kHeaderSize] = {};
    if (!f.read(0, h, fmt::kHeaderSize)) {
        r.problem("the file is " + std::to_string(f.size()) + " bytes, shorter than a dictionary header (" +
                  std::to_string(fmt::kHeaderSize) + ")");
        // A short file is described as far as it goes: the bytes it has are read again, and the
        // rest of the header stays zero. The fields printed below may then be zero only because
        // they are missing.
        if (!f.read(0, h, static_cast<std::int32_t>(f.size()))) return;
    }
    vv::Dictionary d{};
    std::int32_t version = vv::get32(h);
    // The two header forms are decoded differently. Outside version 12 the key order is derived
    // from the key type: numeric keys go by object, others by class and object.
    if (version == fmt::kVersion12) {
        fmt::decodeVersion12Header(h, d);
    } else {
        fmt::decodeCommonHeader(h, d);
        d.keyOrder = d.keyType == ZN_KEYTYPE_NUMERIC ? ZN_KEYORDER_OBJ : ZN_KEYORDER_CLASS_OBJ;
    }
    bool hasPassword = false;
    // One nonzero byte is enough to count as a password. Only whether it is set is printed, not
    // its bytes.
    for (auto b : d.password) hasPassword |= b != 0;

    r.line("version", version);
    r.line("name", printable(d.name, std::strlen(d.name)));
    r.line("key type", d.keyType);
    r.line("key order", keyOrderText(d.keyOrder));
    r.line("class identifier length", d.classIdLength);
    r.line("object identifier", objectIdText(d.keyType, d.objIdLength));
    r.line("page size", d.pageSize);
    r.line("user version", static_cast<std::uint32_t>(d.userVersionId));
    r.line("update version", d.updateVersion);
    r.line("password", hasPassword ? "set" : "none");
    // A short header has been described by now, and no table can follow it.
    if (f.size() < fmt::kHeaderSize) return;

    // The tables have no directory. Each starts where the one before it ended, so they must be
    // read in this order and the walk stops at the first that is cut.
    std::int64_t at = fmt::kHeaderSize;
    at = readTable(f, at, fmt::kAttrSize, "attributes", r, false, [&](const std::uint8_t* p) {
        vv::AttrEntry e;
        fmt::decodeAttr(p, e);
        // Member entries of a structure carry a data type below 999 as their id.
        r.detail(attributeLine(e, e.id >= 0 && e.id < 999));
    });
    if (at < 0) return;
    at = readTable(f, at, fmt::kClassSize, "classes", r, false, [&](const std::uint8_t* p) {
        vv::ClassEntry e;
        fmt::decodeClass(p, e);
        // The length of a class identifier comes from the header, not from the entry. It is
        // clamped to the field, so that a damaged header cannot make printable read past it.
        int n = std::clamp<int>(d.classIdLength, 0, static_cast<int>(sizeof e.classId));
        r.detail(printable(e.classId, n) + " " + printable(e.symbol, std::strlen(e.symbol)));
    });
    if (at < 0) return;
    // A file may end after the class table: it then has no character sets.
    readTable(f, at, fmt::kCharsetSize, "character sets", r, true, [&](const std::uint8_t* p) {
        vv::CharsetEntry e;
        fmt::decodeCharset(p, e);
        r.detail("attribute " + std::to_string(e.attrId) + ": " + std::to_string(e.charset) + " (" +
                 charsetName(e.charset) + ")");
    });
}

}  // namespace vedaz
