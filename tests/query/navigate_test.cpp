// Finding and walking: the cases the model run does not pin down.
#include <algorithm>

#include "engine/le.h"
#include "query/db_fixture.h"
#include "query/search.h"

namespace vvtest {
namespace {

// Checks finding, stepping, seeking and filtering on small files whose records are known exactly.
// The Navigate fixture opens a file and builds three records, but a test stores them itself by
// calling saveAll(). The calls share the file's current record: first, last, find and seek place
// it, and a step without a record moves on from it, so the order of the lines in a test matters.
// Results are compared as bytes, with empty bytes for "no record". The tests after the fixture's
// own use files of their own for emptied pages and for the ends of the key range.
const KeyLayout kText{0, 1, 4, 10};
const KeyLayout kNumeric{ZN_KEYTYPE_NUMERIC, 2, 2, 4};

class Navigate : public RecordTest, public ::testing::WithParamInterface<Access> {
protected:
    TestDb db;
    // Built by SetUp() but not yet stored, so that a test can start with an empty file.
    Bytes k10, k20, k30;
    void SetUp() override {
        RecordTest::SetUp();
        open(db, kText, 1024, GetParam());
        k10 = db.record("PERS", "K10", filled(20, 1));
        k20 = db.record("PERS", "K20", filled(700, 2));  // body in a chain
        k30 = db.record("PERS", "K30", filled(5, 3));
    }
    void saveAll() {
        ASSERT_EQ(db.save(k10), 0);
        ASSERT_EQ(db.save(k20), 0);
        ASSERT_EQ(db.save(k30), 0);
    }
    // Looks in class PERS, the class of the three records, and leaves the found record as the
    // current one.
    Bytes findText(const char* obj, std::int16_t mode) {
        return TestDb::take(znfindrec(db.handle(), "PERS", obj, mode));
    }
    // Without an argument the step goes on from the current record; with one it starts from the
    // key of that record, stored or not.
    Bytes next(const Bytes* r = nullptr) {
        return TestDb::take(znnextrec(db.handle(), r ? const_cast<std::uint8_t*>(r->data()) : nullptr));
    }
    Bytes prev(const Bytes* r = nullptr) {
        return TestDb::take(znprevrec(db.handle(), r ? const_cast<std::uint8_t*>(r->data()) : nullptr));
    }
};

TEST_P(Navigate, AnEmptyFileReturnsNothingAndNeverTheEndRecord) {
    EXPECT_EQ(TestDb::take(znfirstrec(db.handle())), Bytes{});
    EXPECT_EQ(TestDb::take(znlastrec(db.handle())), Bytes{});
    EXPECT_EQ(next(), Bytes{});
    EXPECT_EQ(prev(), Bytes{});
    for (std::int16_t mode = 0; mode <= 4; ++mode) EXPECT_EQ(findText("K10", mode), Bytes{}) << mode;
    EXPECT_EQ(db.fc()->lastError, 0);
    // With records, a search beyond the last one meets only the end record.
    saveAll();
    for (std::int16_t mode : {1, 2, 3, 9}) EXPECT_EQ(findText("ZZZ", mode), Bytes{}) << mode;
    // Fourteen bytes of FF fill the whole key, 4 for the class and 10 for the object. That is the
    // key of the end record, so even an exact search for it must return nothing.
    std::uint8_t allFF[14];
    std::memset(allFF, 0xFF, sizeof allFF);
    EXPECT_EQ(TestDb::take(vv::searchRecord(db.fc(), vv::SearchMode::Exact, allFF, true, vv::FetchPart::Record, nullptr)),
              Bytes{});
    EXPECT_EQ(next(&k30), Bytes{});
    EXPECT_EQ(db.fc()->lastError, 0);
}

TEST_P(Navigate, FindModes) {
    saveAll();
    // K20 is stored and K15 is not, but lies between K10 and K20, so the table shows what the
    // modes do in either case. The number 77 is none of the named modes and still finds the next
    // record.
    struct Case {
        const char* obj;
        std::int16_t mode;
        const Bytes* want;
    } cases[] = {
        {"K20", ZN_FIND_EXACT, &k20},         {"K15", ZN_FIND_EXACT, nullptr},
        {"K20", ZN_FIND_EQUAL_OR_NEXT, &k20}, {"K15", ZN_FIND_EQUAL_OR_NEXT, &k20},
        {"K31", ZN_FIND_EQUAL_OR_NEXT, nullptr}, {"A", ZN_FIND_AT_OR_AFTER, &k10},
        {"K15", 77, &k20},                    {"K20", ZN_FIND_NEXT, &k30},
        {"K15", ZN_FIND_NEXT, &k20},          {"K30", ZN_FIND_NEXT, nullptr},
        {"K20", ZN_FIND_PREVIOUS, &k10},      {"K15", ZN_FIND_PREVIOUS, &k10},
        {"K10", ZN_FIND_PREVIOUS, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(findText(c.obj, c.mode), c.want ? *c.want : Bytes{}) << c.obj << " mode " << c.mode;
}

TEST_P(Navigate, StepsFromAGivenRecordWhetherOrNotItIsStored) {
    saveAll();
    // Built but not saved: it only marks a place between K10 and K20.
    Bytes k15 = db.record("PERS", "K15");
    EXPECT_EQ(next(&k15), k20);
    EXPECT_EQ(prev(&k15), k10);
    EXPECT_EQ(next(&k10), k20);
    EXPECT_EQ(prev(&k30), k20);
    EXPECT_EQ(prev(&k10), Bytes{});
    ASSERT_EQ(db.remove(k20), 0);
    // The deleted record still gives its place, so the steps return its neighbours on both sides.
    EXPECT_EQ(next(&k20), k30);
    EXPECT_EQ(prev(&k20), k10);
}

TEST_P(Navigate, SeekThenStep) {
    saveAll();
    ASSERT_EQ(znseek(db.handle(), "PERS", "K20"), 0);
    EXPECT_EQ(next(), k30);
    // The step before has moved the current record to K30, so the key is sought again before
    // stepping the other way.
    ASSERT_EQ(znseek(db.handle(), "PERS", "K20"), 0);
    EXPECT_EQ(prev(), k10);
    // Seeking a key that is not stored succeeds too; the steps then return the records on either
    // side of it.
    ASSERT_EQ(znseek(db.handle(), "PERS", "K15"), 0);
    EXPECT_EQ(next(), k20);
    ASSERT_EQ(znseek(db.handle(), "PERS", "K15"), 0);
    EXPECT_EQ(prev(), k10);
    // A blank class sorts before every stored one.
    ASSERT_EQ(znseek(db.handle(), nullptr, "K99"), 0);
    EXPECT_EQ(next(), k10);
    EXPECT_EQ(znseek(-5, "PERS", "K10"), ZN_E_BAD_FILE_HANDLE);
}

TEST_P(Navigate, AttachmentCallsLeaveTheCurrentRecord) {
    saveAll();
    ASSERT_EQ(db.saveWith(k30, filled(50, 9)), 0);
    EXPECT_EQ(TestDb::take(znfirstrec(db.handle())), k10);
    // The walk stands on K10. Reading the attachment of K30 must not move it, otherwise the next
    // step would find nothing instead of K20.
    EXPECT_EQ(db.attachment(k30), filled(50, 9));
    EXPECT_EQ(next(), k20);
    EXPECT_EQ(zngetahmlen(db.handle(), k30.data()), 50);
    EXPECT_EQ(next(), k30);
    EXPECT_EQ(prev(), k20);
    // The walk stands on K20. Had saving K10 moved it there, the next step would return K20 again
    // and not K30.
    ASSERT_EQ(db.saveWith(k10, filled(10, 1)), 0);
    EXPECT_EQ(next(), k30);
    ASSERT_EQ(zndeleteahm(db.handle(), k10.data()), 0);
    EXPECT_EQ(prev(), k20);
}

TEST_P(Navigate, ExistenceTestsDoNotDisturbAWalk) {
    // Sixty bodies of 200 bytes need far more than one page of 1024, so the lookups during the
    // walk go to other pages than the walk itself.
    for (int i = 0; i < 60; ++i) {
        char obj[12];
        std::snprintf(obj, sizeof obj, "N%03d", i);
        ASSERT_EQ(db.save(db.record("PERS", obj, filled(200, static_cast<std::uint8_t>(i)))), 0);
    }
    int seen = 0;
    std::string previous;
    for (void* r = znfirstrec(db.handle()); r; r = znnextrec(db.handle(), nullptr)) {
        Bytes b = TestDb::take(r);
        std::string obj = db.objOf(b);
        // Strictly rising identifiers show that no record is returned twice; the count after the
        // loop shows that none is left out.
        EXPECT_LT(previous, obj);
        previous = obj;
        ++seen;
        // The last key, the first key and one that sorts before both and is not stored: wherever
        // the lookup ends, the walk must go on from its own record.
        EXPECT_EQ(znexistrec(db.handle(), "PERS", "N059"), 1);
        EXPECT_EQ(znexistrec(db.handle(), "PERS", "N000"), 1);
        EXPECT_EQ(znexistrec(db.handle(), "PERS", "M"), 0);
    }
    EXPECT_EQ(seen, 60);
}

TEST_P(Navigate, FiltersSkipFailingRecordsButNotAnExactFind) {
    saveAll();
    ASSERT_EQ(znsetfilter(db.handle(), ZN_FILTER_OBJID, ZN_FILTER_GE, "K20", 3), 0);
    EXPECT_EQ(TestDb::take(znfirstrec(db.handle())), k20);
    EXPECT_EQ(next(), k30);
    EXPECT_EQ(next(), Bytes{});
    EXPECT_EQ(TestDb::take(znlastrec(db.handle())), k30);
    EXPECT_EQ(prev(), k20);
    EXPECT_EQ(prev(), Bytes{});
    // An exact find returns K10 although the filter rejects it, while the search from K05 passes
    // over K10 to the first record that passes.
    EXPECT_EQ(findText("K10", ZN_FIND_EXACT), k10);
    EXPECT_EQ(findText("K05", ZN_FIND_EQUAL_OR_NEXT), k20);
    // The second filter is added to the first: no identifier is both from K20 up and below it. Had
    // it replaced the first, K10 would be returned.
    ASSERT_EQ(znsetfilter(db.handle(), ZN_FILTER_OBJID, ZN_FILTER_LT, "K20", 3), 0);
    EXPECT_EQ(TestDb::take(znfirstrec(db.handle())), Bytes{});
    ASSERT_EQ(znresetfilter(db.handle()), 0);
    EXPECT_EQ(TestDb::take(znfirstrec(db.handle())), k10);
}

TEST_P(Navigate, InvalidHandles) {
    EXPECT_EQ(znfirstrec(-1), nullptr);
    EXPECT_EQ(znlastrec(999), nullptr);
    EXPECT_EQ(znnextrec(-1, nullptr), nullptr);
    EXPECT_EQ(znprevrec(-1, k10.data()), nullptr);
    EXPECT_EQ(znfindrec(-1, "PERS", "K10", 0), nullptr);
    EXPECT_EQ(zngetlasterror(-1), ZN_E_BAD_FILE_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Modes, Navigate, ::testing::Values(Access::PerCall, Access::QuickUpdate, Access::InMemory),
                         accessParamName);

// Walks pass over empty data pages, which only a damaged file holds: with a
// run of two emptied in the middle of the file, a walk in either direction,
// opened per call or held open, returns every other record and ends
// without an error.
TEST_F(RecordTest, WalksStepOverARunOfEmptyDataPages) {
    // The key sizes must agree with kText. An index entry is a key followed by a page number of
    // two bytes, 16 bytes in all.
    constexpr int kPage = 512;
    constexpr int kKeyLength = 14;  // class 4 + object 10
    constexpr int kEntrySize = kKeyLength + 2;
    std::vector<Bytes> records;
    {
        TestDb db;
        open(db, kText, kPage, Access::PerCall, "holes.vdz");
        // With its key and body a record takes at least 114 bytes, so a page of 512 holds four at
        // most and the 24 records need six data pages or more.
        for (int i = 0; i < 24; ++i) {
            char obj[12];
            std::snprintf(obj, sizeof obj, "R%02d", i);
            records.push_back(db.record("PERS", obj, filled(100, static_cast<std::uint8_t>(i))));
            ASSERT_EQ(db.save(records.back()), 0);
        }
    }
    const std::string path = dir.file("holes.vdz");
    Bytes file = readFile(path);
    // Page n begins at byte n * 512 of the file. A page has its fill, a 16-bit count of used
    // bytes, at offset 1 and its entries from offset 3.
    auto pageAt = [&](int n) { return file.data() + static_cast<std::ptrdiff_t>(n) * kPage; };
    // The data pages in key order: the children of the root's one index page.
    const std::uint8_t* root = pageAt(vv::get16(file.data() + 18));
    // The root must hold exactly one entry, so that the one index page read next lists all the
    // data pages.
    ASSERT_EQ(vv::get16(root + 1), kEntrySize);
    const std::uint8_t* index = pageAt(vv::get16(root + 3 + kKeyLength));
    std::vector<int> data;
    // The fill counts bytes, not entries: 96 means six entries, at positions 0 to 80, with the
    // page number behind the 14 key bytes of each.
    for (int pos = 0; pos < vv::get16(index + 1); pos += kEntrySize)
        data.push_back(vv::get16(index + 3 + pos + kKeyLength));
    ASSERT_GE(data.size(), 5u);
    // Empty the second and the third; their records (normal entries, each
    // a copy of its record) leave every walk.
    std::vector<Bytes> kept = records;
    for (int n : {data[1], data[2]}) {
        std::uint8_t* p = pageAt(n);
        for (int pos = 0, fill = vv::get16(p + 1); pos < fill;) {
            int size = vv::get16(p + 3 + pos);
            // A size of 0 would keep the loop at the same position for ever.
            ASSERT_GT(size, 0);
            Bytes entry(p + 3 + pos, p + 3 + pos + size);
            // Each entry has to match a saved record byte for byte. What remains in kept is what
            // the walks must return.
            auto at = std::find(kept.begin(), kept.end(), entry);
            ASSERT_NE(at, kept.end());
            kept.erase(at);
            pos += size;
        }
        // Keeps the page's first byte and clears the fill and the entries. The index still leads
        // to the page, so a walk comes to it and finds it empty.
        std::memset(p + 1, 0, kPage - 1);
    }
    // Both emptied pages must have held a record, or the walks would have no gap to cross.
    ASSERT_LE(kept.size(), records.size() - 2);
    writeFile(path, file);

    TestDb db;
    db.attach(kText, kPage, path);
    auto walk = [&](bool forward) {
        std::vector<Bytes> seen;
        for (void* r = forward ? znfirstrec(db.handle()) : znlastrec(db.handle()); r;
             r = forward ? znnextrec(db.handle(), nullptr) : znprevrec(db.handle(), nullptr))
            seen.push_back(TestDb::take(r));
        // Turned round, so that both directions can be compared with the same list.
        if (!forward) std::reverse(seen.begin(), seen.end());
        return seen;
    };
    // The file is first opened per call, then held open by znbeginquickread until the znendquick
    // after the loop.
    for (bool held : {false, true}) {
        if (held) {
            ASSERT_EQ(znbeginquickread(db.handle()), 0);
        }
        EXPECT_EQ(walk(true), kept) << (held ? "held open" : "per call");
        EXPECT_EQ(zngetlasterror(db.handle()), 0);
        EXPECT_EQ(walk(false), kept) << (held ? "held open" : "per call");
        EXPECT_EQ(zngetlasterror(db.handle()), 0);
    }
    EXPECT_EQ(znendquick(db.handle()), 0);
}

class NumericKeys : public RecordTest {};

TEST_F(NumericKeys, OrderIsUnsigned) {
    TestDb db;
    open(db, kNumeric, 512, Access::InMemory);
    // Saved out of order. Signed numbers would put 0x80000000 first, and comparing the stored
    // bytes from the low end would put it before 1; only an unsigned comparison gives the expected
    // list.
    for (std::uint32_t n : {0x80000000u, 1u, 0x7FFFFFFFu, 0xFEFEFEFDu}) ASSERT_EQ(db.save(db.record(n)), 0);
    std::vector<std::uint32_t> order;
    for (void* r = znfirstrec(db.handle()); r; r = znnextrec(db.handle(), nullptr)) {
        Bytes b = TestDb::take(r);
        order.push_back(vv::getU32(b.data() + db.fc()->objIdOffset));
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1u, 0x7FFFFFFFu, 0x80000000u, 0xFEFEFEFDu}));
    std::uint32_t probe = 0x7FFFFFFF;
    // Steps over the sign bit in both directions: the number after 0x7FFFFFFF is 0x80000000, and
    // the one before that is 0x7FFFFFFF.
    EXPECT_EQ(TestDb::take(znfindrec(db.handle(), nullptr, &probe, ZN_FIND_NEXT)), db.record(0x80000000u));
    probe = 0x80000000u;
    EXPECT_EQ(TestDb::take(znfindrec(db.handle(), nullptr, &probe, ZN_FIND_PREVIOUS)), db.record(0x7FFFFFFFu));
}

TEST_F(NumericKeys, LastRecordIsSoughtBelowTheKeyOfBytesFE) {
    TestDb db;
    open(db, kNumeric, 512, Access::InMemory);
    // Three of the four keys are at or above 0xFEFEFEFE, so 5 is the highest one below it and the
    // one that znlastrec returns.
    for (std::uint32_t n : {5u, 0xFEFEFEFEu, 0xFEFEFEFFu, 0xFFFFFFF0u}) ASSERT_EQ(db.save(db.record(n)), 0);
    EXPECT_EQ(TestDb::take(znlastrec(db.handle())), db.record(5u));
    // The records above it are still there for a forward walk.
    Bytes five = db.record(5u);
    EXPECT_EQ(TestDb::take(znnextrec(db.handle(), five.data())), db.record(0xFEFEFEFEu));
    Bytes top = db.record(0xFFFFFFF0u);
    EXPECT_EQ(TestDb::take(znprevrec(db.handle(), top.data())), db.record(0xFEFEFEFFu));
    EXPECT_EQ(TestDb::take(znnextrec(db.handle(), top.data())), Bytes{});
    // The end record's key is no record's.
    std::uint32_t end = 0xFFFFFFFFu;
    // The key of four FF bytes belongs to the end record: a save is refused, and the other calls
    // answer as for a key that is not stored.
    EXPECT_EQ(db.save(db.record(end)), ZN_E_RECORD_STRUCTURE);
    EXPECT_EQ(znexistrec(db.handle(), nullptr, &end), 0);
    EXPECT_EQ(zndeleterec(db.handle(), nullptr, &end), 1);
    EXPECT_EQ(TestDb::take(znfindrec(db.handle(), nullptr, &end, ZN_FIND_EXACT)), Bytes{});
    EXPECT_EQ(db.check(), "");
}

TEST_F(NumericKeys, TextKeysAboveTheFEKeyAreLeftToWalks) {
    TestDb db;
    open(db, kText, 512, Access::InMemory);
    Bytes low = db.record("PERS", "A");
    // Its class of FF bytes puts this key above one made of FE bytes, though its object begins
    // with FE.
    Bytes high = db.record("\xFF\xFF\xFF\xFF", "\xFE\xFE\xFF");
    ASSERT_EQ(db.save(low), 0);
    ASSERT_EQ(db.save(high), 0);
    EXPECT_EQ(TestDb::take(znlastrec(db.handle())), low);
    // znlastrec has left the lower record as the current one, so a step forward still reaches the
    // higher one.
    EXPECT_EQ(TestDb::take(znnextrec(db.handle(), nullptr)), high);
}

}  // namespace
}  // namespace vvtest
