// Reading stream headers and blocks from bytes written out by hand, with
// the records collected instead of saved: every damaged or short stream
// ends with its error and hands nothing on that it could not read whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stream/decode.h"
#include "stream/stream_testing.h"

using namespace vv;
using vvtest::Bytes;
using vvtest::record48;
using vvtest::streamHeader;

namespace {

// Hand-built byte buffers go through readStreamHeader and readStreamBlocks, and what comes out is
// compared with what was put in. The fixture wraps each buffer in a fresh memory stream; for
// blocks it passes a sink whose context is a Collected, so the two callbacks append to it and
// answer with the result codes a test has set there. A block is a 16-bit tag, a 32-bit length and
// that many payload bytes. Many expected counts rest on one rule: a record is held back until the
// next block head shows whether an attachment follows. The last test reads a file instead, header
// first and then blocks from the same state.
struct Collected {
    std::vector<std::pair<std::int16_t, std::int16_t>> types;
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::vector<std::uint8_t>> attachments;  // empty: none
    std::int16_t typeResult = 0;
    std::int16_t recordResult = 0;
};

// Notes the pair before answering, so a pair the test refuses through typeResult is still found in
// types.
std::int16_t collectType(void* ctx, std::int16_t id, std::int16_t size) {
    auto* c = static_cast<Collected*>(ctx);
    c->types.emplace_back(id, size);
    return c->typeResult;
}

// Stores the record before returning recordResult, so a record that is refused still counts in
// records.
std::int16_t collectRecord(void* ctx, const std::uint8_t* rec, const std::uint8_t* ahm, std::int32_t ahmLen) {
    auto* c = static_cast<Collected*>(ctx);
    // The record carries its own length in its first two bytes, low byte first: 0x11, 0x00 gives
    // 17 bytes to copy. The reader must have checked that length against the block, or this would
    // copy past the end.
    c->records.emplace_back(rec, rec + (rec[0] | (rec[1] << 8)));
    // An entry is added even without an attachment, so that attachments[i] belongs to records[i].
    c->attachments.emplace_back();
    if (ahm) c->attachments.back().assign(ahm, ahm + ahmLen);
    return c->recordResult;
}

class DecodeTest : public vvtest::StreamTest {
protected:
    // Reads `body` (the blocks after the header) as a memory stream of the
    // layout class 4 / object 8, whose records are at least 14 bytes.
    std::int16_t readBlocks(const Bytes& body, bool withTypes = true) {
        auto st = std::make_unique<StreamState>();
        streamFromMemory(*st, body.v.data(), static_cast<std::int32_t>(body.size()));
        // A null type callback stands for a caller that does not register user types; the record
        // callback is set in both cases.
        StreamSink sink{&got, withTypes ? collectType : nullptr, collectRecord};
        std::int16_t r = readStreamBlocks(*st, 14, sink);
        // Taken whether or not the reading failed, so a test can see where it stopped.
        consumed = st->position;
        return r;
    }
    std::int16_t readHeader(const Bytes& b, StreamLayout* layout) {
        auto st = std::make_unique<StreamState>();
        streamFromMemory(*st, b.v.data(), static_cast<std::int32_t>(b.size()));
        return readStreamHeader(*st, layout);
    }

