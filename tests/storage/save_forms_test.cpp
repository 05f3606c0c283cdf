// The entry forms a save chooses and what it does with chains, checked in
// the bytes of the pages.
#include "engine/le.h"
#include "query/db_fixture.h"

namespace vvtest {
namespace {

// Class 4, object 10, key order 1: key 14 bytes at offset 2, H = 16.
const KeyLayout kLayout{0, 1, 4, 10};

class SaveForms : public RecordTest {
protected:
    TestDb db;
    void SetUp() override {
        RecordTest::SetUp();
        open(db, kLayout, 1024, Access::PerCall);
    }
    // The record of object `obj` whose total length is `length`.
    Bytes sized(const char* obj, int length, std::uint8_t seed = 1) {
        return db.record("PERS", obj, filled(static_cast<std::size_t>(length - db.head()), seed));
    }
    std::int16_t freeHead() { return vv::get16(db.pageBytes(0).data() + 20); }
};

TEST_F(SaveForms, HalfTheDataAreaStaysInlineOneByteMoreGoesToAChain) {
    const int half = db.dataArea() / 2;  // 510
    Bytes inlineRec = sized("A", half);
    Bytes chained = sized("B", half + 1, 9);
    ASSERT_EQ(db.save(inlineRec), 0);
    ASSERT_EQ(db.save(chained), 0);

    Bytes p = db.pageBytes(3);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(vv::get16(p.data() + 1), half + 20 + 16);  // two entries and the end record
    EXPECT_TRUE(std::equal(inlineRec.begin(), inlineRec.end(), p.begin() + 3));
    const std::uint8_t* e = p.data() + 3 + half;
    EXPECT_EQ(vv::get16(e), -20);  // H + 4
    EXPECT_TRUE(std::equal(chained.begin() + 2, chained.begin() + 16, e + 2));
    EXPECT_EQ(vv::get16(e + 16), 4);            // the chain's page
    EXPECT_EQ(vv::get16(e + 18), half + 1 - 16);  // its length

    Bytes c = db.pageBytes(4);
    EXPECT_EQ(c[0], 4);
    EXPECT_EQ(vv::get16(c.data() + 1), 5 + half + 1 - 16);
    EXPECT_EQ(vv::get16(c.data() + 3), -1);
    EXPECT_TRUE(std::equal(chained.begin() + 16, chained.end(), c.begin() + 5));

    EXPECT_EQ(TestDb::take(db.find(inlineRec)), inlineRec);
    EXPECT_EQ(TestDb::take(db.find(chained)), chained);
    EXPECT_EQ(db.check(), "");
}

TEST_F(SaveForms, WithAnAttachmentTheBodyStaysInlineWhileTheLongEntryFitsInHalf) {
    const int half = db.dataArea() / 2;
    Bytes att = filled(40, 3);
    Bytes atHalf = sized("A", half - 10);  // H + 10 + body = half
    Bytes over = sized("B", half - 9);
    ASSERT_EQ(db.saveWith(atHalf, att), 0);
    ASSERT_EQ(db.saveWith(over, att), 0);
    Bytes p = db.pageBytes(3);
    EXPECT_EQ(vv::get16(p.data() + 3), -half);
    EXPECT_EQ(vv::get16(p.data() + 3 + 16), 0);        // body inline
    EXPECT_EQ(vv::get16(p.data() + 3 + 18), 0);
    EXPECT_EQ(vv::get32(p.data() + 3 + 22), 40);
    const std::uint8_t* e = p.data() + 3 + half;
    EXPECT_EQ(vv::get16(e), -26);                      // H + 10, body in a chain
    EXPECT_GT(vv::get16(e + 16), 3);
    EXPECT_EQ(vv::get16(e + 18), half - 9 - 16);
    EXPECT_EQ(vv::get32(e + 22), 40);
    EXPECT_EQ(db.attachment(atHalf), att);
    EXPECT_EQ(db.attachment(over), att);
    EXPECT_EQ(TestDb::take(db.find(over)), over);
    EXPECT_EQ(db.check(), "");
}

TEST_F(SaveForms, ReplacingKeepsTheCountAndANewKeyRaisesIt) {
    ASSERT_EQ(db.save(sized("A", 40)), 0);
    ASSERT_EQ(db.save(sized("B", 40)), 0);
    EXPECT_EQ(zngetnrecs(db.handle()), 2);
    Bytes again = sized("A", 300, 7);
    ASSERT_EQ(db.save(again), 0);
    EXPECT_EQ(zngetnrecs(db.handle()), 2);
    EXPECT_EQ(TestDb::take(db.find(again)), again);
    EXPECT_EQ(db.check(), "");
}

TEST_F(SaveForms, AttachmentKeptByLengthZeroRemovedByANegativeLength) {
    Bytes r = sized("A", 60);
    Bytes att = filled(2000, 5);  // two pages of up to 1019 bytes
    ASSERT_EQ(db.saveWith(r, att), 0);
    Bytes before = db.pageBytes(3);
    std::int16_t attPage = vv::get16(before.data() + 3 + 16 + 4);

    // znsaverec and a length of 0 keep it, in the long form, same chain.
    Bytes changed = sized("A", 80, 2);
    ASSERT_EQ(db.save(changed), 0);
    ASSERT_EQ(znsaverecwithahm(db.handle(), changed.data(), att.data(), 0), 0);
    Bytes p = db.pageBytes(3);
    EXPECT_EQ(vv::get16(p.data() + 3), -(16 + 10 + 64));
    EXPECT_EQ(vv::get16(p.data() + 3 + 20), attPage);
    EXPECT_EQ(vv::get32(p.data() + 3 + 22), 2000);
    EXPECT_EQ(db.attachment(changed), att);

    // Removing frees its pages; a later save stores the plain form.
    ASSERT_EQ(zndeleteahm(db.handle(), changed.data()), 0);
    EXPECT_EQ(zngetahmlen(db.handle(), changed.data()), 0);
    std::int16_t head = freeHead();
    int freed = 0;
    for (std::int16_t f = head; f != -1; f = vv::get16(db.pageBytes(f).data() + 1)) ++freed;
    EXPECT_EQ(freed, 2);
    ASSERT_EQ(db.save(changed), 0);
    EXPECT_EQ(vv::get16(db.pageBytes(3).data() + 3), 80);
    EXPECT_EQ(db.check(), "");
}

TEST_F(SaveForms, AShorterVersionFreesTheWholeOldChain) {
    Bytes big = sized("A", 3000);  // body of 2984 bytes: three chain pages
    ASSERT_EQ(db.save(big), 0);
    EXPECT_EQ(freeHead(), -1);
    Bytes small = sized("A", 100);
    ASSERT_EQ(db.save(small), 0);
    // The chain was written last chunk first, so the freed pages come back
    // with the chain's last page on top.
    std::vector<std::int16_t> freedPages;
    for (std::int16_t f = freeHead(); f != -1; f = vv::get16(db.pageBytes(f).data() + 1)) freedPages.push_back(f);
    EXPECT_EQ(freedPages.size(), 3u);
    EXPECT_EQ(vv::get16(db.pageBytes(3).data() + 3), 100);
    EXPECT_EQ(TestDb::take(db.find(small)), small);
    EXPECT_EQ(db.check(), "");
    // The next chain takes them again: the file does not grow.
    int pages = db.fc()->pageCount;
    ASSERT_EQ(db.save(sized("B", 3000)), 0);
    EXPECT_EQ(db.fc()->pageCount, pages);
    EXPECT_EQ(db.check(), "");
}

TEST_F(SaveForms, IncreasingKeysFillEveryDataPageBeforeItSplits) {
    // Entries of 100 bytes: a page of 1021 bytes takes ten of them.
    for (int i = 0; i < 200; ++i) {
        char obj[11];
        std::snprintf(obj, sizeof obj, "%06d", i);
        ASSERT_EQ(db.save(sized(obj, 100)), 0) << i;
    }
    ASSERT_EQ(db.check(), "");
    // Walk the one index page.  New records land in the last data page and
    // move on into the page before it, so every page before those two was
    // filled to its last entry before the split that left it behind.
    Bytes root = db.pageBytes(1);
    ASSERT_EQ(vv::get16(root.data() + 1), 16);
    Bytes index = db.pageBytes(vv::get16(root.data() + 3 + 14));
    int entries = vv::get16(index.data() + 1) / 16;
    ASSERT_GT(entries, 10);
    for (int i = 0; i + 2 < entries; ++i) {
        Bytes d = db.pageBytes(vv::get16(index.data() + 3 + i * 16 + 14));
        EXPECT_EQ(vv::get16(d.data() + 1), 1000) << "data page " << i;
    }
}

TEST_F(SaveForms, RefusesBrokenLengthsAndTheEndRecordsKey) {
    Bytes r = sized("A", 40);
    r[0] = 10;  // shorter than the record head
    r[1] = 0;
    EXPECT_EQ(db.save(r), ZN_E_RECSIZE);
    TestDb::setLength(r);
    vv::put16(r.data(), 32001);
    EXPECT_EQ(db.save(r), ZN_E_RECSIZE);
    ASSERT_FALSE(notices.texts.empty());
    EXPECT_NE(notices.texts.back().find(L"data.vdz"), std::wstring::npos);

    Bytes end(16, 0xFF);
    end[0] = 16;
    end[1] = 0;
    EXPECT_EQ(db.save(end), ZN_E_RECORD_STRUCTURE);
    EXPECT_EQ(zngetnrecs(db.handle()), 0);
    EXPECT_EQ(db.check(), "");
}

TEST_F(SaveForms, APerCallSaveLeavesTheFileClosedAndWritten) {
    Bytes r = sized("A", 40);
    ASSERT_EQ(db.save(r), 0);
    EXPECT_EQ(znfileisopen(db.handle()), 0);
    Bytes p = db.pageBytes(3);  // read from the disk
    EXPECT_TRUE(std::equal(r.begin(), r.end(), p.begin() + 3));
    EXPECT_EQ(vv::get32(db.pageBytes(0).data() + 22), 1);
}

TEST_F(SaveForms, AFileHeldOpenForReadingRefusesTheSave) {
    ASSERT_EQ(znbeginquickread(db.handle()), 0);
    EXPECT_EQ(db.save(sized("A", 40)), ZN_E_READ_ONLY);
    EXPECT_EQ(znfileisopen(db.handle()), 1);
    ASSERT_EQ(znendquick(db.handle()), 0);
    EXPECT_EQ(zngetnrecs(db.handle()), 0);
}

TEST_F(SaveForms, OlderFormatsTakeNormalEntriesOnly) {
    // Make the file one of format 102.
    std::string path = dir.file("data.vdz");
    Bytes file = readFile(path);
    vv::put16(file.data(), 102);
    writeFile(path, file);

    Bytes small = sized("A", 200);
    ASSERT_EQ(db.save(small), 0);
    notices.clear();
    EXPECT_EQ(db.save(sized("B", 600)), ZN_E_RECSIZE);
    EXPECT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(db.saveWith(sized("C", 40), filled(10, 1)), ZN_E_RECSIZE);
    EXPECT_EQ(zngetnrecs(db.handle()), 1);
    EXPECT_EQ(TestDb::take(db.find(small)), small);
    EXPECT_EQ(db.check(), "");
}

// Long keys on small pages: the root and the index pages hold nine entries
// each, so ascending saves soon fill the file.
class LogicallyFull : public RecordTest, public ::testing::WithParamInterface<Access> {};

TEST_P(LogicallyFull, TheFileStaysWholeAndTakesWhatFits) {
    TestDb db;
    open(db, KeyLayout{0, 1, 4, 46}, 512, GetParam());
    auto rec = [&](int i, int bodyLength) {
        char obj[16];
        std::snprintf(obj, sizeof obj, "%08d", i);
        return db.record("PERS", obj, filled(static_cast<std::size_t>(bodyLength), static_cast<std::uint8_t>(i)));
    };
    int saved = 0;
    std::int16_t rc = 0;
    for (; saved < 5000; ++saved) {
        Bytes before = GetParam() == Access::PerCall ? readFile(dir.file("data.vdz")) : Bytes{};
        rc = db.save(rec(saved, 150));
        if (rc == ZN_E_FILE_FULL) {
            // Nothing of the refused save reached the file.
            if (GetParam() == Access::PerCall) {
                EXPECT_EQ(readFile(dir.file("data.vdz")), before);
            }
            break;
        }
        ASSERT_EQ(rc, 0) << saved;
    }
    ASSERT_EQ(rc, ZN_E_FILE_FULL);
    EXPECT_EQ(db.fc()->lastError, ZN_E_FILE_FULL);
    ASSERT_EQ(db.check(), "");
    EXPECT_EQ(zngetnrecs(db.handle()), saved);
    for (int i = 0; i < saved; ++i) ASSERT_EQ(TestDb::take(db.find(rec(i, 150))), rec(i, 150)) << i;
    EXPECT_EQ(TestDb::take(db.find(rec(saved, 150))), Bytes{});

    // A page with room still takes records: shrink the first record, then
    // save a key that sorts into its page.
    ASSERT_EQ(db.save(rec(0, 10)), 0);
    ASSERT_EQ(db.save(db.record("PERS", "00000000a", filled(20, 1))), 0);
    EXPECT_EQ(zngetnrecs(db.handle()), saved + 1);
    // Replacing records in place works too.
    ASSERT_EQ(db.save(rec(saved - 1, 100)), 0);
    EXPECT_EQ(db.check(), "");
    EXPECT_EQ(TestDb::take(znlastrec(db.handle())), rec(saved - 1, 100));
}

INSTANTIATE_TEST_SUITE_P(Modes, LogicallyFull,
                         ::testing::Values(Access::PerCall, Access::QuickUpdate, Access::InMemory),
                         accessParamName);

}  // namespace
}  // namespace vvtest
