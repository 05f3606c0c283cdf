// The two forms of a stream: a memory block that grows geometrically and
// is handed out at exactly the stream's length, and a buffered stream file.
// Also the pieces the writer appends, against bytes written out here.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "dictionary/dictionary.h"
#include "stream/encode.h"
#include "stream/stream_testing.h"

using namespace vv;
using vvtest::Bytes;

namespace {

// Exercises a StreamState directly, with no database behind it: a test first binds the state to a
// growing memory block, to a given block or to an open file, and then appends or reads pieces
// through it. Writing has to end with streamFinishWrite before the block is taken or the file is
// compared. The tests compare whole byte sequences with a copy gathered alongside, and check the
// state's length, position and capacity. Failures are checked twice, by return value and by the
// notices the base fixture captures.
class StateTest : public vvtest::StreamTest {
protected:
    // Fresh for each test, because gtest builds a new fixture object per test; tests that need a
    // second state make their own.
    std::unique_ptr<StreamState> st = std::make_unique<StreamState>();
};

// A run of pieces of varying sizes, some larger than the file buffer.
std::vector<std::vector<std::uint8_t>> pieces() {
    std::vector<std::vector<std::uint8_t>> out;
    // Runs on across pieces and wraps from 255 to 0, so a lost or swapped piece shows up as a
    // break in the sequence.
    std::uint8_t x = 0;
    for (int i = 0; i < 3000; ++i) {
        // Thirty pieces have 40000 bytes; the others have 0 to 36. The empty ones, such as i = 0
        // and i = 37, put zero-length appends and reads in the run too.
        std::size_t n = (i % 100 == 99) ? 40000 : static_cast<std::size_t>(i % 37);
        std::vector<std::uint8_t> p(n);
        for (auto& b : p) b = x++;
        out.push_back(std::move(p));
    }
    return out;
}

TEST_F(StateTest, MemoryBlockGrowsGeometricallyAndEndsAtTheStreamLength) {
    streamToMemory(*st);
    std::vector<std::uint8_t> expected;
    std::set<std::int32_t> capacities;
    for (int i = 0; i < 200000; ++i) {
        // The first two bytes number the piece, so a misplaced piece is noticed; the numbering
        // repeats only after 65536 pieces.
        std::uint8_t piece[7] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 1, 2, 3, 4, 5};
        ASSERT_TRUE(streamAppend(*st, piece, 7));
        expected.insert(expected.end(), piece, piece + 7);
        // The set keeps one entry per distinct capacity, so its size counts the growth steps.
        // Growing by a fixed 4096 bytes would give over 300 entries for 1,400,000 bytes.
        capacities.insert(st->capacity);
    }
    // 1.4 MB in a few dozen reallocations, not one per piece.
    EXPECT_LT(capacities.size(), 20u);
    EXPECT_EQ(st->length, 1400000);
    EXPECT_EQ(st->position, 1400000);
    ASSERT_TRUE(streamFinishWrite(*st));
    EXPECT_EQ(st->capacity, st->length);
    // The block now belongs to the test, which has to release it with znreleasestreambuf.
    std::uint8_t* block = streamTakeBlock(*st);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(block, block + expected.size()), expected);
    znreleasestreambuf(block);
    streamDiscard(*st);  // nothing held any more
}

TEST_F(StateTest, FileStreamWritesAndReadsTheSameBytes) {
    auto all = pieces();
    std::wstring path = dir.wfile("s.str");
    plat::FileHandle f = plat::createFile(path.c_str());
    ASSERT_NE(f, plat::kInvalidFile);
    // The last argument selects the direction: false for writing here, true for reading below. The
    // path is what an error notice shows.
    streamOnFile(*st, f, path.c_str(), false);
    std::vector<std::uint8_t> expected;
    for (const auto& p : all) {
        ASSERT_TRUE(streamAppend(*st, p.data(), static_cast<std::int32_t>(p.size())));
        expected.insert(expected.end(), p.begin(), p.end());
    }
    // Has to come before the close, since bytes may still be waiting in the buffer. The handle
    // stays with the test, which closes it.
    ASSERT_TRUE(streamFinishWrite(*st));
    plat::closeFile(f);
    EXPECT_EQ(vvtest::readFile(dir.file("s.str")), expected);

    f = plat::openExisting(path.c_str(), false, 1);
    ASSERT_NE(f, plat::kInvalidFile);
    auto rd = std::make_unique<StreamState>();
    streamOnFile(*rd, f, path.c_str(), true);
    EXPECT_EQ(streamAvailable(*rd), static_cast<std::int64_t>(expected.size()));
    std::vector<std::uint8_t> back;
    for (const auto& p : all) {
        std::vector<std::uint8_t> got(p.size());
        ASSERT_EQ(streamRead(*rd, got.data(), static_cast<std::int32_t>(got.size())), 0);
        back.insert(back.end(), got.begin(), got.end());
    }
    EXPECT_EQ(back, expected);
    EXPECT_EQ(streamAvailable(*rd), 0);
    EXPECT_TRUE(notices.texts.empty());

    std::uint8_t one;
    // One byte past the end is an error, not a short read. The notice list was empty just before,
    // so the single notice below comes from this call.
    EXPECT_EQ(streamRead(*rd, &one, 1), ZN_E_IO);
    plat::closeFile(f);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"I/O error\r\n" + path);
}

