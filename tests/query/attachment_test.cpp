// Attachments: stored, kept, replaced, removed and returned whole.
#include "engine/le.h"
#include "engine/monitor.h"
#include "query/db_fixture.h"

namespace vvtest {
namespace {

class Attachments : public RecordTest, public ::testing::WithParamInterface<Access> {
protected:
    TestDb db;
    Bytes r;
    void SetUp() override {
        RecordTest::SetUp();
        open(db, KeyLayout{0, 1, 4, 10}, 1024, GetParam());
        r = db.record("PERS", "A1", filled(30, 1));
    }
};

TEST_P(Attachments, ARecordWithoutOneHasLengthZero) {
    ASSERT_EQ(db.save(r), 0);
    EXPECT_EQ(zngetahmlen(db.handle(), r.data()), 0);
    zn_long n = -1;
    EXPECT_EQ(zngetahm(db.handle(), r.data(), &n), nullptr);
    EXPECT_EQ(n, 0);
    Bytes absent = db.record("PERS", "NONE");
    EXPECT_EQ(zngetahmlen(db.handle(), absent.data()), 0);
    EXPECT_EQ(zngetahm(db.handle(), absent.data(), &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(zndeleteahm(db.handle(), absent.data()), 0);
    EXPECT_EQ(db.fc()->lastError, 0);
}

TEST_P(Attachments, StoredKeptAndRemoved) {
    Bytes att = filled(1000, 7);
    ASSERT_EQ(db.saveWith(r, att), 0);
    EXPECT_EQ(zngetahmlen(db.handle(), r.data()), 1000);
    EXPECT_EQ(db.attachment(r), att);
    // New attributes, same attachment.
    Bytes changed = db.record("PERS", "A1", filled(90, 2));
    ASSERT_EQ(db.save(changed), 0);
    EXPECT_EQ(db.attachment(r), att);
    EXPECT_EQ(TestDb::take(db.find(r)), changed);
    // Lengths of 0 and below keep it too.
    for (zn_long keep : {0, -5}) {
        ASSERT_EQ(znsaverecwithahm(db.handle(), r.data(), att.data(), keep), 0);
        EXPECT_EQ(db.attachment(r), att) << keep;
        EXPECT_EQ(TestDb::take(db.find(r)), r);
    }
    // A new one replaces it.
    Bytes other = filled(10, 3);
    ASSERT_EQ(db.saveWith(r, other), 0);
    EXPECT_EQ(db.attachment(r), other);
    ASSERT_EQ(zndeleteahm(db.handle(), r.data()), 0);
    EXPECT_EQ(zngetahmlen(db.handle(), r.data()), 0);
    EXPECT_EQ(TestDb::take(db.find(r)), r);
    EXPECT_EQ(zngetnrecs(db.handle()), 1);
    EXPECT_EQ(db.check(), "");
}

TEST_P(Attachments, ALargeOneComesBackWhole) {
    Bytes att = filled(100000, 11);
    ASSERT_EQ(db.saveWith(r, att), 0);
    EXPECT_EQ(db.attachment(r), att);
    EXPECT_EQ(db.check(), "");
}

TEST_P(Attachments, InvalidHandlesAndNullBlocks) {
    zn_long n = 0;
    EXPECT_EQ(zngetahm(-1, r.data(), &n), nullptr);
    EXPECT_EQ(n, ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(zngetahmlen(-1, r.data()), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(zndeleteahm(-1, r.data()), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znsaverecwithahm(-1, r.data(), "x", 1), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znreleaseahm(nullptr), 0);
}

TEST_P(Attachments, AFileHeldOpenForReadingKeepsThem) {
    if (GetParam() != Access::PerCall) GTEST_SKIP() << "needs a file that can be held open for reading";
    Bytes att = filled(100, 5);
    ASSERT_EQ(db.saveWith(r, att), 0);
    ASSERT_EQ(znbeginquickread(db.handle()), 0);
    EXPECT_EQ(zndeleteahm(db.handle(), r.data()), ZN_E_READ_ONLY);
    EXPECT_EQ(db.saveWith(r, filled(3, 3)), ZN_E_READ_ONLY);
    EXPECT_EQ(db.attachment(r), att);
    ASSERT_EQ(znendquick(db.handle()), 0);
    EXPECT_EQ(db.attachment(r), att);
}

INSTANTIATE_TEST_SUITE_P(Modes, Attachments, ::testing::Values(Access::PerCall, Access::QuickUpdate, Access::InMemory),
                         accessParamName);

}  // namespace
}  // namespace vvtest

namespace vvtest {
namespace {

TEST_F(RecordTest, FetchedRecordsAndAttachmentsAreCountedWhileTheMonitorIsOpen) {
    TestDb db;
    open(db, KeyLayout{0, 1, 4, 10}, 1024, Access::InMemory);
    Bytes r = db.record("PERS", "A1", filled(30, 1));
    ASSERT_EQ(db.saveWith(r, filled(3000, 2)), 0);
    vv::monitorOpen();
    if (!vv::monitorIsOpen()) GTEST_SKIP() << "no monitor window on this machine";
    void* rec = znfirstrec(db.handle());
    EXPECT_EQ(vv::engine().monObjects, 1);
    zn_long n = 0;
    void* att = zngetahm(db.handle(), r.data(), &n);
    EXPECT_EQ(zngetahmlen(db.handle(), r.data()), 3000);
    EXPECT_EQ(vv::engine().monAttachments, 1);
    EXPECT_EQ(vv::engine().monObjects, 1);
    znreleaseahm(att);
    znreleaserec(rec);
    EXPECT_EQ(vv::engine().monAttachments, 0);
    EXPECT_EQ(vv::engine().monObjects, 0);
    vv::monitorClose();
}

}  // namespace
}  // namespace vvtest

namespace vvtest {
namespace {

// A file written by hand whose root is full, so that no index page can
// split, and whose first index page has room for one more entry.  Taking
// the attachment off B01 brings its 202-byte body back inline; that needs
// two splits of its page, and the second one finds the file full.
TEST_F(RecordTest, ARemovalStoppedByAFullFileLeavesTheFileOnDiskWhole) {
    TestDb db;
    // Keys of 50 bytes (class 4, object 46): 52-byte index entries, nine to
    // a 512-byte page.  Cache setting 0 leaves two data slots, so pages are
    // written back while the save runs.
    const KeyLayout layout{0, 1, 4, 46};
    db.create(layout, 512, Access::PerCall, dir.file("full.vdz"), 0, 0);
    ASSERT_FALSE(HasFatalFailure());
    auto le16 = [](int v) { return Bytes{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)}; };
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto key = [](const std::string& obj) {
        std::string k = "PERS" + obj;
        k.resize(50, ' ');
        return Bytes(k.begin(), k.end());
    };
    const Bytes endKey(50, 0xFF);
    auto page = [&](int kind, int field, const Bytes& rest) {
        Bytes p = cat(Bytes{static_cast<std::uint8_t>(kind)}, cat(le16(field), rest));
        p.resize(512, 0);
        return p;
    };
    auto plain = [&](const std::string& obj, int length) {
        return cat(cat(le16(length), key(obj)), filled(static_cast<std::size_t>(length - 52), static_cast<std::uint8_t>(obj[1])));
    };
    auto dataPage = [&](const std::vector<Bytes>& entries) {
        Bytes all;
        for (const Bytes& e : entries) all = cat(all, e);
        return page(2, static_cast<int>(all.size()), all);
    };
    auto indexPage = [&](const std::vector<std::pair<Bytes, int>>& entries) {
        Bytes all;
        for (const auto& [k, child] : entries) all = cat(all, cat(k, le16(child)));
        return page(1, static_cast<int>(all.size()), all);
    };

    // B01: a 254-byte record, its body in page 27, 30 attachment bytes in 28.
    const Bytes body = filled(202, 9), att = filled(30, 5);
    Bytes b01 = cat(cat(cat(le16(-62), key("B01")), cat(le16(27), le16(202))), cat(le16(28), Bytes{30, 0, 0, 0}));
    std::vector<Bytes> pages(29);
    pages[0] = readFile(dir.file("full.vdz"));
    pages[0].resize(512);
    vv::put16(pages[0].data() + 16, 29);  // pages
    vv::put32(pages[0].data() + 22, 19);  // records
    // Root 1: index pages 2..10.  Index page 2 holds data pages 11..18, the
    // others one data page each (19..26, the last with the end record).
    std::vector<std::pair<Bytes, int>> root = {{key("C07"), 2}};
    std::vector<std::pair<Bytes, int>> first = {{key("A01"), 11}, {key("B03"), 12}};
    pages[11] = dataPage({plain("A00", 254), plain("A01", 52)});
    pages[12] = dataPage({plain("B00", 52), b01, plain("B02", 254), plain("B03", 141)});
    for (int i = 2; i < 8; ++i) {
        std::string obj = "C0" + std::to_string(i);
        first.push_back({key(obj), 11 + i});
        pages[static_cast<std::size_t>(11 + i)] = dataPage({plain(obj, 52)});
    }
    pages[2] = indexPage(first);
    for (int i = 8; i < 15; ++i) {
        std::string obj = "E" + std::to_string(10 + i);
        root.push_back({key(obj), i - 5});
        pages[static_cast<std::size_t>(i - 5)] = indexPage({{key(obj), 11 + i}});
        pages[static_cast<std::size_t>(11 + i)] = dataPage({plain(obj, 52)});
    }
    root.push_back({endKey, 10});
    pages[10] = indexPage({{endKey, 26}});
    pages[26] = dataPage({cat(le16(52), endKey)});
    pages[1] = indexPage(root);
    pages[27] = page(4, 5 + 202, cat(le16(-1), body));
    pages[28] = page(4, 5 + 30, cat(le16(-1), att));
    Bytes file;
    for (const Bytes& p : pages) file = cat(file, p);
    writeFile(dir.file("full.vdz"), file);
    ASSERT_EQ(db.check(), "");
    Bytes b01Record = cat(cat(le16(254), key("B01")), body);
    ASSERT_EQ(db.attachment(b01Record), att);

    EXPECT_EQ(zndeleteahm(db.handle(), b01Record.data()), ZN_E_FILE_FULL);
    // The first split went to the disk whole; the attachment stays.
    EXPECT_EQ(db.check(), "");
    EXPECT_EQ(zngetnrecs(db.handle()), 19);
    for (const char* obj : {"A00", "A01", "B00", "B01", "B02", "B03", "C02", "C07", "E18", "E24"})
        EXPECT_NE(TestDb::take(znfindrec(db.handle(), "PERS", obj, 0)), Bytes{}) << obj;
    EXPECT_EQ(TestDb::take(znfindrec(db.handle(), "PERS", "B01", 0)), b01Record);
    EXPECT_EQ(db.attachment(b01Record), att);
}

}  // namespace
}  // namespace vvtest

namespace vvtest {
namespace {

// A damaged file whose chains end before the lengths their entry records:
// nothing is handed out as if it were whole.
TEST_F(RecordTest, ChainsShorterThanTheirEntryAreADamagedFile) {
    TestDb db;
    open(db, KeyLayout{0, 1, 4, 10}, 512, Access::PerCall);
    const Bytes r = db.record("PERS", "A1", filled(1000, 1));  // the body in two chain pages
    ASSERT_EQ(db.saveWith(r, filled(1000, 2)), 0);             // the attachment in two more
    Bytes file = readFile(dir.file("data.vdz"));
    // The record's entry opens data page 3: H = 16, then the first body
    // page, the body length, the first attachment page, the attachment length.
    const std::uint8_t* e = file.data() + 3 * 512 + 3;
    ASSERT_EQ(vv::get16(e), -26);
    ASSERT_EQ(vv::get16(e + 18), 1000);
    ASSERT_EQ(vv::get32(e + 22), 1000);
    // Each chain ends after its first page.
    for (int first : {vv::get16(e + 16), vv::get16(e + 20)}) vv::put16(file.data() + first * 512 + 3, -1);
    writeFile(dir.file("data.vdz"), file);
    ASSERT_NE(db.check(), "");

    EXPECT_EQ(db.find(r), nullptr);
    EXPECT_EQ(zngetlasterror(db.handle()), ZN_E_BAD_DATAFILE);
    zn_long n = -99;
    EXPECT_EQ(zngetahm(db.handle(), const_cast<std::uint8_t*>(r.data()), &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(zngetlasterror(db.handle()), ZN_E_BAD_DATAFILE);
}

}  // namespace
}  // namespace vvtest
