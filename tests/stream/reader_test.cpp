// Reading damaged or cut streams into a new database: each gives its error
// and leaves no file or dictionary handle behind (checked by the fixture).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/stream_db.h"
#include "stream/stream_testing.h"

using namespace vvtest;

namespace {

const KeyLayout kLayout{1024, 12, 1, 4, 8, "class 4 + object 8"};

class ReaderTest : public StreamTest {
protected:
    // A small stream: user types, records, one attachment.
    std::vector<std::uint8_t> smallStream() {
        TestDb db(kLayout);
        db.registerUserType();
        db.save(1);
        db.save(2, "attachment of two");
        db.save(3);
        return streamBuf(db.h);
    }
};

TEST_F(ReaderTest, EveryCutOfAStreamFails) {
    std::vector<std::uint8_t> whole = smallStream();
    ASSERT_GT(whole.size(), 100u);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        notices.clear();
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(readBuf(cut), ZN_E_IO) << "cut at " << n;
        EXPECT_TRUE(shown(notices, L"Streambuffer overflow")) << "cut at " << n;
        ASSERT_EQ(liveFiles(), filesBefore) << "cut at " << n;
        ASSERT_EQ(liveDicts(), dictsBefore) << "cut at " << n;
    }
    std::int16_t h = readBuf(whole);
    ASSERT_GE(h, 0);
    EXPECT_EQ(zngetnrecs(h), 3);
    znreleasefile(h);
}

TEST_F(ReaderTest, DamagedStreamsGiveTheirErrors) {
    std::vector<std::uint8_t> good = smallStream();
    auto withBody = [](const Bytes& body) {
        Bytes b = streamHeader(1024, 12, 1, 4, 8);
        return b.add(body.v).v;
    };
    auto badSignature = good;
    badSignature[11] = 'X';
    auto badVersion = good;
    badVersion[12] = 0x2B;  // 299
    auto badLayout = good;
    badLayout[24] = 5;  // class identifier of 5 bytes
    std::vector<std::uint8_t> endRecord(14, 0xFF);
    endRecord[0] = 14;
    endRecord[1] = 0;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int16_t result;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {"signature", badSignature, ZN_E_IO, L"File is not Vedaz compatible"},
        {"version", badVersion, ZN_E_IO, L"Incompatible file format"},
        {"layout", badLayout, ZN_E_IO, L"Erroneous fileheader"},
        {"conflicting user types", withBody(Bytes{}.s16(11).s32(8).s16(1601).s16(12).s16(1601).s16(4).s16(9999).s32(0)),
         ZN_E_USER_SIZES, L"Different user-record sizes"},
        {"record block of length 0", withBody(Bytes{}.s16(12).s32(0).s16(9999).s32(0)), ZN_E_IO, nullptr},
        {"record of the end key", withBody(Bytes{}.s16(12).s32(14).add(endRecord).s16(9999).s32(0)), ZN_E_IO, nullptr},
        // A record of 4 bytes whose length word agrees with its block; its
        // key bytes are 0xFF as far as it goes, so that a reader taking it
        // for a whole record would read on past the block.
        {"record block shorter than a record head", withBody(Bytes{}.s16(12).s32(4).s16(4).s16(-1).s16(9999).s32(0)),
         ZN_E_IO, nullptr},
        {"attachment alone", withBody(Bytes{}.s16(13).s32(2).s16(0).s16(9999).s32(0)), ZN_E_IO, nullptr},
        {"huge attachment", withBody(Bytes{}.s16(12).s32(14).add(record48("A", "1")).s16(13).s32(0x7FFFFFF0)),
         ZN_E_IO, L"Streambuffer overflow"},
    };
    for (const Case& c : cases) {
        notices.clear();
        EXPECT_EQ(readBuf(c.bytes), c.result) << c.what;
        if (c.shown) {
            EXPECT_TRUE(shown(notices, c.shown)) << c.what;
        }
        ASSERT_EQ(liveFiles(), filesBefore) << c.what;
        ASSERT_EQ(liveDicts(), dictsBefore) << c.what;
    }
    EXPECT_EQ(znreadstreambuf(nullptr, 100), ZN_E_IO);
    EXPECT_EQ(znreadstreambuf(good.data(), -1), ZN_E_IO);
}

TEST_F(ReaderTest, StreamFileThatCannotBeRead) {
    EXPECT_EQ(znreadstream(dir.file("missing.str").c_str()), ZN_E_IO);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"I/O error\r\n" + dir.wfile("missing.str"));
    EXPECT_EQ(znreadstream(nullptr), ZN_E_IO);

    std::vector<std::uint8_t> s = smallStream();
    s.resize(s.size() - 6);  // no end block
    writeFile(dir.file("cut.str"), s);
    notices.clear();
    EXPECT_EQ(znreadstreamw(dir.wfile("cut.str").c_str()), ZN_E_IO);
    EXPECT_TRUE(shown(notices, L"I/O error"));
}

}  // namespace
