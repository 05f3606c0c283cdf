// Attachments: stored, kept, replaced, removed and returned whole.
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
