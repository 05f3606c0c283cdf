// A small fixture for the storage tests: file entries set up directly on a
// key layout, and a check that nothing is left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/le.h"
#include "engine/state.h"
#include "platform/platform.h"
#include "storage/file_control.h"
#include "storage/page.h"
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
            if (!e.fileTable[i]) continue;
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

inline std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& file, int pageSize, int pageNo) {
    auto from = file.begin() + static_cast<std::ptrdiff_t>(pageSize) * pageNo;
    return std::vector<std::uint8_t>(from, from + pageSize);
}

}  // namespace vvtest
