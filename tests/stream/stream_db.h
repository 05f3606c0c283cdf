// Databases for the stream tests, built through the flat interface, and a
// way to see everything a database holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/state.h"
#include "storage/file_control.h"
#include "vadevudez.h"

namespace vvtest {

// Attribute identifiers used by the tests: text, long, and a user type of
// 12-byte items.
inline constexpr std::int16_t kTextAtt = 1500;
inline constexpr std::int16_t kLongAtt = 1200;
inline constexpr std::int16_t kUserAtt = 1601;

struct KeyLayout {
    std::int16_t pageSize;
    std::int16_t keyType;
    std::int16_t keyOrder;
    std::int16_t classIdLength;
    std::int16_t objIdLength;
    const char* name;
};
inline void PrintTo(const KeyLayout& k, std::ostream* os) { *os << k.name; }

// A data file on a dictionary of its own: in memory without a path, else on
// disk.  `create` false sets it up on an existing file.
class TestDb {
public:
    explicit TestDb(const KeyLayout& k, const std::wstring& path = L"", bool create = true) : layout(k) {
        std::int16_t d = ddz_createdatabase("test", k.pageSize, k.keyType, k.keyOrder, k.classIdLength,
                                            k.objIdLength, 0);
        if (d < 0) return;
        h = ddz_initfilew(d, path.empty() ? nullptr : path.c_str(), 2);
        if (h < 0) {
            ddz_releasedatabase(d);
            return;
        }
        vv::lookupFile(h)->ownsDictionary = 1;
        if (create && zncreatefile(h) != 0) {
            znreleasefile(h);
            h = -1;
        }
    }
    ~TestDb() { close(); }
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    void close() {
        if (h >= 0) znreleasefile(h);
        h = -1;
    }
    bool numeric() const { return layout.keyType == ZN_KEYTYPE_NUMERIC; }
    // Registers the user type of kUserAtt (12-byte items); records made
    // afterwards carry it.
    void registerUserType() {
        ASSERT_EQ(ddz_registerdatatype(zngetddz(h), kUserAtt, 12), 0);
        userType = true;
    }

    // A record with key number i (text "K<i>" or the number itself), class
    // `cls`, and a few attributes derived from i.
    void* record(int i, const char* cls = "CL") const {
        std::int32_t num = i;
        std::string obj = "K" + std::to_string(i);
        void* r = numeric() ? zncreaterec(h, cls, &num) : zncreaterec(h, cls, obj.c_str());
        std::string text = "value of " + std::to_string(i * 7);
        zninsertatt(h, &r, kTextAtt, text.c_str(), static_cast<std::int16_t>(text.size()));
        std::int32_t v = i;
        zninsertatt(h, &r, kLongAtt, &v, 1);
        if (userType && i % 3 == 0) {
            std::uint8_t item[24];
            for (int b = 0; b < 24; ++b) item[b] = static_cast<std::uint8_t>(i + b);
            zninsertatt(h, &r, kUserAtt, item, 2);
        }
        return r;
    }
    void save(int i, const std::string& attachment = "", const char* cls = "CL") const {
        void* r = record(i, cls);
        std::int16_t rc = attachment.empty()
                              ? znsaverec(h, r)
                              : znsaverecwithahm(h, r, attachment.data(), static_cast<zn_long>(attachment.size()));
        EXPECT_EQ(rc, 0) << "saving " << i;
        znreleaserec(r);
    }

    KeyLayout layout;
    std::int16_t h = -1;
    bool userType = false;
};

struct Stored {
    std::vector<std::uint8_t> record;
    std::vector<std::uint8_t> attachment;
    bool operator==(const Stored&) const = default;
};

inline std::vector<std::uint8_t> bytesOf(const void* record) {
    const auto* b = static_cast<const std::uint8_t*>(record);
    return std::vector<std::uint8_t>(b, b + (b[0] | (b[1] << 8)));
}

// Every record in key order with its attachment.
inline std::vector<Stored> contents(std::int16_t h) {
    std::vector<Stored> out;
    for (void* r = znfirstrec(h); r;) {
        Stored s{bytesOf(r), {}};
        zn_long len = 0;
        if (auto* a = static_cast<std::uint8_t*>(zngetahm(h, r, &len))) {
            s.attachment.assign(a, a + len);
            znreleaseahm(a);
        }
        out.push_back(std::move(s));
        void* next = znnextrec(h, r);
        znreleaserec(r);
        r = next;
    }
    return out;
}

inline std::vector<std::uint8_t> streamBuf(std::int16_t h) {
    zn_long len = -1;
    auto* b = static_cast<std::uint8_t*>(zncreatestreambuf(h, &len));
    std::vector<std::uint8_t> out;
    if (b) out.assign(b, b + len);
    znreleasestreambuf(b);
    return out;
}

inline std::int16_t readBuf(const std::vector<std::uint8_t>& s) {
    return znreadstreambuf(s.data(), static_cast<zn_long>(s.size()));
}

inline std::string attachmentOf(int i, std::size_t n) {
    std::string a(n, '\0');
    for (std::size_t k = 0; k < n; ++k) a[k] = static_cast<char>('a' + (i + k) % 26);
    return a;
}

}  // namespace vvtest
