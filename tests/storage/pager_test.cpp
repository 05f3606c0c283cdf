// The page cache: allocation and the free list, freeing chains, the two
// replacement groups with their protected slot, kind checks, sticky I/O
// errors and flushing.
#include <gtest/gtest.h>

#include "dictionary/dictionary.h"
#include "dictionary/table.h"
#include "platform/fault.h"
#include "storage/header.h"
#include "storage_fixture.h"

using namespace vv;
using vvtest::page;

namespace {

constexpr int kPs = 512;

class PagerTest : public vvtest::StorageTest, public ::testing::WithParamInterface<bool> {
protected:
    // A file of `pages` zero pages, open for update; in memory when the
    // parameter says so.
    FileControl* start(int pages = 4) {
        fc = setUp(vvtest::Layout{}, GetParam() ? L"" : dir.wfile("p.dat"));
        EXPECT_NE(fc, nullptr);
        EXPECT_EQ(createDataFile(fc), 0);
        fc->diskFileOpen = fc->memory.active ? 0 : 1;
        fc->pageCount = 4;
        fc->rootPage = 1;
        fc->freePageHead = -1;
        for (int p = 4; p < pages; ++p) EXPECT_EQ(allocatePage(fc), p);
        fc->headerDirty = 0;
        return fc;
    }
    bool memory() const { return GetParam(); }

    // The page as stored (file or page block), bypassing the cache.
    std::vector<std::uint8_t> stored(int p) { return vvtest::storedPage(fc, p); }
    void store(int p, const std::vector<std::uint8_t>& b) { vvtest::storePage(fc, p, b); }
    std::int64_t storedPages() {
        return fc->memory.active ? fc->memory.count : storedFileSize(fc) / kPs;
    }
    std::vector<std::uint8_t> chainPage(std::int16_t next, std::uint8_t fillByte, int n) {
        auto b = page(kPs, kPageOverflow, static_cast<std::int16_t>(5 + n));
        put16(b.data() + 3, next);
        std::memset(b.data() + 5, fillByte, static_cast<std::size_t>(n));
        return b;
    }
    int heldBy(int p) {
        for (int i = 0; i < fc->slotCount; ++i)
            if (slotsOf(fc)[i].pageNo == p) return i;
        return -1;
    }

