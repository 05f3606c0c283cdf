// Data files for the tool tests, made and read with the engine itself in
// the test process (and released before vedaz runs on them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vadevudez.h"

namespace vvtool {

// The key layout and header of a file to make.
struct DbLayout {
    const char* name = "";
    std::int16_t keyOrder = 1;
    std::int16_t classIdLength = 4;
    std::int16_t objIdLength = 6;
    bool numeric = false;
    std::int16_t pageSize = 1024;
    std::uint32_t userVersion = 0;
    std::uint32_t updateVersion = 0;
    std::vector<std::pair<std::int16_t, std::int16_t>> userTypes;
};

inline std::ostream& operator<<(std::ostream& o, const DbLayout& l) { return o << l.name; }

// One open data file; released with the object.
class Db {
public:
    Db() = default;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db() { close(); }

    // A new file on a dictionary of its own.
    void create(const std::string& path, const DbLayout& l) {
        std::int16_t keyType = l.numeric ? ZN_KEYTYPE_NUMERIC : static_cast<std::int16_t>(l.objIdLength);
        dict_ = ddz_createdatabase("TOOL", l.pageSize, keyType, l.keyOrder, l.classIdLength, l.objIdLength,
                                   static_cast<zn_long>(l.userVersion));
        ASSERT_GE(dict_, 0);
        for (auto [id, size] : l.userTypes) ASSERT_EQ(ddz_registerdatatype(dict_, id, size), 0);
        h_ = ddz_initfile(dict_, path.c_str(), 2);
        ASSERT_GE(h_, 0);
        ASSERT_EQ(zncreatefile(h_), 0);
        if (l.updateVersion) {
            ASSERT_EQ(znsetupdatevernmb(h_, l.updateVersion), 0);
        }
        numeric_ = l.numeric;
    }
    // An existing file, with a dictionary file or from its header.
    void open(const std::string& path, const std::string& dictionary = "") {
        h_ = znopendatabase(dictionary.empty() ? nullptr : dictionary.c_str(), path.c_str(), ZN_OPEN_EXISTING);
        ASSERT_GE(h_, 0);
        numeric_ = zngetIDtype(h_) == ZN_KEYTYPE_NUMERIC;
    }
    // A new file with the layout of a dictionary file.
    void createWith(const std::string& path, const std::string& dictionary) {
        h_ = znopendatabase(dictionary.c_str(), path.c_str(), ZN_OPEN_CREATE);
        ASSERT_GE(h_, 0);
        numeric_ = zngetIDtype(h_) == ZN_KEYTYPE_NUMERIC;
    }
    void close() {
        if (h_ >= 0) znreleasefile(h_);
        if (dict_ >= 0) ddz_releasedatabase(dict_);
        h_ = dict_ = -1;
    }
    std::int16_t handle() const { return h_; }

    // A new record; text identifiers are given as bytes of any value.
    void* record(const std::string& cls, const std::string& obj, std::uint32_t number = 0) {
        void* r = zncreaterec(h_, nullptr, nullptr);
        auto* b = static_cast<std::uint8_t*>(r);
        std::int16_t dict = zngetddz(h_);
        std::int16_t keyType, keyOrder, cl, ol;
        ddz_getIDinfo(dict, &keyType, &keyOrder, &cl, &ol);
        std::memset(b + 2, ' ', static_cast<std::size_t>(cl));
        std::memcpy(b + 2, cls.data(), std::min<std::size_t>(cls.size(), static_cast<std::size_t>(cl)));
        if (numeric_) {
            for (int k = 0; k < 4; ++k) b[2 + cl + k] = static_cast<std::uint8_t>(number >> (8 * k));
        } else {
            std::memset(b + 2 + cl, ' ', static_cast<std::size_t>(ol));
            std::memcpy(b + 2 + cl, obj.data(), std::min<std::size_t>(obj.size(), static_cast<std::size_t>(ol)));
        }
        return r;
    }
    template <class T>
    void put(void*& r, std::int16_t id, const std::vector<T>& items) {
        ASSERT_EQ(zninsertatt(h_, &r, id, items.data(), static_cast<std::int16_t>(items.size())), 0) << id;
    }
    void putBytes(void*& r, std::int16_t id, const std::string& bytes, std::int16_t count) {
        ASSERT_EQ(zninsertatt(h_, &r, id, bytes.data(), count), 0) << id;
    }
    void putText(void*& r, std::int16_t id, const std::string& text) {
        putBytes(r, id, text, static_cast<std::int16_t>(text.size()));
    }
    // Saves and releases the record.
    void save(void* r, const std::string& attachment = "") {
        std::int16_t rc = attachment.empty()
                              ? znsaverec(h_, r)
                              : znsaverecwithahm(h_, r, attachment.data(), static_cast<zn_long>(attachment.size()));
        znreleaserec(r);
        ASSERT_EQ(rc, 0);
    }

private:
    std::int16_t h_ = -1;
    std::int16_t dict_ = -1;
    bool numeric_ = false;
};

// Every record of a file with its attachment, in key order.
struct Stored {
    std::string record;
    std::string attachment;
    bool operator==(const Stored&) const = default;
};

inline std::vector<Stored> storedRecords(std::int16_t h) {
    std::vector<Stored> all;
    for (void* r = znfirstrec(h); r;) {
        Stored s;
        auto* b = static_cast<const char*>(r);
        s.record.assign(b, static_cast<std::size_t>(static_cast<std::uint8_t>(b[0]) | (static_cast<std::uint8_t>(b[1]) << 8)));
        zn_long n = 0;
        void* a = zngetahm(h, r, &n);
        if (a) s.attachment.assign(static_cast<const char*>(a), static_cast<std::size_t>(n));
        znreleaseahm(a);
        all.push_back(std::move(s));
        void* next = znnextrec(h, r);
        znreleaserec(r);
        r = next;
    }
    return all;
}

}  // namespace vvtool
