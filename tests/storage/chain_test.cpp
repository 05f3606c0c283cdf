// Overflow chains: their bytes for 0, k and k+1 bytes (k = page size - 5),
// reuse of an old chain and the order pages are freed in, and chains or
// free lists that are damaged.
#include <gtest/gtest.h>

#include "storage/tree.h"
#include "storage_fixture.h"

using namespace vv;
using vvtest::Bytes;
using vvtest::le16;

namespace {

constexpr int kPs = 512;
// A chain page starts with five bytes, one for the kind, two for where its chunk ends and two for
// the link, so a page of 512 leaves 507 for the chunk.
constexpr int k = kPs - 5;

// Each test runs once on a disk file and once in memory, chosen by the bool parameter. The helpers
// work on fc, which start() sets, so start() has to come before them.
class ChainTest : public vvtest::StorageTest, public ::testing::WithParamInterface<bool> {
protected:
    // Loads pages that are zero except page 1, an index page with one entry for page 2, so it
    // needs at least two. With the default of four, the first page a new chain adds to the file is
    // page 4.
    void start(int pages = 4) {
        fc = setUp(vvtest::Layout{}, GetParam() ? L"" : dir.wfile("c.dat"));
        ASSERT_NE(fc, nullptr);
        std::vector<Bytes> p(static_cast<std::size_t>(pages), Bytes(kPs, 0));
        Tree t;
        p[1] = t.indexPage({{t.maxKey(), 2}});
        loadPages(fc, p);
    }
    using Tree = vvtest::Tree;
    Bytes stored(int p) { return vvtest::storedPage(fc, p); }
    void store(int p, const Bytes& b) { vvtest::storePage(fc, p, b); }
    // A chain page as the format has it.
    static Bytes chainPage(std::int16_t next, const Bytes& chunk) {
        // Bytes 1 and 2 hold where the chunk ends, counted from the start of the page, so an empty
        // chunk gives 5 and a full one 512. The chunk must not be longer than k, or the copy below
        // runs past the page.
        Bytes p = vvtest::page(kPs, kPageOverflow, static_cast<std::int16_t>(5 + chunk.size()));
        Bytes n = le16(next);
        std::copy(n.begin(), n.end(), p.begin() + 3);
        std::copy(chunk.begin(), chunk.end(), p.begin() + 5);
        return p;
    }
    static Bytes pattern(int n) {
        Bytes b(static_cast<std::size_t>(n));
        // The values repeat after 256 bytes, which does not divide k, so neighbouring chunks
        // differ: chunk 0 starts with 1 and chunk 1 with 3550 mod 256 = 222.
        for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 1);
        return b;
    }

    FileControl* fc = nullptr;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, ChainTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Memory" : "Disk"; });

TEST_P(ChainTest, PagesOfShortAndBoundaryChains) {
    // Chunks are written last first, so on a fresh file the last chunk gets
    // the lowest new page and the chain runs downwards.
    struct Case {
        int len;
        std::int32_t first;
        int pages;
    };
    // Length 0 still takes a page. Of 7000 bytes, 13 full pages take 6591 and a 14th the other
    // 409, so the new pages are 4 to 17 and the chain starts at 17.
    for (const Case& c : {Case{0, 4, 1}, Case{1, 4, 1}, Case{k, 4, 1}, Case{k + 1, 5, 2}, Case{2 * k, 5, 2},
                          Case{2 * k + 1, 6, 3}, Case{7000, 17, 14}}) {
        SCOPED_TRACE(c.len);
        start();
        Bytes data = pattern(c.len);
        EXPECT_EQ(writeChain(fc, 0, data.data(), c.len, -1), c.first);
        EXPECT_EQ(fc->pageCount, 4 + c.pages);
        for (int i = 0; i < c.pages; ++i) {
            int from = i * k;
            int n = std::min(k, c.len - from);
            Bytes chunk(data.begin() + from, data.begin() + from + n);
            // Chunk i lies on page first - i and links to the page below it: for k + 1 bytes page
            // 5 links to 4, and page 4 ends the chain with -1.
            std::int16_t next = i + 1 < c.pages ? static_cast<std::int16_t>(c.first - i - 1) : -1;
            EXPECT_EQ(stored(c.first - i), chainPage(next, chunk)) << "chunk " << i;
        }
        // The extra byte 0xAA shows that reading stops at the length and writes nothing behind it.
        Bytes back(static_cast<std::size_t>(c.len) + 1, 0xAA);
        EXPECT_EQ(readChain(fc, c.first, back.data(), c.len, -1), 0);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + c.len), data);
        EXPECT_EQ(back[static_cast<std::size_t>(c.len)], 0xAA);
        TearDown();
    }
}

TEST_P(ChainTest, TheBytesOfAChainOfKPlusOne) {
    start();
    Bytes data(k + 1, 0x61);
    data[k] = 0x62;
    ASSERT_EQ(writeChain(fc, 0, data.data(), k + 1, -1), 5);
    Bytes p5(kPs, 0x61);
    const std::uint8_t head5[] = {4, 0x00, 0x02, 4, 0};  // 5 + 507 = 512
    std::copy(std::begin(head5), std::end(head5), p5.begin());
    EXPECT_EQ(stored(5), p5);
    Bytes p4(kPs, 0);
    const std::uint8_t head4[] = {4, 6, 0, 0xFF, 0xFF, 0x62};
    std::copy(std::begin(head4), std::end(head4), p4.begin());
    EXPECT_EQ(stored(4), p4);
}