TEST_F(StateTest, MemoryReadStaysInsideTheBlock) {
    const std::uint8_t block[5] = {1, 2, 3, 4, 5};
    streamFromMemory(*st, block, 5);
    std::uint8_t out[8] = {};
    ASSERT_EQ(streamRead(*st, out, 3), 0);
    // Two bytes are left and three are asked for: the read fails as a whole and the position stays
    // at 3, so the next read still gets 4 and 5.
    EXPECT_EQ(streamRead(*st, out, 3), ZN_E_IO);
    EXPECT_TRUE(vvtest::shown(notices, L"Streambuffer overflow"));
    EXPECT_EQ(st->position, 3);
    ASSERT_EQ(streamRead(*st, out, 2), 0);
    EXPECT_EQ(out[1], 5);

    // A missing block, or a negative length, holds nothing.
    auto none = std::make_unique<StreamState>();
    streamFromMemory(*none, nullptr, 100);
    EXPECT_EQ(streamRead(*none, out, 1), ZN_E_IO);
    streamFromMemory(*none, block, -5);
    EXPECT_EQ(streamAvailable(*none), 0);
}

TEST_F(StateTest, FailedFileWriteIsReportedOnceAndSticks) {
    // Creates an empty file, because openExisting needs one to open.
    vvtest::writeFile(dir.file("ro.str"), {});
    std::wstring path = dir.wfile("ro.str");
    plat::FileHandle f = plat::openExisting(path.c_str(), false, 1);  // read-only descriptor
    ASSERT_NE(f, plat::kInvalidFile);
    streamOnFile(*st, f, path.c_str(), false);
    // One byte more than the buffer holds, so the append cannot succeed by buffering alone and has
    // to reach the descriptor.
    std::vector<std::uint8_t> big(kStreamIoBuffer + 1, 7);
    EXPECT_FALSE(streamAppend(*st, big.data(), static_cast<std::int32_t>(big.size())));
    // A single byte would fit in the buffer; it is refused because the earlier failure is
    // remembered.
    EXPECT_FALSE(streamAppend(*st, big.data(), 1));
    EXPECT_FALSE(streamFinishWrite(*st));
    plat::closeFile(f);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"I/O error\r\n" + path);
}

TEST_F(StateTest, WriterPiecesAreTheFormatsBytes) {
    streamToMemory(*st);
    // Four different bytes in the update version make the byte order visible: 0x01020304 is
    // expected as 04 03 02 01.
    StreamLayout layout{0x01020304u, 2048, 12, 1, 4, 8};
    UserType types[2] = {{601, 12}, {1750, 6}};
    // 14 bytes of length field and identifiers plus one body byte give the 15 (0x0F) seen in the
    // block length and in the record's own length.
    auto rec = vvtest::record48("AB", "7", {0xEE});
    ASSERT_TRUE(writeStreamHeader(*st, layout));
    ASSERT_TRUE(writeUserTypeBlock(*st, types, 2));
    ASSERT_TRUE(writeUserTypeBlock(*st, types, 0));  // nothing
    // Without an attachment only block 12 is written; the same record with three attachment bytes
    // gets a block 13 right after it.
    ASSERT_TRUE(writeRecordBlocks(*st, rec.data(), nullptr, 0));
    const std::uint8_t ahm[3] = {9, 8, 7};
    ASSERT_TRUE(writeRecordBlocks(*st, rec.data(), ahm, 3));
    ASSERT_TRUE(writeEndBlock(*st));
    ASSERT_TRUE(streamFinishWrite(*st));

    // 103 bytes in all: header 32, user types 14, two record blocks of 21, attachment 9 and end
    // block 6.
    const std::vector<std::uint8_t> expected = {
        'Z', 'A', 'D', 'O', 'V', 'A', 'V', 'I', 'V', 'E', 'R', 'I',  // signature
        0x2C, 0x01,                                                  // version 300
        0x04, 0x03, 0x02, 0x01,                                      // update version
        0x00, 0x08,                                                  // page size 2048
        0x0C, 0x00,                                                  // key type 12
        0x01, 0x00,                                                  // key order 1
        0x04, 0x00, 0x08, 0x00,                                      // identifier lengths
        0x00, 0x00, 0x00, 0x00,                                      //
        0x0B, 0x00, 0x08, 0x00, 0x00, 0x00,                          // block 11, 8 bytes
        0x59, 0x02, 0x0C, 0x00, 0xD6, 0x06, 0x06, 0x00,              // 601:12, 1750:6
        0x0C, 0x00, 0x0F, 0x00, 0x00, 0x00,                          // block 12, 15 bytes
        0x0F, 0x00, 'A', 'B', ' ', ' ', '7', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0xEE,
        0x0C, 0x00, 0x0F, 0x00, 0x00, 0x00,
        0x0F, 0x00, 'A', 'B', ' ', ' ', '7', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0xEE,
        0x0D, 0x00, 0x03, 0x00, 0x00, 0x00, 9, 8, 7,                 // block 13, 3 bytes
        0x0F, 0x27, 0x00, 0x00, 0x00, 0x00,                          // block 9999
    };
    std::uint8_t* block = streamTakeBlock(*st);
    // Checked first, and fatally, so that the comparison below covers the same number of bytes on
    // both sides.
    ASSERT_EQ(st->length, static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(block, block + st->length), expected);
    znreleasestreambuf(block);
}

}  // namespace
