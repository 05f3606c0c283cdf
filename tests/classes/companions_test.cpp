// The companion classes that hold bytes of their own: CZnStreamBuffer and
// CZnAttributeInfo, and the ZnEngine switches.
//
// The object header comes first and alone: it must compile on its own.
#include "vadevudez.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "support/testkit.h"

namespace {

// addItem is protected: VIrozi::getAttributeInfo is its only caller.
struct InfoProbe : CZnAttributeInfo {
    using CZnAttributeInfo::addItem;
};

bool holds(const CZnStreamBuffer& b, const std::string& bytes) {
    return b.length() == static_cast<zn_long>(bytes.size()) && b.data() &&
           std::memcmp(b.data(), bytes.data(), bytes.size()) == 0;
}

bool empty(const CZnStreamBuffer& b) { return b.length() == 0 && b.data() == nullptr; }

TEST(StreamBuffer, CopyDataFromReplacesOrEmpties) {
    CZnStreamBuffer b;
    EXPECT_TRUE(empty(b));
    ASSERT_TRUE(b.copyDataFrom("abcdef", 6));
    EXPECT_TRUE(holds(b, "abcdef"));
    ASSERT_TRUE(b.copyDataFrom("xy", 2));
    EXPECT_TRUE(holds(b, "xy"));

    // Each refusal leaves the buffer empty, whatever it held before.
    struct { const char* bytes; zn_long length; } refused[] = {
        {"abc", 0}, {"abc", -3}, {nullptr, 5}};
    for (const auto& r : refused) {
        ASSERT_TRUE(b.copyDataFrom("held", 4));
        EXPECT_FALSE(b.copyDataFrom(r.bytes, r.length)) << r.length;
        EXPECT_TRUE(empty(b)) << r.length;
    }
}

TEST(StreamBuffer, CopyDataFromItsOwnBytes) {
    CZnStreamBuffer b;
    ASSERT_TRUE(b.copyDataFrom("abcdef", 6));
    // The new block is filled before the old one is freed (ASan watches).
    ASSERT_TRUE(b.copyDataFrom(b.data() + 2, 3));
    EXPECT_TRUE(holds(b, "cde"));
}

TEST(StreamBuffer, CopiesOwnTheirBytesAndMovesHandThemOver) {
    CZnStreamBuffer a;
    ASSERT_TRUE(a.copyDataFrom("stream", 6));
    CZnStreamBuffer copy(a);
    CZnStreamBuffer assigned;
    assigned = a;
    EXPECT_TRUE(holds(copy, "stream"));
    EXPECT_TRUE(holds(assigned, "stream"));
    EXPECT_NE(copy.data(), a.data());
    EXPECT_NE(assigned.data(), a.data());
    a.reset();
    EXPECT_TRUE(holds(copy, "stream"));  // still its own block

    const unsigned char* block = copy.data();
    CZnStreamBuffer moved(std::move(copy));
    EXPECT_EQ(moved.data(), block);
    EXPECT_TRUE(empty(copy));
    assigned = std::move(moved);
    EXPECT_EQ(assigned.data(), block);
    EXPECT_TRUE(empty(moved));

    CZnStreamBuffer& same = assigned;
    assigned = same;  // self-assignment keeps the bytes
    EXPECT_TRUE(holds(assigned, "stream"));
    CZnStreamBuffer none;
    assigned = none;  // copying an empty buffer empties
    EXPECT_TRUE(empty(assigned));
}

TEST(AttributeInfo, EntriesInOrderAndOutOfRangeGivesZeros) {
    InfoProbe info;
    EXPECT_EQ(info.nmbOfAttributes(), 0);
    ASSERT_TRUE(info.addItem(1200, 212, 4, 1));
    ASSERT_TRUE(info.addItem(1650, 220, 6, 3));
    ASSERT_EQ(info.nmbOfAttributes(), 2);

    short id, type, size, count;
    ASSERT_TRUE(info.getAttInfoAt(1, id, type, size, count));
    EXPECT_EQ(id, 1650);
    EXPECT_EQ(type, 220);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(count, 3);
    for (int index : {-1, 2, 1000}) {
        id = type = size = count = 9;
        EXPECT_FALSE(info.getAttInfoAt(index, id, type, size, count)) << index;
        EXPECT_EQ(id | type | size | count, 0) << index;
    }
    info.reset();
    EXPECT_EQ(info.nmbOfAttributes(), 0);
    EXPECT_FALSE(info.getAttInfoAt(0, id, type, size, count));
}

TEST(AttributeInfo, CopiesOwnTheirEntries) {
    InfoProbe info;
    ASSERT_TRUE(info.addItem(1200, 212, 4, 1));
    CZnAttributeInfo copy(info);
    CZnAttributeInfo assigned;
    assigned = info;
    info.reset();
    for (const CZnAttributeInfo* c : {&copy, &assigned}) {
        short id, type, size, count;
        ASSERT_TRUE(c->getAttInfoAt(0, id, type, size, count));
        EXPECT_EQ(id, 1200);
    }
    CZnAttributeInfo moved(std::move(copy));
    EXPECT_EQ(moved.nmbOfAttributes(), 1);
    EXPECT_EQ(copy.nmbOfAttributes(), 0);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.nmbOfAttributes(), 1);
    EXPECT_EQ(moved.nmbOfAttributes(), 0);
}

TEST(Engine, WarningSwitchesReachTheFlatInterface) {
    vvtest::NoticeCapture notices;
    ZnEngine::disableWarningMessages();
    zngetlasterror(31999);  // an invalid handle is reported, if reports are on
    EXPECT_TRUE(notices.texts.empty());
    ZnEngine::enableWarningMessages();
    zngetlasterror(31999);
    EXPECT_EQ(notices.texts.size(), 1u);
    ZnEngine::disableWarningMessages();
}

}  // namespace
