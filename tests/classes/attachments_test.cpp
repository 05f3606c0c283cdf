// VIrozi's pending attachment: bytes stored by the next save, a removal
// done by the next save, and what fetching and closing do to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/classes_testing.h"

namespace {

class Attachments : public vvtest::ObjectsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(openNew(false, "a.dat"));
        for (const char* id : {"A1", "A2", "A3"}) {
            ASSERT_TRUE(db.createRec("PERS", id));
            ASSERT_TRUE(db.saveRec());
        }
    }
    // The stored attachment of the record with this key, read through the
    // flat interface; "-" when there is none.
    std::string stored(const char* obj) {
        short fh = -1;
        if (!db.getZn(fh)) return "?";
        void* rec = zncreaterec(fh, "PERS", obj);
        zn_long n = 0;
        void* block = zngetahm(fh, rec, &n);
        znreleaserec(rec);
        if (!block) return "-";
        std::string bytes(static_cast<const char*>(block), static_cast<std::size_t>(n));
        znreleaseahm(block);
        return bytes;
    }
};

TEST_F(Attachments, PendingBytesAreStoredBySaveAndAgain) {
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    ASSERT_TRUE(db.setAttachment("0123456789", 10));
    EXPECT_EQ(stored("A1"), "-");  // nothing before the save
    zn_ulong length = 99;
    EXPECT_TRUE(db.getAttachmentLength(length));
    EXPECT_EQ(length, 0u);

    ASSERT_TRUE(db.saveRec());
    EXPECT_EQ(stored("A1"), "0123456789");
    EXPECT_TRUE(db.getAttachmentLength(length));
    EXPECT_EQ(length, 10u);

    // Still pending: a later save of the same record stores it again.
    short fh = -1;
    ASSERT_TRUE(db.getZn(fh));
    ASSERT_EQ(zndeleteahm(fh, const_cast<unsigned char*>(db.curRecPtr())), 0);
    EXPECT_EQ(stored("A1"), "-");
    ASSERT_TRUE(db.saveRec());
    EXPECT_EQ(stored("A1"), "0123456789");
}

TEST_F(Attachments, ReadingIntoABuffer) {
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A2"));
    char buf[16] = {};
    zn_long length = 7;
    EXPECT_FALSE(db.getAttachment(buf, sizeof buf, length));  // none stored
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_EQ(length, 0);

    ASSERT_TRUE(db.setAttachment("abcdef", 6));
    ASSERT_TRUE(db.saveRec());
    EXPECT_FALSE(db.getAttachment(buf, 5, length));  // one byte short
    EXPECT_EQ(db.getLastError(), ZN_E_ATTACHMENT_BUFFER_SMALL);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(db.getAttachment(buf, 6, length));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    // A NULL buffer may only ask (size 0).
    EXPECT_FALSE(db.getAttachment(nullptr, 6, length));
    EXPECT_EQ(db.getLastError(), ZN_E_NULL_ATTRIBUTE);
    EXPECT_FALSE(db.getAttachment(nullptr, 0, length));
    EXPECT_EQ(db.getLastError(), ZN_E_ATTACHMENT_BUFFER_SMALL);
}

TEST_F(Attachments, PendingRemoval) {
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    ASSERT_TRUE(db.setAttachment("one", 3));
    ASSERT_TRUE(db.saveRec());
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A2"));
    ASSERT_TRUE(db.setAttachment("two", 3));
    ASSERT_TRUE(db.saveRec());

    // The removal is for whatever record is saved next: it stays across a
    // fetch that moves on.
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    ASSERT_TRUE(db.removeAttachment());
    ASSERT_TRUE(db.fetchNextRec());
    ASSERT_TRUE(db.saveRec());
    EXPECT_EQ(stored("A2"), "-");
    EXPECT_EQ(stored("A1"), "one");
    EXPECT_TRUE(db.existRec("PERS", "A2"));  // the record itself was saved

    // setAttachment with no bytes ends the removal and leaves nothing
    // pending.
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    ASSERT_TRUE(db.removeAttachment());
    EXPECT_FALSE(db.setAttachment("x", 0));
    ASSERT_TRUE(db.saveRec());
    EXPECT_EQ(stored("A1"), "one");
}

TEST_F(Attachments, PendingBytesGoWithTheRecord) {
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    ASSERT_TRUE(db.setAttachment("0123456789", 10));
    // A neighbour fetch that finds nothing keeps record and bytes.
    ASSERT_TRUE(db.fetchFirstRec());
    ASSERT_TRUE(db.setAttachment("0123456789", 10));
    EXPECT_FALSE(db.fetchPrevRec());
    ASSERT_TRUE(db.saveRec());
    EXPECT_EQ(stored("A1"), "0123456789");
    // One that moves drops them.
    ASSERT_TRUE(db.setAttachment("abc", 3));
    ASSERT_TRUE(db.fetchNextRec());
    ASSERT_TRUE(db.saveRec());
    EXPECT_EQ(stored("A2"), "-");
    EXPECT_EQ(stored("A1"), "0123456789");
}

// A removal asked for in one file must not remove an attachment in the
// next file the object opens.
TEST_F(Attachments, PendingRemovalEndsWithTheFile) {
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    ASSERT_TRUE(db.setAttachment("keep", 4));
    ASSERT_TRUE(db.saveRec());
    ASSERT_TRUE(db.removeAttachment());
    ASSERT_TRUE(db.closeDatabase());
    ASSERT_TRUE(db.openDatabase(dir.textDict().c_str(), dir.file("a.dat").c_str(), false));
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    ASSERT_TRUE(db.saveRec());
    EXPECT_EQ(stored("A1"), "keep");
}

TEST_F(Attachments, NullBytesAreRefused) {
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    ASSERT_TRUE(db.setAttachment("abc", 3));
    EXPECT_FALSE(db.setAttachment(nullptr, 5));
    EXPECT_EQ(db.getLastError(), ZN_E_NULL_ATTRIBUTE);
    ASSERT_TRUE(db.saveRec());  // the earlier bytes are still pending
    EXPECT_EQ(stored("A1"), "abc");
}

}  // namespace
