// Telling streams, dictionary files and data files apart by their first
// twelve bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "stream/stream_testing.h"

using vvtest::Bytes;

namespace {

// Small files are written with chosen first bytes, and both the narrow and the wide lookup must
// name the same kind for each. Anything too short, unknown or unreadable comes out as
// ZN_FILETYPE_OTHER, without a notice. The fixture adds nothing to StreamTest, whose directory and
// notices the tests use.
class FileTypeTest : public vvtest::StreamTest {};

TEST_F(FileTypeTest, KindsByTheirFirstBytes) {
    struct Case {
        const char* name;
        Bytes bytes;
        int kind;
    };
    // The rows sit on both sides of each limit. Twelve signature bytes are a stream, eleven are
    // not, nor are twelve with the last one changed. The short data row has the right number 103
    // but ends after 2 + 9 = 11 bytes.
    const Case cases[] = {
        {"stream", Bytes{}.text("ZADOVAVIVERI"), ZN_FILETYPE_STREAM},
        {"stream with more", Bytes{}.text("ZADOVAVIVERI").s16(300).fill(18, 0), ZN_FILETYPE_STREAM},
        {"near stream", Bytes{}.text("ZADOVAVIVERJ").fill(20, 0), ZN_FILETYPE_OTHER},
        {"dictionary 12", Bytes{}.s32(12).fill(40, 0), ZN_FILETYPE_DICTIONARY},
        {"dictionary 11", Bytes{}.s32(11).text("*.*").fill(40, 0), ZN_FILETYPE_DICTIONARY},
        {"dictionary 13", Bytes{}.s32(13).fill(40, 0), ZN_FILETYPE_OTHER},
        {"data", Bytes{}.s16(103).s16(0).s32(0).s16(0).s16(1024), ZN_FILETYPE_DATA},
        {"data 102", Bytes{}.s16(102).fill(10, 0), ZN_FILETYPE_OTHER},
        {"text", Bytes{}.text("Hello, this is a text file.\n"), ZN_FILETYPE_OTHER},
        {"short stream", Bytes{}.text("ZADOVAVIVER"), ZN_FILETYPE_OTHER},
        {"short data", Bytes{}.s16(103).fill(9, 0), ZN_FILETYPE_OTHER},
        {"empty", Bytes{}, ZN_FILETYPE_OTHER},
    };
    for (const Case& c : cases) {
        // The row's name is also the file name, so names must differ and be valid in a path.
        vvtest::writeFile(dir.file(c.name), c.bytes.v);
        EXPECT_EQ(zngetfiletype(dir.file(c.name).c_str()), c.kind) << c.name;
        EXPECT_EQ(zngetfiletypew(dir.wfile(c.name).c_str()), c.kind) << c.name;
    }
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(FileTypeTest, WhatCannotBeReadIsOther) {
    EXPECT_EQ(zngetfiletype(dir.file("missing").c_str()), ZN_FILETYPE_OTHER);
    EXPECT_EQ(zngetfiletypew(dir.wfile("missing").c_str()), ZN_FILETYPE_OTHER);
    // A folder exists, unlike the missing file, but has no bytes to read as a file.
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_EQ(zngetfiletype(dir.file("folder").c_str()), ZN_FILETYPE_OTHER);
    EXPECT_EQ(zngetfiletype(nullptr), ZN_FILETYPE_OTHER);
    EXPECT_EQ(zngetfiletypew(nullptr), ZN_FILETYPE_OTHER);
    EXPECT_EQ(zngetfiletype(""), ZN_FILETYPE_OTHER);
}

}  // namespace
