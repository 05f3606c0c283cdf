// The Sync setting of VEDAZ.INI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/config.h"
#include "engine/lifecycle.h"
#include "support/testkit.h"

using namespace vv;

namespace {

TEST(SyncSetting, ValuesAreReadInAnyCaseAndAnythingElseIsFull) {
    struct Case {
        const char* value;
        SyncMode mode;
    };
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
    EXPECT_EQ(apply("[OTHER]\nSync=Off\n"), SyncMode::Full);
    EXPECT_EQ(apply("[VEDAZ]\nSync=Off\n"), SyncMode::Off);
    EXPECT_EQ(apply("[VEDAZ]\n"), SyncMode::Full);
    setSyncMode(SyncMode::Full);
}

}  // namespace
