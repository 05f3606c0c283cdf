// A small database for the tests of filtered navigation, members and
// attributes of stored records: the record tests' TestDb in one of three key
// layouts and each of its access modes.  Every record carries its number as
// long attribute 1200, so a walk reads as a list of numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "query/db_fixture.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace vvtest {

enum class Layout {
    ClassThenObject,  // key: class identifier, then text object identifier
    ObjectOnly,       // key: text object identifier alone
    Numeric,          // key: 32-bit object number
};

inline const char* layoutName(Layout l) {
    return l == Layout::ClassThenObject ? "ClassThenObject" : l == Layout::ObjectOnly ? "ObjectOnly" : "Numeric";
}

// Names the instances of a test over every layout and access mode.
inline std::string paramName(const ::testing::TestParamInfo<std::tuple<Layout, Access>>& info) {
    return std::string(layoutName(std::get<0>(info.param))) + accessName(std::get<1>(info.param));
}
inline auto everyFile() {
    return ::testing::Combine(::testing::Values(Layout::ClassThenObject, Layout::ObjectOnly, Layout::Numeric),
                              ::testing::Values(Access::PerCall, Access::QuickUpdate, Access::InMemory));
}

constexpr std::int16_t kNumberAtt = 1200;

class FilterDb {
public:
    FilterDb(Layout layout, Access access) : layout_(layout), access_(access) {}

    // Creates the empty file.  Small pages, so that a few dozen records
    // span several data pages.
    void create() {
        KeyLayout k;
        k.keyType = layout_ == Layout::Numeric ? ZN_KEYTYPE_NUMERIC : 10;
        k.keyOrder = layout_ == Layout::ClassThenObject ? ZN_KEYORDER_CLASS_OBJ : ZN_KEYORDER_OBJ;
        k.classIdLength = 4;
        k.objIdLength = layout_ == Layout::Numeric ? 4 : 6;
        db_.create(k, 512, access_, dir_.file("f.dat"));
        handle = db_.handle();
    }
    // The object identifier argument for record number n: text "O" and
    // three digits, or the address of the number.  Valid until the next call.
    const void* objId(std::int32_t n) {
        number_ = n;
        std::snprintf(text_, sizeof text_, "O%03d", static_cast<int>(n));
        return layout_ == Layout::Numeric ? static_cast<const void*>(&number_) : text_;
    }
    // Stores record number n of the class (4 characters) with its number as
    // attribute 1200, plus `extra` (attribute id, long value) pairs.
    void add(const char* classId, std::int32_t n, std::vector<std::pair<std::int16_t, std::int32_t>> extra = {}) {
        void* rec = zncreaterec(handle, classId, objId(n));
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(zninsertatt(handle, &rec, kNumberAtt, &n, 1), 0);
        for (auto [id, v] : extra) ASSERT_EQ(zninsertatt(handle, &rec, id, &v, 1), 0);
        ASSERT_EQ(znsaverec(handle, rec), 0);
        znreleaserec(rec);
    }
    // The class identifier a member walk left behind.
    const std::uint8_t* currentClass() const { return db_.fc()->cursor.currentClassId; }

    // The number of a record (attribute 1200); -1 for null.  Releases it.
    static std::int32_t take(std::int16_t h, void* rec) {
        if (!rec) return -1;
        std::int32_t n = -2;
        zncopyatt(h, rec, kNumberAtt, nullptr, &n, 4);
        znreleaserec(rec);
        return n;
    }
    // Numbers of a walk: `first`, then `next` until null.
    template <class First, class Next>
    std::vector<std::int32_t> walk(First first, Next next) {
        std::vector<std::int32_t> out;
        for (void* r = first(); r; r = next()) {
            out.push_back(take(handle, r));
            if (out.size() > 1000) break;  // a walk that does not end
        }
        return out;
    }

    std::int16_t handle = -1;
    NoticeCapture notices;

private:
    Layout layout_;
    Access access_;
    std::int32_t number_ = 0;
    char text_[16] = {};
    TempDir dir_;
    TestDb db_;
};

}  // namespace vvtest