TEST_P(ChainTest, RewritingReusesTheOldChainAndFreesTheRest) {
    start();
    Bytes three = pattern(2 * k + 1);
    ASSERT_EQ(writeChain(fc, 0, three.data(), 2 * k + 1, -1), 6);  // 6 -> 5 -> 4

    Bytes one{0x42};
    ASSERT_EQ(writeChain(fc, 6, one.data(), 1, -1), 6);
    EXPECT_EQ(stored(6), chainPage(-1, one));
    EXPECT_EQ(fc->pageCount, 7);
    // The rest of the old chain, 5 then 4, went on the free list in that
    // order: 4 is now its head.
    EXPECT_EQ(fc->freePageHead, 4);
    // A free page keeps the number of the next free page in bytes 1 and 2, where a chain page
    // keeps the end of its chunk.
    EXPECT_EQ(stored(4), vvtest::page(kPs, kPageFree, 5));
    EXPECT_EQ(stored(5), vvtest::page(kPs, kPageFree, -1));

    // Growing again takes the old page first, then the free pages.
    ASSERT_EQ(writeChain(fc, 6, three.data(), 2 * k + 1, -1), 5);  // 5 -> 4 -> 6
    // The last chunk went to the old page 6, the middle one to 4 from the head of the free list
    // and the first to 5, so the file did not grow.
    EXPECT_EQ(fc->pageCount, 7);
    EXPECT_EQ(fc->freePageHead, -1);
    Bytes back(three.size());
    EXPECT_EQ(readChain(fc, 5, back.data(), static_cast<std::int32_t>(back.size()), -1), 0);
    EXPECT_EQ(back, three);
    EXPECT_EQ(get16(stored(4).data() + 3), 6);

    // Freeing the chain puts its pages on the list, its last page first.
    EXPECT_EQ(freeChain(fc, 5, -1), 0);
    EXPECT_EQ(fc->freePageHead, 6);
}

TEST_P(ChainTest, ReadingRejectsDamagedChains) {
    struct Case {
        const char* what;
        Bytes p4, p5;
        std::int32_t max;
    };
    Bytes wrongKind = chainPage(-1, Bytes(3, 1));
    wrongKind[0] = kPageData;
    Bytes headTooSmall = chainPage(-1, {});
    headTooSmall[1] = 4;
    Bytes headTooLarge = chainPage(-1, {});
    put16(headTooLarge.data() + 1, kPs + 1);
    // Ten bytes on each of the pages 4 and 5 make 20, so both 19 and 21 are refused: max is the
    // exact length of the chain, not just an upper limit.
    const Case cases[] = {
        {"loop", chainPage(5, Bytes(10, 1)), chainPage(4, Bytes(10, 2)), 1000},
        {"page of another kind", chainPage(5, Bytes(10, 1)), wrongKind, 1000},
        {"head of 4", chainPage(5, Bytes(10, 1)), headTooSmall, 1000},
        {"head past the page", chainPage(5, Bytes(10, 1)), headTooLarge, 1000},
        {"longer than expected", chainPage(5, Bytes(10, 1)), chainPage(-1, Bytes(10, 2)), 19},
        {"shorter than expected", chainPage(5, Bytes(10, 1)), chainPage(-1, Bytes(10, 2)), 21},
        {"ends before its length", chainPage(-1, Bytes(10, 1)), chainPage(-1, {}), 20},
        {"link outside the file", chainPage(77, Bytes(10, 1)), chainPage(-1, {}), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(6);
        store(4, c.p4);
        store(5, c.p5);
        Bytes dst(static_cast<std::size_t>(c.max));
        EXPECT_EQ(readChain(fc, 4, dst.data(), c.max, -1), ZN_E_BAD_DATAFILE);
        EXPECT_EQ(fc->lastError, ZN_E_BAD_DATAFILE);
        TearDown();
    }
}

TEST_P(ChainTest, WritingOverDamagedChainsStopsWithoutTouchingPagesInUse) {
    Tree t;
    Bytes data = t.dataPage({Tree::record("AA", "0001"), t.endRecord()});
    Bytes big = pattern(4 * k);
    struct Case {
        const char* what;
        Bytes p4, p5, p6;
        std::int16_t freeHead;
        std::int32_t len;
    };
    // A length of 3 * k needs a third page, which a loop of two cannot give. A length of 1 needs
    // only page 4, so 5 and 6 are left over, and the link of 6 leads back to 4, now part of the
    // new chain. In the last case 4 * k uses up 4, 5 and 6 and then meets 5 again.
    const Case cases[] = {
        {"old chain loops", chainPage(5, {}), chainPage(4, {}), chainPage(-1, {}), -1, 3 * k},
        {"old chain runs into a data page", chainPage(3, {}), chainPage(-1, {}), chainPage(-1, {}), -1, 3 * k},
        {"rest of the old chain loops into the new one", chainPage(5, {}), chainPage(6, {}), chainPage(4, {}), -1, 1},
        {"free list loops", chainPage(-1, {}), vvtest::page(kPs, kPageFree, 6), vvtest::page(kPs, kPageFree, 5), 5,
         4 * k},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(7);
        store(3, data);
        store(4, c.p4);
        store(5, c.p5);
        store(6, c.p6);
        fc->freePageHead = c.freeHead;
        EXPECT_EQ(writeChain(fc, 4, big.data(), c.len, -1), ZN_E_BAD_DATAFILE);
        EXPECT_EQ(stored(3), data);
        TearDown();
    }
}

}  // namespace
