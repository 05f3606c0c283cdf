// The Sync and PageBudgetMB settings of VEDAZ.INI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/config.h"
#include "engine/lifecycle.h"
#include "support/testkit.h"

using namespace vv;

namespace {

// Feeds setting texts straight to the two parsers, then writes small INI files to a temporary
// directory and lets applyConfiguration carry the value into the engine, where the getters read it
// back. A value that cannot be used yields the default, not an error. Both settings outlast a
// test, so the tests that apply a file put the default back as their last step.
TEST(SyncSetting, ValuesAreReadInAnyCaseAndAnythingElseIsFull) {
    struct Case {
        const char* value;
        SyncMode mode;
    };
    // Blanks and tabs around the word are dropped, but the rest must match in full: "Offf" does
    // not count as Off, nor "No" as a short Normal.
    for (Case c : {Case{"Full", SyncMode::Full}, Case{"normal", SyncMode::Normal}, Case{"OFF", SyncMode::Off},
                   Case{"  Off\t", SyncMode::Off}, Case{"", SyncMode::Full}, Case{"0", SyncMode::Full},
                   Case{"Offf", SyncMode::Full}, Case{"No", SyncMode::Full}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parseSyncSetting(c.value), c.mode);
    }
}

TEST(SyncSetting, IsTakenFromTheIniFileAndIsFullWithoutIt) {
    vvtest::TempDir dir;
    std::string ini = dir.file("VEDAZ.INI");
    auto apply = [&](const char* text) {
        vvtest::writeFile(ini, std::vector<std::uint8_t>(text, text + std::strlen(text)));
        applyConfiguration(ini.c_str());
        return syncMode();
    };
    EXPECT_EQ(apply("[VEDAZ]\nSync=Off\n"), SyncMode::Off);
    EXPECT_EQ(apply("[VEDAZ]\r\nDebugWnd=0\r\nSync=Normal\r\n"), SyncMode::Normal);
    // Normal is still in force from the file before, so Full here shows that a missing key sets
    // the default and does not keep the old mode.
    EXPECT_EQ(apply("[OTHER]\nSync=Off\n"), SyncMode::Full);
    EXPECT_EQ(apply("[VEDAZ]\nSync=Off\n"), SyncMode::Off);
    EXPECT_EQ(apply("[VEDAZ]\n"), SyncMode::Full);
    setSyncMode(SyncMode::Full);
}

TEST(PageBudgetSetting, IsAWholeNumberOfMegabytesFrom1To4096) {
    // 64 bits are needed: 4096 * mb is 4294967296, one more than an unsigned 32-bit integer holds.
    constexpr std::int64_t mb = 1024 * 1024;
    struct Case {
        const char* value;
        std::int64_t bytes;
    };
    for (Case c : {Case{"64", 64 * mb}, Case{" 1 ", mb}, Case{"4096", 4096 * mb}, Case{"0", kDefaultPageBudgetBytes},
                   Case{"4097", kDefaultPageBudgetBytes}, Case{"", kDefaultPageBudgetBytes},
                   Case{"12MB", kDefaultPageBudgetBytes}, Case{"-5", kDefaultPageBudgetBytes},
                   Case{"99999999999999999999", kDefaultPageBudgetBytes}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parsePageBudgetSetting(c.value), c.bytes);
    }
    vvtest::TempDir dir;
    std::string ini = dir.file("VEDAZ.INI");
    const char text[] = "[VEDAZ]\nPageBudgetMB=32\n";
    vvtest::writeFile(ini, std::vector<std::uint8_t>(text, text + std::strlen(text)));
    applyConfiguration(ini.c_str());
    EXPECT_EQ(pageBudgetBytes(), 32 * mb);
    setPageBudgetBytes(kDefaultPageBudgetBytes);
}

}  // namespace
