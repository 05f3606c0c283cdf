// ZnEngine::getFiletypeId: kinds of file by their first bytes, in both path
// forms.
#include "vadevudez.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "classes/classes_testing.h"

namespace {

// Fills up with zeros, or cuts, to the given size: "ZADOVAVIVERI" with 40 becomes 12 letters and
// 28 zeros.
std::vector<std::uint8_t> bytes(const std::string& text, std::size_t size) {
    std::vector<std::uint8_t> b(text.begin(), text.end());
    b.resize(size, 0);
    return b;
}

TEST(Filetype, KindsByFirstBytes) {
    vvtest::TempDir dir;
    struct Case {
        const char* name;
        // Text with zero bytes inside needs the length given to std::string, as in dict11;
        // otherwise it would end at the first zero.
        std::vector<std::uint8_t> content;
        ZnEngine::filetypeId kind;
    } cases[] = {
        {"stream", bytes("ZADOVAVIVERI", 40), ZnEngine::streamFile},
        {"dictionary", vvtest::textDictionary(), ZnEngine::dictionaryFile},
        {"dict11", bytes(std::string("\x0b\0\0\0", 4), 64), ZnEngine::dictionaryFile},
        {"data", bytes("\x67", 64), ZnEngine::dataFile},  // 103, little-endian
        {"short", bytes("ZADOV", 5), ZnEngine::otherFile},
        {"eleven", bytes("\x67", 11), ZnEngine::otherFile},
        {"text", bytes("hello, world", 12), ZnEngine::otherFile},
    };
    // The first byte alone does not decide: 0x67 in a file of 64 bytes means a data file, in one
    // of 11 bytes otherFile.
    for (const Case& c : cases) {
        vvtest::writeFile(dir.file(c.name), c.content);
        EXPECT_EQ(ZnEngine::getFiletypeId(dir.file(c.name).c_str()), c.kind) << c.name;
        EXPECT_EQ(ZnEngine::getFiletypeId(dir.wfile(c.name).c_str()), c.kind) << c.name;
    }
    // A path that cannot be read is no error here but otherFile. The casts below pick the form for
    // each kind of path.
    EXPECT_EQ(ZnEngine::getFiletypeId(dir.file("missing").c_str()), ZnEngine::otherFile);
    EXPECT_EQ(ZnEngine::getFiletypeId(static_cast<const char*>(nullptr)), ZnEngine::otherFile);
    EXPECT_EQ(ZnEngine::getFiletypeId(static_cast<const wchar_t*>(nullptr)), ZnEngine::otherFile);
}

}  // namespace
