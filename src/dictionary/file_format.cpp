/*
 * Translates between the little-endian bytes of a dictionary file and the in-memory structs, one
 * fixed-size record per call. Each decoder has an encoder using the same offsets, so a layout
 * change must be made on both sides. Nothing here checks lengths: the caller supplies a full
 * header or a whole entry, as the loader does by counting only whole entries.
 */
#include "dictionary/file_format.h"

#include <cstring>

#include "engine/le.h"

namespace vv::ddzfile {

// Leaves keyOrder, password and updateVersion untouched, because version 11 has no such fields;
// for that version the loader derives keyOrder from keyType.
void decodeCommonHeader(const std::uint8_t* h, Dictionary& d) {
    std::memcpy(d.name, h + kOffName, sizeof d.name);
    d.name[sizeof d.name - 1] = 0;  // a name without terminator must not run on
    d.keyType = get16(h + kOffKeyType);
    d.classIdLength = get16(h + kOffClassIdLength);
    d.objIdLength = get16(h + kOffObjIdLength);
    d.reserved = get16(h + kOffReserved);
    d.pageSize = get16(h + kOffPageSize);
    d.userVersionId = get32(h + kOffUserVersionId);
}

void decodeVersion12Header(const std::uint8_t* h, Dictionary& d) {
    decodeCommonHeader(h, d);
    d.keyOrder = get16(h + kOffKeyOrder);
    // Copied still scrambled and without a terminator: all ten bytes are data, and a zero first
    // byte means no password.
    std::memcpy(d.password, h + kOffPassword, sizeof d.password);
    d.updateVersion = get32(h + kOffUpdateVersion);
}

void encodeHeader(const Dictionary& d, std::uint8_t* h) {
    // Clearing first gives bytes 48 to 63, which no field covers, their required zeros.
    std::memset(h, 0, kHeaderSize);
    // The version is fixed, so a dictionary loaded from a version 11 file is saved as version 12.
    put32(h, kVersion12);
    std::memcpy(h + kOffName, d.name, sizeof d.name);
    put16(h + kOffKeyType, d.keyType);
    put16(h + kOffClassIdLength, d.classIdLength);
    put16(h + kOffObjIdLength, d.objIdLength);
    put16(h + kOffReserved, d.reserved);
    put16(h + kOffPageSize, d.pageSize);
    put32(h + kOffUserVersionId, d.userVersionId);
    put16(h + kOffKeyOrder, d.keyOrder);
    std::memcpy(h + kOffPassword, d.password, sizeof d.password);
    put32(h + kOffUpdateVersion, d.updateVersion);
}

// The 26 bytes are the id at 0, the symbol at 2 to 23, then one byte each for length and decimals.
void decodeAttr(const std::uint8_t* p, AttrEntry& e) {
    e.id = get16(p);
    std::memcpy(e.symbol, p + 2, sizeof e.symbol);
    e.symbol[sizeof e.symbol - 1] = 0;  // symbols are terminated within their 22 bytes
    e.length = p[24];
    e.decimals = p[25];
}

void encodeAttr(const AttrEntry& e, std::uint8_t* p) {
    put16(p, e.id);
    std::memcpy(p + 2, e.symbol, sizeof e.symbol);
    p[24] = e.length;
    p[25] = e.decimals;
}

void decodeClass(const std::uint8_t* p, ClassEntry& e) {
    // The four identifier bytes carry no terminator; classIdLength tells how many of them count.
    std::memcpy(e.classId, p, sizeof e.classId);
    std::memcpy(e.symbol, p + 4, sizeof e.symbol);
    e.symbol[sizeof e.symbol - 1] = 0;
}

void encodeClass(const ClassEntry& e, std::uint8_t* p) {
    std::memcpy(p, e.classId, sizeof e.classId);
    std::memcpy(p + 4, e.symbol, sizeof e.symbol);
}

void decodeCharset(const std::uint8_t* p, CharsetEntry& e) {
    e.attrId = get16(p);
    e.charset = p[2];
    std::memcpy(e.reserved, p + 3, sizeof e.reserved);
}

void encodeCharset(const CharsetEntry& e, std::uint8_t* p) {
    put16(p, e.attrId);
    p[2] = e.charset;
    std::memcpy(p + 3, e.reserved, sizeof e.reserved);
}

}  // namespace vv::ddzfile
