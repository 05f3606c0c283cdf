// The dictionary scrambler's output is part of the file format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dictionary/ddz_bytes.h"
#include "dictionary/scrambler.h"

using namespace vv;

namespace {

std::vector<std::uint8_t> scrambled(const char* password) {
    std::vector<std::uint8_t> buf(10, 0);
    std::memcpy(buf.data(), password, std::strlen(password));
    scrambleBytes(buf.data(), 10, kPasswordSeed);
    return buf;
}

TEST(ScramblerTest, KnownPasswordsGiveTheirStoredBytes) {
    EXPECT_EQ(scrambled("Secret"), vvtest::kSecretScrambled);
    EXPECT_EQ(scrambled("ABCDEFGHIJ"), vvtest::kTenLettersScrambled);
    // The zero padding is scrambled too.
    EXPECT_EQ(scrambled(""), (std::vector<std::uint8_t>{0x00, 0x99, 0x14, 0x1F, 0x6F, 0xBE, 0x73, 0x50, 0x48, 0x19}));
    EXPECT_EQ(kPasswordSeed, 29);
}

TEST(ScramblerTest, KeysRepeatEveryFifteenPositions) {
    std::vector<std::uint8_t> a(30, 'x');
    scrambleBytes(a.data(), 30, kPasswordSeed);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 15, a.begin() + 15));
    EXPECT_NE(a[0], a[1]);
}

// The loader reads a zero first byte as "no password": only a zero byte may
// scramble to zero at position 0.
TEST(ScramblerTest, OnlyAZeroFirstByteStoresAsZero) {
    for (int c = 1; c < 256; ++c) {
        std::uint8_t b = static_cast<std::uint8_t>(c);
        scrambleBytes(&b, 1, kPasswordSeed);
        EXPECT_NE(b, 0) << c;
    }
}

}  // namespace
