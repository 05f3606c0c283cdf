// The data dictionary record and its tables.
//
// `ddz_getdbptr` hands the Dictionary record itself to applications, and the
// fields from `name` through `password` lie back to back exactly as bytes
// 4..43 of a dictionary file header, so the record is packed to 2 bytes and
// its offsets are fixed (checked below).  Padding fields keep the table
// pointers on 8-byte offsets.  `userVersionId` lies at offset 26, off its
// natural alignment: use it by value, never through a pointer or reference
// (int32_t* or const int32_t&, as a test macro would bind).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vv {

struct UserType {
    std::int16_t id;
    std::int16_t size;
};

// 26 bytes, the same in memory and on file.
struct AttrEntry {
    std::int16_t id;
    char symbol[22];
    std::uint8_t length;
    std::uint8_t decimals;
};

// 26 bytes.
struct ClassEntry {
    char classId[4];
    char symbol[22];
};

// 6 bytes.
struct CharsetEntry {
    std::int16_t attrId;
    std::uint8_t charset;
    std::uint8_t reserved[3];
};

#pragma pack(push, 2)
struct Dictionary {
    std::int16_t spare;
    char name[14];
    std::int16_t keyType;        // -4: numeric object identifiers
    std::int16_t classIdLength;
    std::int16_t objIdLength;
    std::int16_t reserved;
    std::int16_t pageSize;
    std::int32_t userVersionId;
    std::int16_t keyOrder;
    std::uint8_t password[10];   // scrambled, all zero when none
    std::int16_t mode;           // 0: binary mode
    std::int16_t userTypeCount;
    std::int16_t pad0_[1];
    UserType* userTypes;
    std::int16_t attributeCount;
    std::int16_t pad1_[3];
    AttrEntry* attributes;
    std::int16_t classCount;
    std::int16_t pad2_[3];
    ClassEntry* classes;
    std::int16_t charsetCount;
    std::int16_t pad3_[3];
    CharsetEntry* charsets;
    wchar_t sourcePath[301];
    std::int32_t updateVersion;
};
#pragma pack(pop)

static_assert(sizeof(AttrEntry) == 26);
static_assert(sizeof(ClassEntry) == 26);
static_assert(sizeof(CharsetEntry) == 6);
static_assert(offsetof(Dictionary, name) == 2);
static_assert(offsetof(Dictionary, keyType) == 16);
static_assert(offsetof(Dictionary, pageSize) == 24);
static_assert(offsetof(Dictionary, userVersionId) == 26);
static_assert(offsetof(Dictionary, keyOrder) == 30);
static_assert(offsetof(Dictionary, password) == 32);
static_assert(offsetof(Dictionary, mode) == 42);
static_assert(offsetof(Dictionary, userTypes) % 8 == 0);
static_assert(offsetof(Dictionary, attributes) % 8 == 0);
static_assert(offsetof(Dictionary, classes) % 8 == 0);
static_assert(offsetof(Dictionary, charsets) % 8 == 0);

}  // namespace vv
