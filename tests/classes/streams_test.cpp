// VIrozi and streams: the open file written to a buffer or a file, and a
// stream read back as the object's new in-memory database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "classes/classes_testing.h"

namespace {

// Checks that a database survives a trip through its stream form, in memory and on disk, and how
// the calls fail. Setup opens a new database and saves three records, A1 to A3, with the numbers 1
// to 3 under attribute 1200. The tests write it out, read it into a fresh object and let
// holdsSample look for the same content. Reading replaces whatever the target object had open, so
// the failure tests also check that it ends up with no file.
class Streams : public vvtest::ObjectsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(openNew(false, "s.dat"));
        for (zn_long i = 1; i <= 3; ++i) {
            const std::string id = "A" + std::to_string(i);
            ASSERT_TRUE(db.createRec("PERS", id.c_str()));
            ASSERT_TRUE(db.setLong(1200, i));
            if (i == 2) {
                ASSERT_TRUE(db.setAttachment("attached", 8));
            }
            ASSERT_TRUE(db.saveRec());
        }
    }
    // The three records, A2 with its attachment, are in o.
    static void holdsSample(VIrozi& o) {
        // The order matters: fetchEqualRec makes A2 the current record, and the two getters below
        // read from that one. The attachment is compared by its reported length, 8, not by a
        // terminator.
        zn_long n = 0;
        ASSERT_TRUE(o.getNmbOfRecs(n));
        EXPECT_EQ(n, 3);
        ASSERT_TRUE(o.fetchEqualRec("PERS", "A2"));
        zn_long v = 0;
        ASSERT_TRUE(o.getLong(1200, v));
        EXPECT_EQ(v, 2);
        char buf[16] = {};
        zn_long length = 0;
        ASSERT_TRUE(o.getAttachment(buf, sizeof buf, length));
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(length)), "attached");
    }
};

TEST_F(Streams, WritersNeedAFile) {
    VIrozi none;
    CZnStreamBuffer buffer;
    // The buffer starts with four bytes so that the length check below can show that a refused
    // write leaves it alone.
    ASSERT_TRUE(buffer.copyDataFrom("kept", 4));
    EXPECT_FALSE(none.writeStreamBuffer(buffer));
    EXPECT_EQ(none.getLastError(), ZN_E_FILE_NOT_INIT);
    EXPECT_EQ(buffer.length(), 4);
    EXPECT_FALSE(none.writeStreamFile(dir.file("x.str").c_str()));
    EXPECT_EQ(none.getLastError(), ZN_E_FILE_NOT_INIT);
    EXPECT_FALSE(none.writeStreamFile(dir.wfile("x.str").c_str()));
    EXPECT_EQ(none.getLastError(), ZN_E_FILE_NOT_INIT);
}

TEST_F(Streams, BufferRoundTrip) {
    CZnStreamBuffer buffer;
    // Old content must be replaced, not appended to: the signature is expected at offset 0, where
    // "old" stood.
    ASSERT_TRUE(buffer.copyDataFrom("old", 3));
    ASSERT_TRUE(db.writeStreamBuffer(buffer));
    ASSERT_GT(buffer.length(), ZN_STREAM_SIGNATURE_LEN);
    EXPECT_EQ(std::memcmp(buffer.data(), ZN_STREAM_SIGNATURE, ZN_STREAM_SIGNATURE_LEN), 0);

    VIrozi copy;
    ASSERT_TRUE(copy.readStreamBuffer(buffer));
    holdsSample(copy);
    char name[16];
    ASSERT_TRUE(copy.getFileName(name, sizeof name));
    EXPECT_STREQ(name, ZN_VIRTUAL_FILE_NAME);

    VIrozi raw;
    // The same buffer is read a second time, now through the pointer and length overload, so the
    // first read must have left it intact.
    ASSERT_TRUE(raw.readStreamBuffer(buffer.data(), buffer.length()));
    holdsSample(raw);
}

TEST_F(Streams, ReadersCloseTheOpenFileFirst) {
    const zn_long before = ZnEngine::countOfDatabases();
    // Fetching a record first gives the null check on curRecPtr below something to lose.
    ASSERT_TRUE(db.fetchFirstRec());
    // Length 0 is rejected although the pointer is valid, and the database is closed even so: the
    // count drops by one and getZn has no handle to give.
    EXPECT_FALSE(db.readStreamBuffer(reinterpret_cast<const unsigned char*>("x"), 0));
    EXPECT_EQ(db.getLastError(), ZN_E_FILE_FORMAT);
    EXPECT_EQ(db.curRecPtr(), nullptr);
    EXPECT_EQ(ZnEngine::countOfDatabases(), before - 1);
    short fh = 0;
    EXPECT_FALSE(db.getZn(fh));

    EXPECT_FALSE(db.readStreamBuffer(nullptr, 10));
    EXPECT_EQ(db.getLastError(), ZN_E_FILE_FORMAT);
    CZnStreamBuffer empty;
    EXPECT_FALSE(db.readStreamBuffer(empty));
    EXPECT_EQ(db.getLastError(), ZN_E_FILE_FORMAT);
    // Three letters and 37 zero bytes. The exact code is left open here; it only has to be
    // negative.
    const unsigned char junk[40] = {'n', 'o', 't'};
    EXPECT_FALSE(db.readStreamBuffer(junk, sizeof junk));
    EXPECT_LT(db.getLastError(), 0);
    EXPECT_FALSE(db.getZn(fh));
}

TEST_F(Streams, FilesInBothPathForms) {
    ASSERT_TRUE(db.writeStreamFile(dir.file("n.str").c_str()));
    ASSERT_TRUE(db.writeStreamFile(dir.wfile("w.str").c_str()));
    EXPECT_EQ(ZnEngine::getFiletypeId(dir.file("n.str").c_str()), ZnEngine::streamFile);
    EXPECT_EQ(ZnEngine::getFiletypeId(dir.wfile("w.str").c_str()), ZnEngine::streamFile);

    VIrozi a, b;
    // The path forms are crossed: the file written through the narrow path is read through the
    // wide one, and the other way round.
    ASSERT_TRUE(a.readStreamFile(dir.wfile("n.str").c_str()));
    holdsSample(a);
    ASSERT_TRUE(b.readStreamFile(dir.file("w.str").c_str()));
    holdsSample(b);

    // b still holds the sample here, so the failing getZn below shows that a missing file costs
    // the object its old database too.
    EXPECT_FALSE(b.readStreamFile(dir.file("missing.str").c_str()));
    EXPECT_LT(b.getLastError(), 0);
    short fh = 0;
    EXPECT_FALSE(b.getZn(fh));
    // The cast picks the narrow overload, since a bare nullptr would fit both pointer forms.
    EXPECT_FALSE(db.writeStreamFile(static_cast<const char*>(nullptr)));
    EXPECT_EQ(db.getLastError(), ZN_E_NULL_ATTRIBUTE);
}

}  // namespace
