// Shared pieces of the stream tests: a builder for stream bytes written out
// by hand, and a fixture that captures notices and checks that no handle is
// left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/state.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace vvtest {

// Little-endian bytes, appended piece by piece (byte by byte: GCC 12 sees
// bounds faults in range inserts that are not there).
struct Bytes {
    std::vector<std::uint8_t> v;

    Bytes& text(const char* s) {
        while (*s) v.push_back(static_cast<std::uint8_t>(*s++));
        return *this;
    }
    Bytes& u8(std::uint8_t x) {
        v.push_back(x);
        return *this;
    }
    Bytes& s16(std::int32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
        return *this;
    }
    Bytes& s32(std::int64_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        return *this;
    }
    Bytes& fill(std::size_t n, std::uint8_t x) {
        v.resize(v.size() + n, x);
        return *this;
    }
    Bytes& add(const std::vector<std::uint8_t>& more) {
        for (std::uint8_t x : more) v.push_back(x);
        return *this;
    }
    std::size_t size() const { return v.size(); }
};

// The header of a stream: "ZADOVAVIVERI", version 300, the update version,
// page size, key type, key order, the two identifier lengths, four zeros.
inline Bytes streamHeader(std::int16_t pageSize, std::int16_t keyType, std::int16_t keyOrder,
                          std::int16_t classIdLength, std::int16_t objIdLength, std::uint32_t updateVersion = 0) {
    Bytes b;
    b.text("ZADOVAVIVERI").s16(300).s32(updateVersion).s16(pageSize).s16(keyType).s16(keyOrder);
    b.s16(classIdLength).s16(objIdLength).s32(0);
    return b;
}

// A record of the layout class 4 / object 8: length, class, object, then
// `body` bytes of attribute area.
inline std::vector<std::uint8_t> record48(const char* cls, const char* obj, const std::vector<std::uint8_t>& body = {}) {
    Bytes b;
    b.s16(static_cast<std::int32_t>(14 + body.size()));
    for (std::size_t i = 0; i < 4; ++i) b.u8(i < std::strlen(cls) ? static_cast<std::uint8_t>(cls[i]) : ' ');
    for (std::size_t i = 0; i < 8; ++i) b.u8(i < std::strlen(obj) ? static_cast<std::uint8_t>(obj[i]) : ' ');
    return b.add(body).v;
}

inline bool shown(const NoticeCapture& notices, const std::wstring& start) {
    for (const auto& t : notices.texts)
        if (t.compare(0, start.size(), start) == 0) return true;
    return false;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        znsetwarningmode(1);
        vv::plat::setRetryDelayMs(1);
        vv::engine().lastWarningCode = 0;
        filesBefore = liveFiles();
        dictsBefore = liveDicts();
    }
    void TearDown() override {
        vv::plat::setRetryDelayMs(500);
        EXPECT_EQ(liveFiles(), filesBefore) << "a file handle was left behind";
        EXPECT_EQ(liveDicts(), dictsBefore) << "a dictionary handle was left behind";
    }
    static int liveFiles() {
        int n = 0;
        for (std::int32_t i = 0; i < vv::engine().fileCount; ++i) n += vv::engine().fileTable[i] != nullptr;
        return n;
    }
    static int liveDicts() {
        int n = 0;
        for (std::int32_t i = 0; i < vv::engine().dictCount; ++i) n += vv::engine().dictTable[i] != nullptr;
        return n;
    }

    NoticeCapture notices;
    TempDir dir;
    int filesBefore = 0;
    int dictsBefore = 0;
};

}  // namespace vvtest
