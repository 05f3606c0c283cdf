// Dictionary files written byte by byte for the tests.  Every field is put
// down here, little-endian, without the engine's own encoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vvtest {

struct Bytes {
    std::vector<std::uint8_t> v;

    Bytes& u8(std::uint8_t b) { v.push_back(b); return *this; }
    Bytes& i16(std::int16_t x) {
        auto u = static_cast<std::uint16_t>(x);
        return u8(static_cast<std::uint8_t>(u & 0xFF)).u8(static_cast<std::uint8_t>(u >> 8));
    }
    Bytes& i32(std::int32_t x) {
        auto u = static_cast<std::uint32_t>(x);
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    // A text in a fixed field, zero padded (cut when longer).
    Bytes& text(const std::string& s, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
        return *this;
    }
    Bytes& fill(std::uint8_t b, std::size_t n) { v.insert(v.end(), n, b); return *this; }
    Bytes& raw(const std::vector<std::uint8_t>& b) { v.insert(v.end(), b.begin(), b.end()); return *this; }

    // One attribute table entry: id, 22-byte symbol, length, decimals.
    Bytes& attr(std::int16_t id, const std::string& symbol, std::uint8_t length, std::uint8_t decimals) {
        return i16(id).text(symbol, 22).u8(length).u8(decimals);
    }
    // One class entry: 4 id bytes, 22-byte symbol.
    Bytes& cls(const std::string& id, const std::string& symbol) { return text(id, 4).text(symbol, 22); }
    Bytes& charset(std::int16_t attrId, std::uint8_t cs, std::uint8_t r0 = 0, std::uint8_t r1 = 0,
                   std::uint8_t r2 = 0) {
        return i16(attrId).u8(cs).u8(r0).u8(r1).u8(r2);
    }
};

struct HeaderFields {
    std::string name = "SAMPLE";
    std::int16_t keyType = 20;
    std::int16_t classIdLength = 4;
    std::int16_t objIdLength = 16;
    std::int16_t reserved = 0x1234;
    std::int16_t pageSize = 4096;
    std::int32_t userVersionId = 7;
    std::int16_t keyOrder = 1;
    std::vector<std::uint8_t> password = std::vector<std::uint8_t>(10, 0);
    std::int32_t updateVersion = 42;
    std::uint8_t tail = 0;  // the 16 (v12) or 32 (v11) bytes readers ignore
};

// 64 bytes of a version 12 header.
inline Bytes header12(const HeaderFields& h) {
    Bytes b;
    b.i32(12).text(h.name, 14).i16(h.keyType).i16(h.classIdLength).i16(h.objIdLength).i16(h.reserved);
    b.i16(h.pageSize).i32(h.userVersionId).i16(h.keyOrder).raw(h.password).i32(h.updateVersion);
    return b.fill(h.tail, 16);
}

// 64 bytes of a version 11 header: no keyOrder, password or update version.
inline Bytes header11(const HeaderFields& h) {
    Bytes b;
    b.i32(11).text(h.name, 14).i16(h.keyType).i16(h.classIdLength).i16(h.objIdLength).i16(h.reserved);
    b.i16(h.pageSize).i32(h.userVersionId);
    return b.fill(h.tail, 32);
}

// The body of the sample dictionary most tests load.
//   1200 Number   long, length 10 (decimals byte 3, not reported for longs)
//   1300 Price    float, length 12, 2 decimals
//   1500 Name     string, length 30
//   1650 Blob     fixed-size binary of 16 bytes
//   1660 Pos      structure of X (212), Y (212) and Tag (201, 6 bytes): 14
//    215 Weight   a plain data type entry, not an attribute
//   1510 Remark   string, length 40
// Classes ART (ARTI) and CUST; character sets for 1500 and 1510.
inline Bytes sampleAttributes() {
    Bytes b;
    b.i16(9);
    b.attr(1200, "Number", 10, 3).attr(1300, "Price", 12, 2).attr(1500, "Name", 30, 0);
    b.attr(1650, "Blob", 16, 1).attr(1660, "Pos", 0, 0);
    b.attr(212, "X", 8, 0).attr(212, "Y", 8, 0).attr(201, "Tag", 6, 0);
    b.attr(1510, "Remark", 40, 0);
    return b;
}
inline Bytes sampleClasses() {
    Bytes b;
    return b.i16(2).cls("ARTI", "Article").cls("CUST", "Customer");
}
inline Bytes sampleCharsets() {
    Bytes b;
    return b.i16(2).charset(1500, 1, 7, 8, 9).charset(1510, 8);
}
inline Bytes sampleBody() {
    return Bytes{}.raw(sampleAttributes().v).raw(sampleClasses().v).raw(sampleCharsets().v);
}
inline std::vector<std::uint8_t> sampleFile12(const HeaderFields& h = {}) {
    return header12(h).raw(sampleBody().v).v;
}

// The stored form of "Secret" under the engine's scrambler, worked out by
// hand from its constants: position i adds key[i] to the byte and XORs 0x30,
// keys 48, 169, 36, 47, 95, 142, 67, 96, 120, 41.
inline const std::vector<std::uint8_t> kSecretScrambled = {0xB3, 0x3E, 0xB7, 0x91, 0xF4,
                                                           0x32, 0x73, 0x50, 0x48, 0x19};
// "ABCDEFGHIJ", a password of the full 10 characters.
inline const std::vector<std::uint8_t> kTenLettersScrambled = {0x41, 0xDB, 0x57, 0x43, 0x94,
                                                               0xE4, 0xBA, 0x98, 0xF1, 0x43};

}  // namespace vvtest
