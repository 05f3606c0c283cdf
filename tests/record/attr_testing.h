// Shared fixture of the attribute tests: a file entry with a hand-set key
// layout (class identifier of 4 bytes, text object identifier of 6, so the
// attribute area starts at 12) and its own dictionary, on top of the
// dictionary tests' fixture (captured notices, our own warning clock, no
// dictionary left behind).  Records are built from bytes written out in the test,
// in blocks of exactly their length, so that a read past the length field
// is caught by the sanitizers.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dict_testing.h"
#include "engine/le.h"
#include "engine/state.h"
#include "storage/file_control.h"
#include "storage/file_table.h"
#include "vadevudez.h"

namespace vvtest {

using Bytes = std::vector<std::uint8_t>;

class AttrTest : public DictTest {
protected:
    void SetUp() override {
        DictTest::SetUp();
        dict = ddz_createdatabase("T", 1024, 10, 1, 4, 6, 1);
        ASSERT_GE(dict, 0);
        handle = vv::allocFileEntry(0, &fc);
        ASSERT_GE(handle, 0);
        fc->keyOffset = 2;
        fc->keyLength = 10;
        fc->keyType = 10;
        fc->keyOrder = 1;
        fc->classIdOffset = 2;
        fc->classIdLength = 4;
        fc->objIdOffset = 6;
        fc->objIdLength = 6;
        fc->dictHandle = dict;
        fc->ownsDictionary = 1;
    }
    void TearDown() override {
        for (void* r : owned) zn_free_mem(r);
        vv::releaseFileEntry(handle);
        DictTest::TearDown();
    }

    // The 12 bytes of a record of class PERS and object A1 without
    // attributes, followed by `items`; the length field holds the total
    // unless another `length` is given.
    static Bytes pers(const Bytes& items = {}, int length = INT_MIN) {
        static const std::uint8_t head[12] = {0, 0, 'P', 'E', 'R', 'S', 'A', '1', ' ', ' ', ' ', ' '};
        Bytes b(head, head + sizeof head);
        for (std::uint8_t x : items) b.push_back(x);
        vv::put16(b.data(), static_cast<std::int16_t>(length == INT_MIN ? static_cast<int>(b.size()) : length));
        return b;
    }

    // An engine block holding exactly these bytes, freed at the end of the
    // test.  Records are named by their index, since insertion may move
    // them: rec(i) is the current block.
    std::size_t add(const Bytes& b) {
        void* r = zn_alloc_mem(static_cast<zn_ulong>(b.size()), 0);
        std::memcpy(r, b.data(), b.size());
        owned.push_back(r);
        return owned.size() - 1;
    }
    void* rec(std::size_t i) const { return owned[i]; }
    std::int16_t insert(std::size_t i, std::int16_t id, const void* value, std::int16_t n) {
        return zninsertatt(handle, &owned[i], id, value, n);
    }
    std::int16_t remove(std::size_t i, std::int16_t id) { return znremoveatt(handle, &owned[i], id); }
    // The record's bytes up to its length field.
    static Bytes bytesOf(const void* r) {
        const auto* p = static_cast<const std::uint8_t*>(r);
        return Bytes(p, p + vv::getU16(p));
    }
    std::int16_t dict = -1;
    std::int16_t handle = -1;
    vv::FileControl* fc = nullptr;
    std::vector<void*> owned;
};

}  // namespace vvtest
