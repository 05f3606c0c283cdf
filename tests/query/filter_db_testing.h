// A small database for the tests of filtered navigation and members: a data
// file in memory, or on disk opened per call, or on disk held open for
// reading (quick mode), in one of three key layouts.  Every record carries
// its number as long attribute 1200, so a walk reads as a list of numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "engine/state.h"
#include "storage/file_control.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace vvtest {

enum class Access { Memory, PerCall, Quick };
enum class Layout {
    ClassThenObject,  // key: class identifier, then text object identifier
    ObjectOnly,       // key: text object identifier alone
    Numeric,          // key: 32-bit object number
};

inline const char* accessName(Access a) {
    return a == Access::Memory ? "Memory" : a == Access::PerCall ? "PerCall" : "Quick";
}
inline const char* layoutName(Layout l) {
    return l == Layout::ClassThenObject ? "ClassThenObject" : l == Layout::ObjectOnly ? "ObjectOnly" : "Numeric";
}

// Names the instances of a test over every layout and access mode.
inline std::string paramName(const ::testing::TestParamInfo<std::tuple<Layout, Access>>& info) {
    return std::string(layoutName(std::get<0>(info.param))) + accessName(std::get<1>(info.param));
}
inline auto everyFile() {
    return ::testing::Combine(::testing::Values(Layout::ClassThenObject, Layout::ObjectOnly, Layout::Numeric),
                              ::testing::Values(Access::Memory, Access::PerCall, Access::Quick));
}

constexpr std::int16_t kNumberAtt = 1200;

class FilterDb {
public:
    FilterDb(Layout layout, Access access) : layout_(layout), access_(access) {}
    ~FilterDb() { close(); }

    // Creates the empty file.  Small pages, so that a few dozen records
    // span several data pages.
    void create() {
        znsetwarningmode(0);
        const bool numeric = layout_ == Layout::Numeric;
        dict = ddz_createdatabase("F", 512, numeric ? ZN_KEYTYPE_NUMERIC : 10,
                                  layout_ == Layout::ClassThenObject ? ZN_KEYORDER_CLASS_OBJ : ZN_KEYORDER_OBJ,
                                  4, numeric ? 4 : 6, 1);
        ASSERT_GE(dict, 0);
        const std::string path = dir_.file("f.dat");
        handle = ddz_initfile(dict, access_ == Access::Memory ? nullptr : path.c_str(), 2);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(zncreatefile(handle), 0);
    }
    // Stores record number n of the class (4 characters), with its number
    // as object identifier (text "O" + 3 digits, or the number itself) and
    // as attribute 1200, plus `extra` (attribute id, long value) pairs.
    void add(const char* classId, std::int32_t n, std::vector<std::pair<std::int16_t, std::int32_t>> extra = {}) {
        void* rec = zncreaterec(handle, classId, objId(n));
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(zninsertatt(handle, &rec, kNumberAtt, &n, 1), 0);
        for (auto [id, v] : extra) ASSERT_EQ(zninsertatt(handle, &rec, id, &v, 1), 0);
        ASSERT_EQ(znsaverec(handle, rec), 0);
        znreleaserec(rec);
    }
    // The object identifier argument for record number n: text, or the
    // address of the number.  Valid until the next call.
    const void* objId(std::int32_t n) {
        number_ = n;
        std::snprintf(text_, sizeof text_, "O%03d", static_cast<int>(n));
        return layout_ == Layout::Numeric ? static_cast<const void*>(&number_) : text_;
    }
    // The class identifier a member walk left behind.
    const std::uint8_t* currentClass() const { return vv::lookupFile(handle)->currentClassId; }
    // Enters the access mode for the reading part of a test.
    void startReading() {
        if (access_ == Access::Quick) {
            ASSERT_EQ(znbeginquickread(handle), 0);
        }
    }
    void close() {
        if (handle >= 0) {
            if (access_ == Access::Quick) znendquick(handle);
            znreleasefile(handle);
            handle = -1;
        }
        if (dict >= 0) {
            ddz_releasedatabase(dict);
            dict = -1;
        }
        znsetwarningmode(1);
    }

    // The number of a record (attribute 1200); -1 for null.  Releases it.
    static std::int32_t take(std::int16_t h, void* rec) {
        if (!rec) return -1;
        std::int32_t n = -2;
        zncopyatt(h, rec, kNumberAtt, nullptr, &n, 4);
        znreleaserec(rec);
        return n;
    }
    // Numbers of a walk: `first`, then `next` with NULL until null.
    template <class First, class Next>
    std::vector<std::int32_t> walk(First first, Next next) {
        std::vector<std::int32_t> out;
        for (void* r = first(); r; r = next()) {
            out.push_back(take(handle, r));
            if (out.size() > 1000) break;  // a walk that does not end
        }
        return out;
    }

    std::int16_t dict = -1;
    std::int16_t handle = -1;

private:
    Layout layout_;
    Access access_;
    std::int32_t number_ = 0;
    char text_[12] = {};
    TempDir dir_;
};

}  // namespace vvtest