    // Filled by readBlocks and not emptied by it: a test that reads twice assigns {} in between,
    // which also puts both result codes back to 0.
    Collected got;
    std::int32_t consumed = 0;
};

TEST_F(DecodeTest, HeaderGivesItsLayout) {
    StreamLayout l{};
    // With key order 1 the key type is the sum of both identifier lengths, here 4 + 8 = 12.
    ASSERT_EQ(readHeader(streamHeader(1024, 12, 1, 4, 8, 0xA1B2C3D4u), &l), 0);
    EXPECT_EQ(l.updateVersion, 0xA1B2C3D4u);
    EXPECT_EQ(l.pageSize, 1024);
    EXPECT_EQ(l.keyType, 12);
    EXPECT_EQ(l.keyOrder, 1);
    EXPECT_EQ(l.classIdLength, 4);
    EXPECT_EQ(l.objIdLength, 8);
    EXPECT_TRUE(notices.texts.empty());

    // Numeric object identifiers, and a key of the object identifier alone.
    ASSERT_EQ(readHeader(streamHeader(4096, -4, 2, 2, 4), &l), 0);
    EXPECT_EQ(l.keyType, -4);
    // Key order 2 leaves the class identifier out of the key: the type is 10 although the lengths
    // are 3 and 10, where order 1 would need 13.
    ASSERT_EQ(readHeader(streamHeader(512, 10, 2, 3, 10), &l), 0);
    EXPECT_EQ(l.keyType, 10);
}

TEST_F(DecodeTest, WrongSignatureOrVersionIsRefused) {
    StreamLayout l{};
    Bytes b = streamHeader(1024, 12, 1, 4, 8);
    b.v[11] = 'J';  // the 12th byte of the signature
    EXPECT_EQ(readHeader(b, &l), ZN_E_NOT_COMPATIBLE);
    EXPECT_TRUE(vvtest::shown(notices, L"File is not Vedaz compatible"));

    notices.clear();
    b = streamHeader(1024, 12, 1, 4, 8);
    // The version word follows the signature, low byte first. 300 is 0x012C, so changing 0x2C to
    // 0x2D while the high byte stays 0x01 gives 301.
    b.v[12] = 0x2D;  // version 301
    EXPECT_EQ(readHeader(b, &l), ZN_E_FILE_FORMAT);
    EXPECT_TRUE(vvtest::shown(notices, L"Incompatible file format"));
}

TEST_F(DecodeTest, ShortHeaderIsAnOverflow) {
    StreamLayout l{};
    // The lengths fall at different places: nothing, inside the signature, just after it, halfway
    // through the version word, and later in the header. With 12 bytes the signature is whole and
    // right, so the error must come from the missing version.
    for (std::size_t keep : {0u, 5u, 12u, 13u, 20u, 31u}) {
        notices.clear();
        Bytes b = streamHeader(1024, 12, 1, 4, 8);
        b.v.resize(keep);
        EXPECT_EQ(readHeader(b, &l), ZN_E_IO) << keep;
        EXPECT_TRUE(vvtest::shown(notices, L"Streambuffer overflow")) << keep;
    }
}

TEST_F(DecodeTest, ImpossibleLayoutsAreRefused) {
    struct Case {
        std::int16_t pageSize, keyType, keyOrder, classIdLength, objIdLength;
        const char* what;
    };
    // The identifier rows keep the other values consistent, so that the named fault alone can
    // cause the refusal. A class length of 5 comes with key type 13 = 5 + 8, one of -1 with 8 = -1
    // + 9, and the total above 50 with 51 = 4 + 47. Changing one number without its key type would
    // test the key type check instead.
    const Case cases[] = {
        {0, 12, 1, 4, 8, "page size 0"},
        {-1024, 12, 1, 4, 8, "negative page size"},
        {511, 12, 1, 4, 8, "page size below 512"},
        {1024, 12, 3, 4, 8, "key order 3"},
        {1024, 13, 1, 5, 8, "class identifier of 5"},
        {1024, 8, 1, -1, 9, "negative class identifier length"},
        {1024, 4, 1, 4, 0, "no object identifier"},
        {1024, 51, 1, 4, 47, "identifiers above 50"},
        {1024, 11, 1, 4, 8, "key type not the key length"},
        {1024, 12, 2, 4, 8, "key type not the key length of key order 2"},
        {1024, -4, 2, 4, 6, "numeric key of 6 bytes"},
        {1024, -3, 2, 4, 8, "negative key type other than -4"},
    };
    for (const Case& c : cases) {
        notices.clear();
        StreamLayout l{};
        EXPECT_EQ(readHeader(streamHeader(c.pageSize, c.keyType, c.keyOrder, c.classIdLength, c.objIdLength), &l),
                  ZN_E_BAD_HEADER)
            << c.what;
        EXPECT_TRUE(vvtest::shown(notices, L"Erroneous fileheader")) << c.what;
    }
}

TEST_F(DecodeTest, BlocksInOrderReachTheSink) {
    auto a = record48("CL", "1", {0x01, 0x02, 0x03});
    auto b = record48("CL", "2");
    auto c = record48("CM", "1", {0x09});
    Bytes body;
    // Each user type takes 4 bytes, an id and a size, so two of them make the length 8.
    body.s16(11).s32(8).s16(601).s16(12).s16(1701).s16(4);
    // 17 is the 14-byte record head (length word 2, class 4, object 8) plus 3 bytes of data.
    body.s16(12).s32(17).add(a);
    body.s16(13).s32(5).text("hello");
    body.s16(12).s32(14).add(b);
    body.s16(12).s32(15).add(c);
    body.s16(13).s32(0);  // an empty attachment block: no attachment
    body.s16(9999).s32(0);
    // Measured before the trailing text is added, so that consumed can show the reading stopped
    // right behind the end block.
    const auto streamBytes = static_cast<std::int32_t>(body.size());
    body.text("anything after the end is not read");

    ASSERT_EQ(readBlocks(body), 0);
    EXPECT_EQ(got.types, (std::vector<std::pair<std::int16_t, std::int16_t>>{{601, 12}, {1701, 4}}));
    ASSERT_EQ(got.records.size(), 3u);
    EXPECT_EQ(got.records[0], a);
    EXPECT_EQ(got.records[1], b);
    EXPECT_EQ(got.records[2], c);
    EXPECT_EQ(got.attachments[0], (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(got.attachments[1].empty());
    EXPECT_TRUE(got.attachments[2].empty());
    EXPECT_EQ(consumed, streamBytes);
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(DecodeTest, EmptyBlocksOfOtherTagsAreSkipped) {
    Bytes body;
    // A block of length 0 is passed over whatever its tag, even a negative one. That covers tag 13
    // ahead of the first record, which fails as an attachment without a record once it has a
    // payload.
    body.s16(77).s32(0).s16(13).s32(0).s16(12).s32(14).add(record48("A", "B")).s16(-5).s32(0).s16(9999).s32(0);
    ASSERT_EQ(readBlocks(body), 0);
    EXPECT_EQ(got.records.size(), 1u);
}

TEST_F(DecodeTest, UserTypesAreOnlyReadWhenNotRegistering) {
    Bytes body;
    // The type block must still be read past, or its 4 bytes would be taken for the next block
    // head and the end block missed.
    body.s16(11).s32(4).s16(601).s16(12).s16(9999).s32(0);
    ASSERT_EQ(readBlocks(body, false), 0);
    EXPECT_TRUE(got.types.empty());
}

TEST_F(DecodeTest, SinkFailuresEndTheReading) {
    Bytes body;
    body.s16(11).s32(4).s16(601).s16(12).s16(9999).s32(0);
    // The sink's own code has to come back unchanged, not turned into the general ZN_E_IO.
    got.typeResult = ZN_E_USER_SIZES;
    EXPECT_EQ(readBlocks(body), ZN_E_USER_SIZES);

    got = {};
    got.recordResult = ZN_E_FILE_FULL;
    Bytes recs;
    recs.s16(12).s32(14).add(record48("A", "1")).s16(12).s32(14).add(record48("A", "2")).s16(9999).s32(0);
    EXPECT_EQ(readBlocks(recs), ZN_E_FILE_FULL);
    // One and not two: the first record was collected and then refused, and the second was never
    // offered.
    EXPECT_EQ(got.records.size(), 1u);
}

// Every damaged or cut stream gives -1; `overflow` says whether the reading
// ran past the end of the block, which the read reports.
TEST_F(DecodeTest, DamagedAndShortStreamsGiveMinusOne) {
    auto rec = record48("CL", "1", {1, 2, 3, 4, 5, 6});  // 20 bytes
    auto wrongLength = rec;
    // The low byte of the length word: the record now says 18 while its block still says 20.
    wrongLength[0] = 18;
    struct Case {
        const char* what;
        Bytes body;
        bool overflow;
        // How many records reach the sink before the error.
        std::size_t stored;
    };
    std::vector<Case> cases;
    cases.push_back({"no block at all", Bytes{}, true, 0});
    // A block head takes 6 bytes and 3 are present.
    cases.push_back({"cut block head", Bytes{}.s16(12).u8(20), true, 0});
    cases.push_back({"negative length, unknown tag", Bytes{}.s16(40).s32(-6).s16(9999).s32(0), false, 0});
    cases.push_back({"negative length, end tag", Bytes{}.s16(9999).s32(-1), false, 0});
    cases.push_back({"record block of length 0", Bytes{}.s16(12).s32(0).s16(9999).s32(0), false, 0});
    cases.push_back({"record block of negative length", Bytes{}.s16(12).s32(-20).add(rec), false, 0});
    cases.push_back({"record block of 5 bytes whose record says 0x4141", Bytes{}.s16(12).s32(5).fill(5, 0x41).s16(9999).s32(0),
                     false, 0});
    // Blocks too short for a record head whose length words agree with
    // them: only the shortness gives them away.
    cases.push_back({"record block of 4 bytes", Bytes{}.s16(12).s32(4).s16(4).s16(-1).s16(9999).s32(0), false, 0});
    cases.push_back({"record block one byte short of a record head",
                     Bytes{}.s16(12).s32(13).s16(13).text("CL  1      ").s16(9999).s32(0), false, 0});
    // The 40000 bytes are really there, so the length itself must be refused, not the end of the
    // data reached.
    cases.push_back({"record block longer than a record", Bytes{}.s16(12).s32(40000).fill(40000, 0).s16(9999).s32(0),
                     false, 0});
    // No payload follows, yet no overflow is expected: the length must be refused before any of it
    // is read.
    cases.push_back({"huge record block", Bytes{}.s16(12).s32(0x7FFFFFFF), false, 0});
    cases.push_back({"record length disagrees with its block",
                     Bytes{}.s16(12).s32(20).add(wrongLength).s16(9999).s32(0), false, 0});
    // The head of the second block releases the first record; the second has 10 of its 20 bytes
    // and is lost.
    cases.push_back({"record block past the end", Bytes{}.s16(12).s32(20).add(rec).s16(12).s32(20).fill(10, 0), true, 1});
    cases.push_back({"attachment without a record", Bytes{}.s16(13).s32(3).text("abc").s16(9999).s32(0), false, 0});
    // The first attachment goes out together with the record, which leaves none for the second to
    // belong to.
    cases.push_back({"attachment without a record after one", 
                     Bytes{}.s16(12).s32(20).add(rec).s16(13).s32(1).u8(7).s16(13).s32(1).u8(7).s16(9999).s32(0), false, 1});
    // The record is whole but still waiting for its attachment, so it is not handed on when that
    // cannot be read.
    cases.push_back({"huge attachment", Bytes{}.s16(12).s32(20).add(rec).s16(13).s32(0x7FFFFFFF).fill(64, 0), true, 0});
    cases.push_back({"unknown tag with a payload", Bytes{}.s16(14).s32(2).s16(0).s16(9999).s32(0), false, 0});
    // 6 bytes are one pair and a half.
    cases.push_back({"user types of a broken pair", Bytes{}.s16(11).s32(6).s16(601).s16(12).s16(1).s16(9999).s32(0),
                     false, 0});
    cases.push_back({"user types of a negative length", Bytes{}.s16(11).s32(-4).s16(9999).s32(0), false, 0});
    // 0x7FFFFFFC is a multiple of 4 and so passes as whole pairs; the reading then fails for want
    // of bytes.
    cases.push_back({"user types past the end", Bytes{}.s16(11).s32(0x7FFFFFFC).s16(601).s16(12), true, 0});
    // The first block counts even though it is empty.
    cases.push_back({"a second user type block", Bytes{}.s16(11).s32(0).s16(11).s32(4).s16(601).s16(12).s16(9999).s32(0),
                     false, 0});
    // The second record is complete, but with no block head after it nothing releases it.
    cases.push_back({"no end block", Bytes{}.s16(12).s32(20).add(rec).s16(12).s32(20).add(rec), true, 1});

    for (Case& c : cases) {
        got = {};
        notices.clear();
        EXPECT_EQ(readBlocks(c.body), ZN_E_IO) << c.what;
        EXPECT_EQ(vvtest::shown(notices, L"Streambuffer overflow"), c.overflow) << c.what;
        EXPECT_EQ(got.records.size(), c.stored) << c.what;
    }
}

TEST_F(DecodeTest, FileStreamsEndWithAnIoErrorNamingTheFile) {
    auto rec = record48("CL", "1");
    Bytes body = streamHeader(1024, 12, 1, 4, 8);
    // The second record block promises 14 bytes and has 6. Its head is whole, which is enough to
    // release the first record.
    body.s16(12).s32(14).add(rec).s16(12).s32(14).fill(6, 0x20);
    vvtest::writeFile(dir.file("cut.str"), body.v);
    std::wstring path = dir.wfile("cut.str");
    plat::FileHandle f = plat::openExisting(path.c_str(), false, 1);
    ASSERT_NE(f, plat::kInvalidFile);
    auto st = std::make_unique<StreamState>();
    streamOnFile(*st, f, path.c_str(), true);
    StreamLayout l{};
    // Leaves the state at the first block, where readStreamBlocks has to start.
    ASSERT_EQ(readStreamHeader(*st, &l), 0);
    StreamSink sink{&got, collectType, collectRecord};
    EXPECT_EQ(readStreamBlocks(*st, 14, sink), ZN_E_IO);
    plat::closeFile(f);
    EXPECT_EQ(got.records.size(), 1u);
    // Exactly one notice: a file that ends early is reported as an I/O error with its path, not as
    // a buffer overflow as well.
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"I/O error\r\n" + path);
}

}  // namespace
