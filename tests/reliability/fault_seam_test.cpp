// The fault seam itself: which call of a kind fails, once or from then on,
// and that a positional transfer counts as a seek and a transfer.
#include <gtest/gtest.h>

#include "platform/fault.h"
#include "platform/platform.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace {

using vv::plat::FaultPoint;
namespace plat = vv::plat;

class FaultSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        vvtest::writeFile(dir.file("f"), std::vector<std::uint8_t>(64, 7));
        path = dir.wfile("f");
    }
    void TearDown() override { vv::fault::disarm(); }

    // Whether each of `n` opens in a row succeeded.
    std::string opens(int n) {
        std::string r;
        for (int i = 0; i < n; ++i) {
            plat::FileHandle f = plat::openExisting(path.c_str(), false, 1);
            r += f == plat::kInvalidFile ? 'x' : 'o';
            plat::closeFile(f);
        }
        return r;
    }

    vvtest::TempDir dir;
    std::wstring path;
};

TEST_F(FaultSeamTest, NthCallFailsOnceOrFromThenOn) {
    {
        vv::fault::Scope once(FaultPoint::Open, 3, false);
        EXPECT_EQ(opens(5), "ooxoo");
        EXPECT_EQ(vv::fault::injected(), 1);
    }
    {
        vv::fault::Scope persistent(FaultPoint::Open, 2, true);
        EXPECT_EQ(opens(4), "oxxx");
        EXPECT_EQ(vv::fault::injected(), 3);
    }
    EXPECT_EQ(opens(2), "oo");
}

TEST_F(FaultSeamTest, OtherKindsAreCountedButNotFailed) {
    vv::fault::Scope s(FaultPoint::Write, 1, true);
    plat::FileHandle f = plat::openExisting(path.c_str(), true, 1);
    ASSERT_NE(f, plat::kInvalidFile);
    std::uint8_t b[8];
    EXPECT_EQ(plat::readAt(f, 8, b, 8), 8);
    EXPECT_EQ(plat::writeAt(f, 8, b, 8), -1);
    EXPECT_EQ(plat::writeSeq(f, b, 8), -1);
    EXPECT_TRUE(plat::seek(f, 4));
    EXPECT_EQ(plat::readSeq(f, b, 8), 8);
    plat::closeFile(f);
    // Each positional transfer was a seek as well.
    EXPECT_EQ(vv::fault::calls(FaultPoint::Seek), 3);
    EXPECT_EQ(vv::fault::calls(FaultPoint::Read), 2);
    EXPECT_EQ(vv::fault::calls(FaultPoint::Write), 2);
    EXPECT_EQ(vv::fault::calls(FaultPoint::Open), 1);
}

TEST_F(FaultSeamTest, FailedSeekStopsThePositionalTransfer) {
    plat::FileHandle f = plat::openExisting(path.c_str(), true, 1);
    ASSERT_NE(f, plat::kInvalidFile);
    std::uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        vv::fault::Scope s(FaultPoint::Seek, 1, false);
        EXPECT_EQ(plat::writeAt(f, 0, b, 8), -1);
        EXPECT_EQ(vv::fault::calls(FaultPoint::Write), 0);
    }
    plat::closeFile(f);
    EXPECT_EQ(vvtest::readFile(dir.file("f"))[0], 7) << "nothing was written";
}

TEST_F(FaultSeamTest, AllocatorFailsTheNthBlock) {
    vv::fault::Scope s(FaultPoint::Alloc, 2, false);
    void* a = zn_alloc_mem(16, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(zn_realloc_mem(a, 32, 0), nullptr);  // the block stays as it was
    void* b = zn_realloc_mem(a, 32, 0);
    EXPECT_NE(b, nullptr);
    zn_free_mem(b);
}

}  // namespace
