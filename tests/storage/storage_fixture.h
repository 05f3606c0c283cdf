// A small fixture for the storage tests: file entries set up directly on a
// key layout, and a check that nothing is left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/table.h"
#include "engine/le.h"
#include "engine/state.h"
#include "platform/platform.h"
#include "storage/file_control.h"
#include "storage/file_table.h"
#include "storage/page.h"
#include "storage/page_store.h"
#include "storage/pager.h"
#include "storage/resources.h"
#include "storage/setup.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace vvtest {

struct Layout {
    std::int16_t pageSize = 512;
    std::int16_t keyType = 0;
    std::int16_t keyOrder = 1;
    std::int16_t classIdLength = 2;
    std::int16_t objIdLength = 4;
    int cache = 2;
    std::uint32_t userVersion = 0;
};

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override { vv::plat::setRetryDelayMs(5); }
    void TearDown() override {
        vv::EngineState& e = vv::engine();
        for (std::int32_t i = e.fileCount - 1; i >= 0; --i) {
            if (i >= e.fileCount || !e.fileTable[i]) continue;
            vv::releaseFileResources(e.fileTable[i]);
            vv::releaseFileEntry(static_cast<std::int16_t>(i));
        }
        for (std::int32_t i = e.dictCount - 1; i >= 0; --i) vv::releaseDictEntry(static_cast<std::int16_t>(i));
        vv::plat::setRetryDelayMs(500);
    }

    // A file entry on a layout; path empty: in memory.
    vv::FileControl* setUp(const Layout& l, const std::wstring& path, std::int16_t* handle = nullptr) {
        vv::FileControlParams p{-1, path.c_str(), l.pageSize, l.keyType, l.keyOrder,
                                l.classIdLength, l.objIdLength, l.cache, l.userVersion, false};
        std::int16_t h = vv::setupFileControl(p);
        if (handle) *handle = h;
        return h >= 0 ? vv::engine().fileTable[h] : nullptr;
    }

    // Puts the pages (page 0 first) into a new file of fc, held open for
    // update, with the root (page 1) in slot 0, as opening would leave it.
    static void loadPages(vv::FileControl* fc, const std::vector<std::vector<std::uint8_t>>& pages) {
        ASSERT_EQ(vv::createDataFile(fc), 0);
        fc->diskFileOpen = fc->memory.active ? 0 : 1;
        fc->openMode = 1;
        fc->pageCount = 4;
        fc->rootPage = 1;
        fc->freePageHead = -1;
        while (fc->pageCount < static_cast<std::int32_t>(pages.size())) ASSERT_GE(vv::allocatePage(fc), 4);
        // The pages allocated go out at once; the file then holds the pages
        // given, with no transaction pending.
        ASSERT_EQ(vv::commitStore(fc), 0);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            ASSERT_EQ(pages[i].size(), static_cast<std::size_t>(fc->pageSize));
            if (fc->memory.active) {
                std::memcpy(fc->memory.pages[i], pages[i].data(), pages[i].size());
            } else {
                ASSERT_EQ(vv::plat::writeAt(fc->osHandle, static_cast<std::int64_t>(i) * fc->pageSize, pages[i].data(),
                                            fc->pageSize),
                          fc->pageSize);
            }
        }
        fc->pageCount = static_cast<std::int16_t>(pages.size());
        fc->headerDirty = 0;
        vv::beginStore(fc);
        ASSERT_EQ(vv::readPageIntoSlot(fc, 1, 0), 0);
    }

    NoticeCapture notices;
    TempDir dir;
};

// A page image built field by field, for comparing with what the engine
// wrote.
inline std::vector<std::uint8_t> page(int pageSize, std::uint8_t kind, std::int16_t field) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(pageSize), 0);
    p[0] = kind;
    p[1] = static_cast<std::uint8_t>(field & 0xFF);
    p[2] = static_cast<std::uint8_t>((field >> 8) & 0xFF);
    return p;
}

// Page p as stored (in the file or the page block, or in the transaction
// that will write it to the file), bypassing the cache, and the other way
// round.
inline std::vector<std::uint8_t> storedPage(vv::FileControl* fc, int p) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(fc->pageSize));
    if (fc->memory.active) std::memcpy(b.data(), fc->memory.pages[p], b.size());
    else if (const std::uint8_t* pending = vv::storedPage(fc, p)) std::memcpy(b.data(), pending, b.size());
    else EXPECT_EQ(vv::plat::readAt(fc->osHandle, std::int64_t{p} * fc->pageSize, b.data(), fc->pageSize), fc->pageSize);
    return b;
}
inline void storePage(vv::FileControl* fc, int p, const std::vector<std::uint8_t>& b) {
    ASSERT_EQ(b.size(), static_cast<std::size_t>(fc->pageSize));
    if (fc->memory.active) std::memcpy(fc->memory.pages[p], b.data(), b.size());
    else if (vv::storedPage(fc, p)) ASSERT_EQ(vv::storePage(fc, p, b.data()), 0);
    else ASSERT_EQ(vv::plat::writeAt(fc->osHandle, std::int64_t{p} * fc->pageSize, b.data(), fc->pageSize), fc->pageSize);
}

