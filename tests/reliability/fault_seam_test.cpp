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

// A scattered read is one seek and one read to the seam, whatever the
// number of pieces; a failed one fails whole.
TEST_F(FaultSeamTest, AScatteredReadIsOneSeekAndOneRead) {
    plat::FileHandle f = plat::openExisting(path.c_str(), false, 1);
    ASSERT_NE(f, plat::kInvalidFile);
    std::uint8_t a[4] = {}, b[4] = {}, c[4] = {};
    void* pieces[] = {a, b, c};
    for (FaultPoint p : {FaultPoint::Read, FaultPoint::Seek}) {
        vv::fault::Scope s(p, 1, false);
        EXPECT_EQ(plat::readAtScatter(f, 4, pieces, 3, 4), -1);
        EXPECT_EQ(vv::fault::calls(FaultPoint::Seek), 1);
        EXPECT_EQ(vv::fault::calls(FaultPoint::Read), p == FaultPoint::Read ? 1 : 0);
    }
    vv::fault::resetCounts();
    EXPECT_EQ(plat::readAtScatter(f, 4, pieces, 3, 4), 12);
    EXPECT_EQ(vv::fault::calls(FaultPoint::Read), 1);
    plat::closeFile(f);
    for (const std::uint8_t* piece : {a, b, c})
        EXPECT_EQ(std::vector<std::uint8_t>(piece, piece + 4), std::vector<std::uint8_t>(4, 7));
}

// A gathered write is one seek and one write to the seam, whatever the
// number of pieces; a failed one writes nothing, and a whole one reports
// each piece as a write of its own.
TEST_F(FaultSeamTest, AGatheredWriteIsOneSeekAndOneWrite) {
    plat::FileHandle f = plat::openExisting(path.c_str(), true, 1);
    ASSERT_NE(f, plat::kInvalidFile);
    const std::uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 10, 11, 12};
    const void* pieces[] = {a, b, c};
    for (FaultPoint p : {FaultPoint::Write, FaultPoint::Seek}) {
        vv::fault::Scope s(p, 1, false);
        EXPECT_EQ(plat::writeAtGather(f, 4, pieces, 3, 4), -1);
        EXPECT_EQ(vv::fault::calls(FaultPoint::Seek), 1);
        EXPECT_EQ(vv::fault::calls(FaultPoint::Write), p == FaultPoint::Write ? 1 : 0);
    }
    plat::closeFile(f);  // (Windows lets no one else read a file held for update)
    EXPECT_EQ(vvtest::readFile(dir.file("f")), std::vector<std::uint8_t>(64, 7)) << "nothing was written";
    f = plat::openExisting(path.c_str(), true, 1);
    ASSERT_NE(f, plat::kInvalidFile);

    struct Seen {
        std::int64_t offset;
        std::vector<std::uint8_t> data;
    };
    std::vector<Seen> writes;
    vv::fault::setIoObserver(
        [](void* ctx, plat::IoEvent e, plat::FileHandle, const wchar_t*, std::int64_t offset, const void* data,
           std::int64_t n) {
            if (e != plat::IoEvent::Write) return;
            const auto* d = static_cast<const std::uint8_t*>(data);
            static_cast<std::vector<Seen>*>(ctx)->push_back({offset, std::vector<std::uint8_t>(d, d + n)});
        },
        &writes);
    vv::fault::resetCounts();
    EXPECT_EQ(plat::writeAtGather(f, 4, pieces, 3, 4), 12);
    vv::fault::setIoObserver(nullptr, nullptr);
    EXPECT_EQ(vv::fault::calls(FaultPoint::Write), 1);
    plat::closeFile(f);
    ASSERT_EQ(writes.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(writes[k].offset, static_cast<std::int64_t>(4 + 4 * k));
        EXPECT_EQ(writes[k].data, std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(pieces[k]),
                                                            static_cast<const std::uint8_t*>(pieces[k]) + 4));
    }
    std::vector<std::uint8_t> expected(64, 7);
    for (int i = 0; i < 12; ++i) expected[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(vvtest::readFile(dir.file("f")), expected);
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
