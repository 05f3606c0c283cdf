// The tree: key order, page search, locate, stepping between data pages,
// shifting bytes inside a page, and damaged trees.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/status.h"
#include "storage/page.h"
#include "storage/tree.h"
#include "storage_fixture.h"

using namespace vv;
using vvtest::Bytes;
using vvtest::le16;
using vvtest::le32;
using vvtest::text;
using vvtest::Tree;
using vvtest::operator+;

namespace {

// Each test loads hand-built page images into a file of its own and walks them through the cache.
// Expected values are byte positions inside a page's data area, which starts at page offset 3, so
// with the default layout index entries stand at 0, 8, 16 and so on.
class TreeTest : public vvtest::StorageTest {
protected:
    // Root: AA0005 -> index 2, FF -> index 5.  Index 2: AA0002 -> data 3,
    // AA0005 -> data 4.  Index 5: FF -> data 6.
    std::vector<Bytes> samplePages() {
        Tree t;
        // A page's place in this list is its page number. Page 0 can stay all zeros because
        // loadPages sets the page count, root and free list head in the file control itself.
        return {
            Bytes(512, 0),
            t.indexPage({{text("AA0005"), 2}, {t.maxKey(), 5}}),
            t.indexPage({{text("AA0002"), 3}, {text("AA0005"), 4}}),
            t.dataPage({Tree::record("AA", "0001"), Tree::record("AA", "0002")}),
            t.dataPage({Tree::record("AA", "0003", Bytes(20, 7)), Tree::record("AA", "0005")}),
            t.indexPage({{t.maxKey(), 6}}),
            t.dataPage({Tree::record("BB", "0001"), t.endRecord()}),
        };
    }
    // The path is not empty, so the file is on disk and reads go through the cache slots. The
    // entry also stays in `fc` for the helpers and the test body.
    FileControl* load(const std::vector<Bytes>& pages, const vvtest::Layout& l = {}) {
        fc = setUp(l, dir.wfile("t.dat"));
        EXPECT_NE(fc, nullptr);
        loadPages(fc, pages);
        return fc;
    }
    // A path holds the cache slot, not the page, and which slot a page lands in depends on the
    // cache; tests therefore compare page numbers.
    int dataPageOf(const TreePath& p) { return slotsOf(fc)[p.dataSlot].pageNo; }