    FileControl* fc = nullptr;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, PagerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Memory" : "Disk"; });

TEST_P(PagerTest, AllocationGrowsTheFileThenReusesFreedPages) {
    start();
    EXPECT_EQ(allocatePage(fc), 4);
    EXPECT_EQ(fc->pageCount, 5);
    EXPECT_EQ(storedPages(), 5);
    EXPECT_TRUE(fc->headerDirty);

    int s = takeDataSlot(fc, -1);
    ASSERT_GE(s, fc->firstDataSlot);
    slotsOf(fc)[s].pageNo = 4;
    std::memset(slotsOf(fc)[s].buffer, 0x5A, kPs);
    EXPECT_EQ(freePageInSlot(fc, s), 0);
    EXPECT_EQ(fc->freePageHead, 4);
    EXPECT_EQ(stored(4), page(kPs, kPageFree, -1));  // written at once, rest zero
    EXPECT_EQ(slotsOf(fc)[s].pageNo, 0);

    EXPECT_EQ(allocatePage(fc), 4);
    EXPECT_EQ(fc->freePageHead, -1);
    EXPECT_EQ(fc->pageCount, 5);
    EXPECT_EQ(storedPages(), 5);
    EXPECT_EQ(allocatePage(fc), 5);
}

TEST_P(PagerTest, FreedChainGoesOnTheListLastPageFirst) {
    start(8);
    store(4, chainPage(5, 'a', 507));
    store(5, chainPage(6, 'b', 507));
    store(6, chainPage(-1, 'c', 3));
    fc->freePageHead = 7;
    store(7, page(kPs, kPageFree, -1));
    EXPECT_EQ(freeChain(fc, 4, -1), 0);
    EXPECT_EQ(fc->freePageHead, 6);
    EXPECT_EQ(stored(6), page(kPs, kPageFree, 5));
    EXPECT_EQ(stored(5), page(kPs, kPageFree, 4));
    EXPECT_EQ(stored(4), page(kPs, kPageFree, 7));
    EXPECT_EQ(allocatePage(fc), 6);
    EXPECT_EQ(allocatePage(fc), 5);
    EXPECT_EQ(allocatePage(fc), 4);
    EXPECT_EQ(allocatePage(fc), 7);
    EXPECT_EQ(allocatePage(fc), 8);
}

TEST_P(PagerTest, DamagedChainsAndFreeListsEndWithAnErrorNotALoop) {
    struct Case {
        const char* what;
        std::int16_t head;          // free list head (-1: chain case)
        std::int16_t link4, link5;  // links of pages 4 and 5
        std::uint8_t kind4;
        std::int32_t expect;        // freeChain(4) or allocatePage()
    };
    const Case cases[] = {
        {"chain loops", -1, 5, 4, kPageOverflow, ZN_E_BAD_DATAFILE},
        {"chain runs into a data page", -1, 3, -1, kPageOverflow, ZN_E_BAD_DATAFILE},
        {"chain ends outside the file", -1, 999, -1, kPageOverflow, 0},
        {"free list links to itself", 4, 4, -1, kPageFree, ZN_E_BAD_DATAFILE},
        {"free list head is a data page", 3, -1, -1, kPageFree, ZN_E_BAD_DATAFILE},
        {"free list head outside the file", 77, -1, -1, kPageFree, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(6);
        auto data = page(kPs, kPageData, 40);
        std::memset(data.data() + 3, 0x33, 40);
        store(3, data);
        auto p4 = page(kPs, c.kind4, c.kind4 == kPageFree ? c.link4 : 9);
        if (c.kind4 == kPageOverflow) put16(p4.data() + 3, c.link4);
        store(4, p4);
        auto p5 = page(kPs, kPageOverflow, 9);
        put16(p5.data() + 3, c.link5);
        store(5, p5);
        std::int32_t r;
        if (c.head == -1) {
            r = freeChain(fc, 4, -1);
        } else {
            fc->freePageHead = c.head;
            r = allocatePage(fc);
        }
        EXPECT_EQ(r, c.expect);
        if (r < 0) {
            EXPECT_EQ(fc->lastError, r);
        }
        EXPECT_EQ(stored(3), data);  // the page in use is untouched
        TearDown();
    }
}

TEST_P(PagerTest, FreeListHeadHeldByTheCacheIsInUse) {
    start(6);
    // Page 4 is still a free page in the file, but a slot holds it as a new
    // page not yet written: a list that leads to it again is damaged.
    store(4, page(kPs, kPageFree, -1));
    int s = takeDataSlot(fc, -1);
    ASSERT_GE(s, 0);
    slotsOf(fc)[s].pageNo = 4;
    slotsOf(fc)[s].dirty = 1;
    fc->freePageHead = 4;
    EXPECT_EQ(allocatePage(fc), ZN_E_BAD_DATAFILE);
    EXPECT_EQ(fc->pageCount, 6);
}

TEST_P(PagerTest, FetchNeverEvictsTheKeptSlotAndHitsWithoutReading) {
    start(10);
    for (int p = 3; p < 10; ++p) store(p, page(kPs, kPageData, 0));
    int kept = fetchDataPage(fc, 3, -1);
    ASSERT_GE(kept, fc->firstDataSlot);
    for (int p = 4; p < 10; ++p) {
        int s = fetchDataPage(fc, static_cast<std::int16_t>(p), kept);
        ASSERT_GE(s, fc->firstDataSlot);
        EXPECT_LT(s, fc->slotCount);
        EXPECT_NE(s, kept);
        EXPECT_EQ(slotsOf(fc)[kept].pageNo, 3);
    }
    // A cached page is returned as it is, without reading the file.
    fault::resetCounts();
    EXPECT_EQ(fetchDataPage(fc, 3, -1), kept);
    EXPECT_EQ(fault::calls(plat::FaultPoint::Read), 0);

    // The index group has two slots; the kept one survives as well.
    slotsOf(fc)[0].pageNo = 1;  // the root lives in slot 0
    for (int p = 1; p <= 2; ++p) store(p, page(kPs, kPageIndex, 0));
    int i1 = fetchIndexPage(fc, 2, -1);
    ASSERT_GE(i1, 1);
    ASSERT_LT(i1, fc->firstDataSlot);
    for (int p : {4, 5, 6}) {
        store(p, page(kPs, kPageIndex, 0));
        int s = fetchIndexPage(fc, static_cast<std::int16_t>(p), i1);
        ASSERT_GE(s, 1);
        EXPECT_NE(s, i1);
        EXPECT_EQ(slotsOf(fc)[i1].pageNo, 2);
    }
    EXPECT_EQ(fetchIndexPage(fc, 1, -1), ZN_E_BAD_DATAFILE);  // the root is no index page

    // While an error stands only cached pages come back.
    fc->lastError = ZN_E_IO;
    EXPECT_EQ(fetchDataPage(fc, 3, -1), kept);
    EXPECT_EQ(fetchIndexPage(fc, 2, -1), i1);
    int uncached = 0;
    for (int p = 3; p < 10 && !uncached; ++p)
        if (heldBy(p) < 0) uncached = p;
    ASSERT_NE(uncached, 0);
    EXPECT_EQ(fetchDataPage(fc, static_cast<std::int16_t>(uncached), -1), ZN_E_IO);
}

TEST_P(PagerTest, DirtyVictimIsWrittenBackOnlyWhenEvicted) {
    start(10);
    for (int p = 3; p < 10; ++p) store(p, page(kPs, kPageData, 0));
    int s = fetchDataPage(fc, 3, -1);
    ASSERT_GE(s, 0);
    setPageField(slotsOf(fc)[s], 12);
    slotsOf(fc)[s].dirty = 1;
    // Nothing reaches the file before the commit (a page block of an
    // in-memory file, or a frame of the store, may be what the slot shows).
    auto onDisk = [&] {
        std::vector<std::uint8_t> b(kPs);
        EXPECT_EQ(plat::readAt(fc->osHandle, 3 * kPs, b.data(), kPs), kPs);
        return b;
    };
    if (!memory()) {
        EXPECT_EQ(onDisk(), page(kPs, kPageData, 0));
    }
    for (int p = 4; p < 10 && heldBy(3) >= 0; ++p) ASSERT_GE(fetchDataPage(fc, static_cast<std::int16_t>(p), -1), 0);
    EXPECT_EQ(heldBy(3), -1);
    EXPECT_EQ(stored(3), page(kPs, kPageData, 12));
    if (!memory()) {
        EXPECT_EQ(onDisk(), page(kPs, kPageData, 0));
    }
}

// A slot shows a kept page in place of a copy; when the transaction goes
// (rolled back, or the file closed) the slot keeps what it shows, and a
// change made through it reaches the file only by a commit.
TEST_P(PagerTest, ASlotKeepsThePageItShowsWhenItsFrameGoes) {
    if (memory()) GTEST_SKIP() << "in-memory files keep no transaction";
    start(10);
    for (int p = 3; p < 10; ++p) store(p, page(kPs, kPageData, static_cast<std::int16_t>(p)));
    ASSERT_EQ(commitFile(fc), 0);  // the pages are the file's now
    int a = fetchDataPage(fc, 3, -1);
    int b = fetchDataPage(fc, 4, a);
    ASSERT_GE(a, fc->firstDataSlot);
    ASSERT_GE(b, fc->firstDataSlot);
    setPageField(slotsOf(fc)[b], 40);
    slotsOf(fc)[b].dirty = 1;
    ASSERT_EQ(writeBackSlot(fc, b), 0);
    setPageField(slotsOf(fc)[b], 41);  // changed again, not written back
    abandonStore(fc);
    EXPECT_EQ(pageField(slotsOf(fc)[a]), 3);
    EXPECT_EQ(pageField(slotsOf(fc)[b]), 41);
    EXPECT_EQ(stored(4), page(kPs, kPageData, 4));
    // The slots work on with the buffers they were given, which no later
    // page is read into.
    for (int p = 5; p < 10; ++p) ASSERT_GE(fetchDataPage(fc, static_cast<std::int16_t>(p), a), 0);
    EXPECT_EQ(heldBy(3), a);
    EXPECT_EQ(pageField(slotsOf(fc)[a]), 3);
    EXPECT_EQ(heldBy(4), -1);
    EXPECT_EQ(pageField(slotsOf(fc)[fetchDataPage(fc, 4, a)]), 4);
}

TEST_P(PagerTest, FetchRefusesPagesOfTheWrongKindOrPlace) {
    struct Case {
        const char* what;
        bool index;
        std::int16_t pageNo;
        std::vector<std::uint8_t> bytes;
    };
    auto unevenIndex = page(kPs, kPageIndex, 7);  // entries are 8 bytes here
    const Case cases[] = {
        {"data page fetched as index", true, 3, page(kPs, kPageData, 0)},
        {"index page fetched as data", false, 3, page(kPs, kPageIndex, 8)},
        {"fill past the data area", false, 3, page(kPs, kPageData, kPs - 2)},
        {"negative fill", false, 3, page(kPs, kPageData, -1)},
        {"index fill not whole entries", true, 3, unevenIndex},
        {"page 0", false, 0, page(kPs, kPageData, 0)},
        {"page past the end", false, 4, page(kPs, kPageData, 0)},
        {"the root page", false, 1, page(kPs, kPageData, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        slotsOf(fc)[0].pageNo = 1;
        if (c.pageNo >= 1 && c.pageNo < 4) store(c.pageNo, c.bytes);
        int r = c.index ? fetchIndexPage(fc, c.pageNo, -1) : fetchDataPage(fc, c.pageNo, -1);
        EXPECT_EQ(r, ZN_E_BAD_DATAFILE);
        EXPECT_EQ(fc->lastError, ZN_E_BAD_DATAFILE);
        if (c.pageNo > 1) {
            EXPECT_EQ(heldBy(c.pageNo), -1);
        }
        TearDown();
    }
}

TEST_P(PagerTest, IoFailureSticksUntilReset) {
    start();
    fc->pageCount = 10;  // the header claims pages that are not there
    EXPECT_EQ(fetchDataPage(fc, 8, -1), ZN_E_IO);
    EXPECT_EQ(fc->lastError, ZN_E_IO);
    std::int64_t before = storedPages();
    EXPECT_EQ(allocatePage(fc), ZN_E_IO);
    EXPECT_EQ(takeDataSlot(fc, -1), ZN_E_IO);
    EXPECT_EQ(freeChain(fc, 3, -1), ZN_E_IO);
    EXPECT_EQ(storedPages(), before);
}

TEST_P(PagerTest, FileIsFullAt32767Pages) {
    start();
    fc->pageCount = 32767;
    EXPECT_EQ(allocatePage(fc), ZN_E_FILE_FULL);
    EXPECT_EQ(fc->lastError, ZN_E_FILE_FULL);
}

TEST_P(PagerTest, ReadingAPageMovesItOutOfAnyOtherSlot) {
    start(6);
    store(4, page(kPs, kPageData, 0));
    int d = fetchDataPage(fc, 4, -1);
    ASSERT_GE(d, 0);
    setPageField(slotsOf(fc)[d], 21);
    slotsOf(fc)[d].dirty = 1;
    // The same page read into another slot (as a chain walk would) sees the
    // pending change, and only one slot holds the page afterwards.
    int other = takeDataSlot(fc, d);
    ASSERT_GE(other, 0);
    EXPECT_EQ(readPageIntoSlot(fc, 4, other), 0);
    EXPECT_EQ(pageField(slotsOf(fc)[other]), 21);
    EXPECT_EQ(heldBy(4), other);
}

class FlushTest : public vvtest::StorageTest {};

TEST_F(FlushTest, WritesSlotsHeaderCountsAndUserTypes) {
    Dictionary* d = nullptr;
    std::int16_t dh = allocDictEntry(&d);
    ASSERT_GE(dh, 0);
    d->userTypeCount = 2;
    d->userTypes = static_cast<UserType*>(zn_alloc_mem(2 * sizeof(UserType), 0));
    d->userTypes[0] = {1600, 12};
    d->userTypes[1] = {-2, 0x0102};

    FileControl* fc = setUp(vvtest::Layout{}, dir.wfile("f.dat"));
    ASSERT_NE(fc, nullptr);
    fc->dictHandle = dh;
    ASSERT_EQ(createDataFile(fc), 0);
    ASSERT_EQ(plat::writeAt(fc->osHandle, 0, std::vector<std::uint8_t>(4 * kPs).data(), 4 * kPs), 4 * kPs);

    EXPECT_EQ(flushFile(fc), ZN_E_NOT_OPEN);
    EXPECT_EQ(fc->lastError, ZN_E_NOT_OPEN);
    fc->lastError = 0;
    fc->diskFileOpen = 1;
    fc->openMode = 0;
    EXPECT_EQ(flushFile(fc), ZN_E_READ_ONLY);
    EXPECT_EQ(fc->lastError, 0);

    fc->openMode = 1;
    fc->pageCount = 4;
    fc->rootPage = 1;
    fc->freePageHead = -1;
    fc->recordCount = 0x01020304;
    fc->headerDirty = 1;
    fc->userTypesDirty = 1;
    CacheSlot& s = slotsOf(fc)[1];
    s.pageNo = 2;
    s.buffer[0] = kPageIndex;
    s.buffer[kPs - 1] = 0xEE;
    s.dirty = 1;
    EXPECT_EQ(flushFile(fc), 0);
    EXPECT_FALSE(s.dirty);
    EXPECT_FALSE(fc->headerDirty);
    EXPECT_FALSE(fc->userTypesDirty);
    plat::closeFile(fc->osHandle);
    fc->diskFileOpen = 0;
    fc->osHandle = plat::kInvalidFile;

    auto file = vvtest::readFile(dir.file("f.dat"));
    ASSERT_EQ(file.size(), 4u * kPs);
    std::vector<std::uint8_t> header(kPs, 0);
    const std::uint8_t counts[] = {4, 0, 1, 0, 0xFF, 0xFF, 4, 3, 2, 1};
    std::memcpy(header.data() + 16, counts, sizeof counts);
    const std::uint8_t types[] = {2, 0, 0x40, 0x06, 12, 0, 0xFE, 0xFF, 0x02, 0x01};
    std::memcpy(header.data() + 54, types, sizeof types);
    EXPECT_EQ(vvtest::slice(file, kPs, 0), header);
    auto p2 = page(kPs, kPageIndex, 0);
    p2[kPs - 1] = 0xEE;
    EXPECT_EQ(vvtest::slice(file, kPs, 2), p2);
}

}  // namespace