inline std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& file, int pageSize, int pageNo) {
    auto from = file.begin() + static_cast<std::ptrdiff_t>(pageSize) * pageNo;
    return std::vector<std::uint8_t>(from, from + pageSize);
}

using Bytes = std::vector<std::uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }
inline Bytes le16(std::int16_t v) { return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)}; }
inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Pages of a tree written out by hand, for a file with the default layout
// (class identifier 2 bytes, object identifier 4, key order 1: keys of 6
// bytes at record offset 2, entries of 8 bytes, record head 8).
struct Tree {
    int pageSize = 512;
    int keyLength = 6;
    Bytes maxKey() const { return Bytes(static_cast<std::size_t>(keyLength), 0xFF); }

    Bytes indexPage(const std::vector<std::pair<Bytes, std::int16_t>>& entries) const {
        Bytes area;
        for (const auto& [key, child] : entries) area = area + key + le16(child);
        return withArea(kIndex, area);
    }
    // A data page of normal entries: each record as it stands.
    Bytes dataPage(const std::vector<Bytes>& records) const {
        Bytes area;
        for (const Bytes& r : records) area = area + r;
        return withArea(kData, area);
    }
    // A record with the default layout: length, 2-byte class, 4-byte object.
    static Bytes record(const char* cls, const char* obj, const Bytes& items = {}) {
        Bytes r = text(cls) + text(obj) + items;
        return le16(static_cast<std::int16_t>(r.size() + 2)) + r;
    }
    Bytes endRecord() const { return le16(static_cast<std::int16_t>(2 + keyLength)) + maxKey(); }

    static constexpr std::uint8_t kIndex = 1;
    static constexpr std::uint8_t kData = 2;
    Bytes withArea(std::uint8_t kind, const Bytes& area) const {
        Bytes p = page(pageSize, kind, static_cast<std::int16_t>(area.size()));
        std::copy(area.begin(), area.end(), p.begin() + 3);
        return p;
    }
};

// A header page written out field by field.
struct Header {
    std::int16_t version = 103;
    std::uint32_t userVersion = 0;
    std::int16_t pageSize = 512;
    std::int16_t keyOffset = 2;
    std::int16_t keyType = 6;
    std::int16_t pageCount = 4;
    std::int16_t rootPage = 1;
    std::int16_t freeHead = -1;
    std::int32_t records = 0;
    std::uint32_t updateVersion = 0;
    std::int16_t classIdLength = 2;
    std::int16_t objIdLength = 4;
    std::vector<std::pair<std::int16_t, std::int16_t>> userTypes;
    std::int16_t userTypeCount = -1;  // -1: the number of userTypes

    Bytes bytes() const {
        Bytes h = le16(version) + le16(0) + le32(userVersion) + le16(0) + le16(pageSize) + le16(keyOffset) +
                  le16(keyType) + le16(pageCount) + le16(rootPage) + le16(freeHead) +
                  le32(static_cast<std::uint32_t>(records)) + le32(updateVersion);
        h.resize(50, 0);
        h = h + le16(classIdLength) + le16(objIdLength) +
            le16(userTypeCount >= 0 ? userTypeCount : static_cast<std::int16_t>(userTypes.size()));
        for (const auto& [id, size] : userTypes) h = h + le16(id) + le16(size);
        if (pageSize > static_cast<int>(h.size())) h.resize(static_cast<std::size_t>(pageSize), 0);
        return h;
    }
};

// The four pages of an empty file of the default layout.
inline std::vector<Bytes> emptyFile(const Header& h = {}) {
    Tree t;
    t.pageSize = h.pageSize;
    return {h.bytes(), t.indexPage({{t.maxKey(), 2}}), t.indexPage({{t.maxKey(), 3}}), t.dataPage({t.endRecord()})};
}

inline void writePages(const std::string& path, const std::vector<Bytes>& pages) {
    Bytes all;
    for (const Bytes& p : pages) all = all + p;
    writeFile(path, all);
}

}  // namespace vvtest