    FileControl* fc = nullptr;
};

TEST_F(TreeTest, KeysCompareAsUnsignedNumbersOrUnsignedBytes) {
    // An empty path sets the entry up in memory; comparing keys needs only the layout, so no pages
    // are loaded.
    FileControl* text6 = setUp(vvtest::Layout{}, L"");
    vvtest::Layout numeric;
    numeric.keyType = ZN_KEYTYPE_NUMERIC;
    FileControl* num = setUp(numeric, L"");
    ASSERT_TRUE(text6 && num);
    // Only the sign of compareKeys counts, so it is folded to -1, 0 or 1.
    auto cmp = [](FileControl* f, const Bytes& a, const Bytes& b) {
        int c = compareKeys(f, a.data(), b.data());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    EXPECT_EQ(cmp(num, le32(0xFF), le32(0x100)), -1);  // bytewise it would be greater
    // Read as signed 32-bit numbers, 0x80000000 would be negative and come first.
    EXPECT_EQ(cmp(num, le32(0x80000000u), le32(0x7FFFFFFF)), 1);
    EXPECT_EQ(cmp(num, le32(0xFFFFFFFFu), le32(0xFFFFFFFFu)), 0);
    EXPECT_EQ(cmp(num, le32(1), le32(0xFFFFFFFFu)), -1);
    // Signed bytes would put 0x80 below 0x7F. The literals are split after the escape because a
    // hex escape would otherwise take the digits that follow into itself.
    EXPECT_EQ(cmp(text6, text("AA\x80" "000"), text("AA\x7F" "999")), 1);
    EXPECT_EQ(cmp(text6, text("AB0000"), text("AA9999")), 1);
    EXPECT_EQ(cmp(text6, text("AA0001"), text("AA0001")), 0);
}

TEST_F(TreeTest, WholeEntriesDividesEveryFillByEveryEntrySize) {
    FileControl f{};
    for (int keyLength = 1; keyLength <= 50; ++keyLength) {
        setEntrySize(&f, keyLength);
        // An entry is the key and a 2-byte child page number. With a key of 6 bytes a fill of 24
        // gives 3 entries and 25 gives -1; a fill of 0 gives 0 entries, not -1.
        const int es = keyLength + 2;
        for (int fill = 0; fill < 32768; ++fill)
            ASSERT_EQ(wholeEntries(&f, fill), fill % es == 0 ? fill / es : -1) << "fill " << fill << ", entries of " << es;
        // A reciprocal of another size still gives the right answer.
        const std::uint32_t own = f.entryReciprocal;
        for (std::uint32_t wrong : {0u, own + 1, own / 2}) {
            f.entryReciprocal = wrong;
            // Fills at the edges: none, exact multiples, one byte too many, the largest multiple
            // below 32768 (32760 for entries of 8 bytes) and the largest fill itself.
            for (int fill : {0, es, 7 * es, 7 * es + 1, 32767 / es * es, 32767})
                ASSERT_EQ(wholeEntries(&f, fill), fill % es == 0 ? fill / es : -1) << "fill " << fill;
        }
    }
}

TEST_F(TreeTest, PageSearchFindsTheFirstEntryNotLess) {
    Tree t;
    // Sizes 1 to 7 take the search through odd and even entry counts, including a page with the
    // all-0xFF entry alone.
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::pair<Bytes, std::int16_t>> entries;
        auto key = [](int v) {
            char b[8];
            std::snprintf(b, sizeof b, "AA%04d", v);
            return text(b);
        };
        // Keys go up in steps of two, so even probes can match and odd ones fall between entries.
        // With n = 3 the page holds AA0010, AA0012 and all 0xFF; probe 11 must give entry 1,
        // position 8, kGreater.
        for (int i = 0; i < n - 1; ++i) entries.push_back({key(10 + 2 * i), 3});
        entries.push_back({t.maxKey(), 3});
        load({Bytes(512, 0), t.indexPage(entries), t.indexPage({{t.maxKey(), 3}}), t.dataPage({t.endRecord()})});
        for (int probe = 9; probe <= 10 + 2 * n; ++probe) {
            Bytes probeKey = key(probe);
            // The expected entry comes from a plain linear scan. It stops at the last entry at the
            // latest, as no probe is above all 0xFF.
            int expect = 0;
            while (expect < n - 1 && entries[static_cast<std::size_t>(expect)].first < probeKey) ++expect;
            bool equal = entries[static_cast<std::size_t>(expect)].first == probeKey;
            std::int16_t pos = -1, child = -1;
            EXPECT_EQ(pageSearch(fc, probeKey.data(), 0, &pos, &child), equal ? kFound : kGreater);
            EXPECT_EQ(pos, expect * 8);
            EXPECT_EQ(child, 3);
        }
        // Releases this round's file entry before the next load sets up another; the framework
        // still calls TearDown once more after the test.
        TearDown();
    }
}

TEST_F(TreeTest, LocateGivesThePathAndOutcome) {
    load(samplePages());
    struct Case {
        const char* key;
        int outcome, rootPos, indexPos, dataPage, dataPos;
    };
    // kGreater means the path stands on the first record above the key. AA0003 carries 20 item
    // bytes and is 2 + 6 + 20 = 28 long, so AA0005 starts at 28. AA0006 is above the first root
    // entry and so takes the second, at 8, down to page 6.
    const Case cases[] = {
        {"AA0000", kGreater, 0, 0, 3, 0},  {"AA0001", kFound, 0, 0, 3, 0},   {"AA0002", kFound, 0, 0, 3, 8},
        {"AA0003", kFound, 0, 8, 4, 0},    {"AA0004", kGreater, 0, 8, 4, 28}, {"AA0005", kFound, 0, 8, 4, 28},
        {"AA0006", kGreater, 8, 0, 6, 0},  {"BB0002", kGreater, 8, 0, 6, 8},  {"zz9999", kGreater, 8, 0, 6, 8},
        {"\xFF\xFF\xFF\xFF\xFF\xFF", kFound, 8, 0, 6, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TreePath p{};
        EXPECT_EQ(locate(fc, reinterpret_cast<const std::uint8_t*>(c.key), &p), c.outcome);
        EXPECT_EQ(p.rootPos, c.rootPos);
        EXPECT_EQ(p.indexPos, c.indexPos);
        EXPECT_EQ(dataPageOf(p), c.dataPage);
        EXPECT_EQ(p.dataPos, c.dataPos);
        // Slot 0 holds the root and data pages start at firstDataSlot, so an index page must sit
        // between them.
        EXPECT_GE(p.indexSlot, 1);
        EXPECT_LT(p.indexSlot, fc->firstDataSlot);
    }
}

TEST_F(TreeTest, EveryKeyOfANewFileLocatesTheEndRecord) {
    Tree t;
    load({Bytes(512, 0), t.indexPage({{t.maxKey(), 2}}), t.indexPage({{t.maxKey(), 3}}), t.dataPage({t.endRecord()})});
    // The key is read by its length, so the zero bytes of the first one do not end it.
    for (const char* key : {"\0\0\0\0\0\0", "AA0001", "\xFE\xFF\xFF\xFF\xFF\xFF"}) {
        TreePath p{};
        EXPECT_EQ(locate(fc, reinterpret_cast<const std::uint8_t*>(key), &p), kGreater);
        EXPECT_EQ(dataPageOf(p), 3);
        EXPECT_EQ(p.dataPos, 0);
    }
}

TEST_F(TreeTest, NumericKeysOrderAsNumbersWithTheEndRecordLast) {
    vvtest::Layout l;
    l.keyType = ZN_KEYTYPE_NUMERIC;
    Tree t;
    t.keyLength = 4;
    auto rec = [](std::uint32_t n) { return le16(8) + text("CC") + le32(n); };
    // Built by hand because Tree::endRecord has no class bytes in front of the key. Here the key
    // is the 4-byte number alone, and the class before it moves it to offset 4.
    Bytes end = le16(8) + Bytes(2, 0) + t.maxKey();
    load({Bytes(512, 0), t.indexPage({{t.maxKey(), 2}}), t.indexPage({{t.maxKey(), 3}}),
          t.dataPage({rec(1), rec(0x100), rec(0x80000000u), end})},
         l);
    EXPECT_EQ(fc->keyOffset, 4);
    struct Case {
        std::uint32_t key;
        int outcome, dataPos;
    };
    // Records are 8 bytes long, so they start at 0, 8, 16 and 24. Key 0xFF stops at 8, before
    // 0x100, though that number's first stored byte is 0; 0x7FFFFFFF stops at 16, before
    // 0x80000000.
    for (const Case& c : {Case{0, kGreater, 0}, Case{0xFF, kGreater, 8}, Case{0x100, kFound, 8},
                          Case{0x7FFFFFFF, kGreater, 16}, Case{0xFFFFFFFE, kGreater, 24}, Case{0xFFFFFFFF, kFound, 24}}) {
        SCOPED_TRACE(c.key);
        Bytes key = le32(c.key);
        TreePath p{};
        EXPECT_EQ(locate(fc, key.data(), &p), c.outcome);
        EXPECT_EQ(p.dataPos, c.dataPos);
    }
}

TEST_F(TreeTest, DamagedTreesGiveErroneousDatafile) {
    struct Case {
        const char* what;
        int pageNo;
        Bytes bytes;
        const char* key;
    };
    Tree t;
    Bytes zeroLength = t.dataPage({Tree::record("AA", "0001"), Tree::record("AA", "0002")});
    // Offset 3 is the length field of the first record. The three damaged lengths are 0, 200
    // against a fill of 16, and 4, less than the record head of 8.
    put16(zeroLength.data() + 3, 0);
    Bytes pastFill = zeroLength;
    put16(pastFill.data() + 3, 200);
    Bytes shortHead = zeroLength;
    put16(shortHead.data() + 3, 4);
    Bytes unevenRoot = t.indexPage({{text("AA0005"), 2}, {t.maxKey(), 5}});
    // Two entries fill 16 bytes; 15 is no multiple of 8.
    put16(unevenRoot.data() + 1, 15);
    Bytes freeKind = t.dataPage({Tree::record("BB", "0001"), t.endRecord()});
    freeKind[0] = 3;
    // Each key is chosen so that its search meets the damage: AA0002 has to step over the first
    // record of page 3, and BB0001 and BB0002 go down by the second root entry through page 5 to
    // page 6.
    const Case cases[] = {
        {"zero entry length", 3, zeroLength, "AA0002"},
        {"entry past the fill", 3, pastFill, "AA0002"},
        {"entry shorter than the record head", 3, shortHead, "AA0002"},
        {"root child outside the file", 1, t.indexPage({{text("AA0005"), 2}, {t.maxKey(), 99}}), "BB0001"},
        {"index child is the root", 5, t.indexPage({{t.maxKey(), 1}}), "BB0001"},
        {"index child is an index page", 5, t.indexPage({{t.maxKey(), 2}}), "BB0001"},
        {"data page without the promised key", 6, t.dataPage({Tree::record("BB", "0001")}), "BB0002"},
        {"root without the all-0xFF entry", 1, t.indexPage({{text("AA0005"), 2}}), "BB0001"},
        {"root fill not whole entries", 1, unevenRoot, "AA0001"},
        {"root fill zero", 1, t.indexPage({}), "AA0001"},
        {"data page of another kind", 6, freeKind, "BB0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pages = samplePages();
        pages[static_cast<std::size_t>(c.pageNo)] = c.bytes;
        load(pages);
        TreePath p{};
        // Cleared first, so the text checked below can only come from this locate.
        vv::clearDamageSite();
        EXPECT_EQ(locate(fc, reinterpret_cast<const std::uint8_t*>(c.key), &p), ZN_E_BAD_DATAFILE);
        EXPECT_EQ(fc->lastError, ZN_E_BAD_DATAFILE);
        // The place that noticed it comes with the code.
        EXPECT_EQ(vv::damageSiteText().rfind("storage/", 0), 0u) << vv::damageSiteText();
        TearDown();
    }
}

TEST_F(TreeTest, StepsVisitEveryDataPageAndStopAtBothEnds) {
    load(samplePages());
    TreePath p{};
    ASSERT_EQ(locate(fc, reinterpret_cast<const std::uint8_t*>("AA0001"), &p), kFound);
    std::vector<int> forward{dataPageOf(p)};
    int r;
    // A step returns 1 when it reached a page, 0 at the end of the tree and a negative code on an
    // error.
    while ((r = nextDataPage(fc, &p, p.dataSlot)) == 1) {
        forward.push_back(dataPageOf(p));
        EXPECT_EQ(p.dataPos, 0);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(forward, (std::vector<int>{3, 4, 6}));
    // A step refused at the end leaves the path on the last page, where the way back starts.
    EXPECT_EQ(nextDataPage(fc, &p, p.dataSlot), 0);

    std::vector<int> backward{dataPageOf(p)};
    for (;;) {
        std::int16_t left = p.dataSlot;
        int leftPage = dataPageOf(p);
        // Passing the slot just left keeps it from being reused for the page being fetched, so
        // both neighbours are cached at once.
        r = previousDataPage(fc, &p, left);
        if (r != 1) break;
        EXPECT_NE(p.dataSlot, left);
        EXPECT_EQ(slotsOf(fc)[left].pageNo, leftPage);  // the page left stays cached
        backward.push_back(dataPageOf(p));
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(backward, (std::vector<int>{6, 4, 3}));
    EXPECT_EQ(p.rootPos, 0);
    EXPECT_EQ(p.indexPos, 0);

    // A kept path that no longer fits the cached pages is refused.
    for (TreePath bad : {TreePath{0, 9, 0, 3, 0}, TreePath{0, 0, 0, 3, 0}, TreePath{16, p.indexSlot, 0, 3, 0},
                         TreePath{0, p.indexSlot, 3, 3, 0}, TreePath{0, p.indexSlot, -8, 3, 0}}) {
        // The paths name index slot 9, then slot 0, where the root sits; root position 16, just
        // past its two entries; and index positions 3 and -8, one inside an entry and one before
        // the first.
        fc->lastError = 0;
        EXPECT_EQ(nextDataPage(fc, &bad, -1), ZN_E_BAD_DATAFILE);
        fc->lastError = 0;
        EXPECT_EQ(previousDataPage(fc, &bad, -1), ZN_E_BAD_DATAFILE);
    }
}

TEST_F(TreeTest, ShiftOpensAndClosesGapsInsideTheDataArea) {
    load(samplePages());
    int s = fetchDataPage(fc, 4, -1);
    ASSERT_GE(s, 0);
    CacheSlot& slot = slotsOf(fc)[s];
    // A copy, since the shifts change the buffer in place.
    Bytes before(slot.buffer, slot.buffer + 512);
    ASSERT_EQ(pageField(slot), 36);

    // shiftPage takes the target before the source: the bytes from 28 up to the fill move to 38,
    // and the fill grows by the difference, 36 + 10 = 46.
    ASSERT_EQ(shiftPage(fc, s, 28 + 10, 28), 0);  // a gap of 10 bytes before AA0005
    EXPECT_EQ(pageField(slot), 46);
    EXPECT_EQ(Bytes(slot.buffer + 3 + 38, slot.buffer + 3 + 46), Bytes(before.begin() + 3 + 28, before.begin() + 3 + 36));
    ASSERT_EQ(shiftPage(fc, s, 28, 38), 0);
    EXPECT_EQ(pageField(slot), 36);
    EXPECT_EQ(Bytes(slot.buffer + 3, slot.buffer + 3 + 36), Bytes(before.begin() + 3, before.begin() + 3 + 36));
    EXPECT_EQ(Bytes(slot.buffer + 3 + 36, slot.buffer + 3 + 46), Bytes(10, 0));  // the old tail is cleared

    // Moving 28 down to 0 overwrites the first record; the fill drops to 36 - 28 = 8 and the 28
    // bytes behind it are zeroed.
    ASSERT_EQ(shiftPage(fc, s, 0, 28), 0);  // remove the first entry
    EXPECT_EQ(pageField(slot), 8);
    EXPECT_EQ(Bytes(slot.buffer + 3, slot.buffer + 11), Tree::record("AA", "0005"));
    EXPECT_EQ(Bytes(slot.buffer + 11, slot.buffer + 3 + 36), Bytes(28, 0));

    EXPECT_EQ(shiftPage(fc, s, 600, 0), ZN_E_BAD_DATAFILE);  // past the data area
    fc->lastError = 0;
    // A fill of 700 cannot fit a 512-byte page, so even a shift that moves nothing is refused.
    setPageField(slot, 700);
    EXPECT_EQ(shiftPage(fc, s, 0, 0), ZN_E_BAD_DATAFILE);
}

}  // namespace
