// Writing databases as streams: the bytes of small streams written out by
// hand, the file and memory forms agreeing, filters, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "stream/stream_db.h"
#include "stream/stream_testing.h"

using namespace vvtest;

namespace {

const KeyLayout kLayout{1024, 12, 1, 4, 8, "class 4 + object 8"};

class WriterTest : public StreamTest {};

// Header of kLayout with update version 0, as every test here expects it.
const std::vector<std::uint8_t> kHeader = {
    'Z', 'A', 'D', 'O', 'V', 'A', 'V', 'I', 'V', 'E', 'R', 'I',  // signature
    0x2C, 0x01,                                                  // version 300
    0x00, 0x00, 0x00, 0x00,                                      // update version
    0x00, 0x04,                                                  // page size 1024
    0x0C, 0x00,                                                  // key type: key length 12
    0x01, 0x00,                                                  // key order 1
    0x04, 0x00, 0x08, 0x00,                                      // identifier lengths
    0x00, 0x00, 0x00, 0x00,
};
const std::vector<std::uint8_t> kEnd = {0x0F, 0x27, 0x00, 0x00, 0x00, 0x00};

TEST_F(WriterTest, EmptyFileIsThirtyEightBytes) {
    TestDb db(kLayout);
    ASSERT_GE(db.h, 0);
    std::vector<std::uint8_t> expected = kHeader;
    expected.insert(expected.end(), kEnd.begin(), kEnd.end());
    ASSERT_EQ(expected.size(), 38u);

    EXPECT_EQ(streamBuf(db.h), expected);
    ASSERT_EQ(znwritestream(db.h, dir.file("empty.str").c_str()), 0);
    EXPECT_EQ(readFile(dir.file("empty.str")), expected);

    // A data file on disk carries its update version into the header.
    TestDb disk(kLayout, dir.wfile("empty.dat"));
    ASSERT_GE(disk.h, 0);
    ASSERT_EQ(znsetupdatevernmb(disk.h, 0x0A0B0C0Du), 0);
    expected[14] = 0x0D;
    expected[15] = 0x0C;
    expected[16] = 0x0B;
    expected[17] = 0x0A;
    ASSERT_EQ(znwritestreamw(disk.h, dir.wfile("disk.str").c_str()), 0);
    EXPECT_EQ(readFile(dir.file("disk.str")), expected);
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(WriterTest, UserTypesThenRecordsInKeyOrderEachWithItsAttachment) {
    TestDb db(kLayout);
    ASSERT_GE(db.h, 0);
    ASSERT_EQ(ddz_registerdatatype(zngetddz(db.h), 1601, 12), 0);
    ASSERT_EQ(ddz_registerdatatype(zngetddz(db.h), 1750, 6), 0);
    void* r = zncreaterec(db.h, "CL", "2");
    ASSERT_EQ(znsaverecwithahm(db.h, r, "xyz", 3), 0);
    znreleaserec(r);
    r = zncreaterec(db.h, "CL", "1");
    ASSERT_EQ(znsaverec(db.h, r), 0);
    znreleaserec(r);
    r = zncreaterec(db.h, "AA", "9");
    ASSERT_EQ(znsaverec(db.h, r), 0);
    znreleaserec(r);

    std::vector<std::uint8_t> expected = kHeader;
    const std::vector<std::uint8_t> rest = {
        0x0B, 0x00, 0x08, 0x00, 0x00, 0x00,              // block 11, two types
        0x41, 0x06, 0x0C, 0x00, 0xD6, 0x06, 0x06, 0x00,  // 1601:12, 1750:6
        0x0C, 0x00, 0x0E, 0x00, 0x00, 0x00,              // block 12, 14 bytes
        0x0E, 0x00, 'A', 'A', ' ', ' ', '9', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        0x0C, 0x00, 0x0E, 0x00, 0x00, 0x00,
        0x0E, 0x00, 'C', 'L', ' ', ' ', '1', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        0x0C, 0x00, 0x0E, 0x00, 0x00, 0x00,
        0x0E, 0x00, 'C', 'L', ' ', ' ', '2', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        0x0D, 0x00, 0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z',  // block 13 of CL 2
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    expected.insert(expected.end(), kEnd.begin(), kEnd.end());
    EXPECT_EQ(streamBuf(db.h), expected);
}

TEST_F(WriterTest, MemoryAndFileFormsAreTheSameBytes) {
    TestDb db(kLayout, dir.wfile("data.dat"));
    ASSERT_GE(db.h, 0);
    db.registerUserType();
    for (int k = 0; k < 200; ++k) {
        int i = (k * 37) % 200;
        db.save(i, i % 7 == 0 ? attachmentOf(i, 50 + 20 * i) : "");
    }
    std::vector<std::uint8_t> dataFile = readFile(dir.file("data.dat"));
    std::vector<std::uint8_t> buf = streamBuf(db.h);
    ASSERT_GT(buf.size(), 200u * 20);
    ASSERT_EQ(znwritestream(db.h, dir.file("data.str").c_str()), 0);
    EXPECT_EQ(readFile(dir.file("data.str")), buf);
    EXPECT_EQ(readFile(dir.file("data.dat")), dataFile);  // only read
    EXPECT_EQ(znfileisopen(db.h), 0);  // the data file was only borrowed
    ASSERT_EQ(znbeginquickread(db.h), 0);
    EXPECT_EQ(streamBuf(db.h), buf);
    EXPECT_EQ(znfileisopen(db.h), 1);  // still held by the application
    EXPECT_EQ(znendquick(db.h), 0);

    std::int16_t copy = readBuf(buf);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(contents(copy), contents(db.h));
    znreleasefile(copy);
}

TEST_F(WriterTest, FilteredStreamHoldsOnlyPassingRecords) {
    TestDb db(kLayout);
    ASSERT_GE(db.h, 0);
    for (int i = 0; i < 100; ++i) db.save(i, i % 10 == 0 ? attachmentOf(i, 30) : "");
    std::int32_t from = 60;
    ASSERT_EQ(znsetfilter(db.h, kLongAtt, ZN_FILTER_GE, &from, 4), 0);
    std::vector<Stored> passing = contents(db.h);
    ASSERT_EQ(passing.size(), 40u);

    std::int16_t copy = readBuf(streamBuf(db.h));
    ASSERT_GE(copy, 0);
    EXPECT_EQ(zngetnrecs(copy), 40);
    EXPECT_EQ(contents(copy), passing);
    znreleasefile(copy);
}

TEST_F(WriterTest, StreamFileThatCannotBeWritten) {
    TestDb db(kLayout, dir.wfile("data.dat"));
    ASSERT_GE(db.h, 0);
    db.save(1);

    std::string nowhere = dir.file("no such folder/s.str");
    EXPECT_EQ(znwritestream(db.h, nowhere.c_str()), ZN_E_IO);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"I/O error\r\n" + std::wstring(nowhere.begin(), nowhere.end()));

    // Over the data file itself: refused, the database stays.
    std::vector<std::uint8_t> before = readFile(dir.file("data.dat"));
    EXPECT_EQ(znwritestreamw(db.h, dir.wfile("data.dat").c_str()), ZN_E_IO);
    EXPECT_EQ(readFile(dir.file("data.dat")), before);
    EXPECT_EQ(zngetnrecs(db.h), 1);
    // The same file under other names: the data file is held while the
    // stream file is made, so it cannot be replaced whatever it is called.
    std::filesystem::create_hard_link(dir.file("data.dat"), dir.file("link.dat"));
    std::filesystem::create_directories(dir.file("sub"));
    for (const std::string& other : {dir.file("sub/../data.dat"), dir.file("./data.dat"), dir.file("link.dat")}) {
        EXPECT_EQ(znwritestream(db.h, other.c_str()), ZN_E_IO) << other;
        EXPECT_EQ(readFile(dir.file("data.dat")), before) << other;
        void* r = znfirstrec(db.h);
        EXPECT_NE(r, nullptr) << other;
        znreleaserec(r);
    }

    EXPECT_EQ(znwritestream(db.h, nullptr), ZN_E_IO);
    EXPECT_EQ(znwritestream(db.h, ""), ZN_E_IO);
}

// A narrow path too long to be widened whole is not cut down to the name
// of another file, which would be deleted and replaced.
TEST_F(WriterTest, OverlongNarrowPathIsNotCut) {
    TestDb db(kLayout);
    ASSERT_GE(db.h, 0);
    std::string folder = dir.file(std::string(100, 'd')) + "/" + std::string(100, 'e');
    std::filesystem::create_directories(folder);
    std::string cut = folder + "/";
    cut += std::string(static_cast<std::size_t>(vv::kWideBuf - 1) - cut.size(), 'f');  // what a cut would leave
    ASSERT_EQ(cut.size(), static_cast<std::size_t>(vv::kWideBuf - 1));
    ASSERT_EQ(znwritestream(db.h, cut.c_str()), 0);
    std::vector<std::uint8_t> before = readFile(cut);

    std::string longer = cut + "-and-more.str";
    EXPECT_EQ(znwritestream(db.h, longer.c_str()), ZN_E_IO);
    EXPECT_EQ(readFile(cut), before);
    EXPECT_FALSE(std::filesystem::exists(longer));
    EXPECT_EQ(zngetfiletype(cut.c_str()), ZN_FILETYPE_STREAM);
    EXPECT_EQ(zngetfiletype(longer.c_str()), ZN_FILETYPE_OTHER);
    EXPECT_EQ(znreadstream(longer.c_str()), ZN_E_IO);
    EXPECT_EQ(znreadstreamto(db.h, longer.c_str()), ZN_E_IO);
}

TEST_F(WriterTest, DataFileThatCannotBeOpened) {
    TestDb db(kLayout, dir.wfile("data.dat"));
    ASSERT_GE(db.h, 0);
    db.save(1);
    std::filesystem::remove(dir.file("data.dat"));
    std::int16_t rc = znwritestream(db.h, dir.file("s.str").c_str());
    EXPECT_LT(rc, 0);
    EXPECT_EQ(rc, zngetlasterror(db.h));
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.str")));
    // The data file is acquired first: a file of the stream's name is left
    // as it was by a call that fails before the stream begins.
    writeFile(dir.file("old.str"), {'o', 'l', 'd'});
    EXPECT_EQ(znwritestream(db.h, dir.file("old.str").c_str()), rc);
    EXPECT_EQ(readFile(dir.file("old.str")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    zn_long len = 77;
    EXPECT_EQ(zncreatestreambuf(db.h, &len), nullptr);
    EXPECT_EQ(len, 0);
}

TEST_F(WriterTest, InvalidHandles) {
    EXPECT_EQ(znwritestream(-1, dir.file("s.str").c_str()), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(znwritestreamw(999, dir.wfile("s.str").c_str()), ZN_E_BAD_FILE_HANDLE);
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.str")));
    zn_long len = 77;
    EXPECT_EQ(zncreatestreambuf(999, &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_TRUE(shown(notices, L"Erroneous filehandle"));
    znreleasestreambuf(nullptr);
}

// A record whose attachment cannot be read must not end the stream as if
// the database ended there: the stream fails and no file is left.
TEST_F(WriterTest, UnreadableAttachmentFailsTheStream) {
    TestDb db(kLayout, dir.wfile("data.dat"));
    ASSERT_GE(db.h, 0);
    for (int i = 0; i < 20; ++i) db.save(i, i == 15 ? attachmentOf(i, 3000) : "");
    db.close();

    // Break the last overflow page of the attachment's chain.
    std::vector<std::uint8_t> bytes = readFile(dir.file("data.dat"));
    std::size_t last = 0;
    for (std::size_t p = 1024; p < bytes.size(); p += 1024)
        if (bytes[p] == 4) last = p;
    ASSERT_NE(last, 0u);
    bytes[last] = 9;
    writeFile(dir.file("data.dat"), bytes);

    TestDb again(kLayout, dir.wfile("data.dat"), false);
    ASSERT_GE(again.h, 0);
    EXPECT_EQ(znwritestream(again.h, dir.file("s.str").c_str()), ZN_E_IO);
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.str")));
    zn_long len = 77;
    EXPECT_EQ(zncreatestreambuf(again.h, &len), nullptr);
    EXPECT_EQ(len, 0);
}

}  // namespace
