// The configuration switch and the debug monitor's counters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "dictionary/table.h"
#include "engine/lifecycle.h"
#include "engine/monitor.h"
#include "engine/state.h"
#include "storage/file_control.h"
#include "storage/file_table.h"
#include "support/testkit.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// Opens the debug monitor through INI files and checks the text lines it formats. openWith closes
// any earlier monitor, writes the file and applies it; after that the counters change through the
// monitorAdjust calls or through entries taken from and given back to the handle tables. TearDown
// closes the monitor, so no test hands an open one to the next. A separate test at the end covers
// null pointers in the memory functions.
class MonitorTest : public ::testing::Test {
protected:
    void TearDown() override { monitorClose(); }
    bool openWith(const char* iniText) {
        monitorClose();
        std::string ini = dir.file("VEDAZ.INI");
        // A null text writes nothing, so applyConfiguration meets a missing file. That holds only
        // while dir is still empty, so the null case has to come first in a list of cases.
        if (iniText) {
            std::vector<std::uint8_t> bytes(iniText, iniText + std::strlen(iniText));
            vvtest::writeFile(ini, bytes);
        }
        applyConfiguration(ini.c_str());
        return monitorIsOpen();
    }
    std::string line(int i) {
        // The formatter fills six lines of up to 63 characters and a terminator, so i must lie in
        // 0 to 5.
        char lines[6][64];
        monitorFormatLines(lines);
        return lines[i];
    }
    vvtest::TempDir dir;
};

TEST_F(MonitorTest, DebugWndSettingDecidesWhetherTheMonitorOpens) {
    // Any value but an empty one or 0 opens the monitor, even "yes". Quotes are taken off before
    // the value is judged, which is why '0' in quotes keeps it closed.
    struct { const char* ini; bool opens; } cases[] = {
        {nullptr, false},
        {"[VEDAZ]\nDebugWnd=0\n", false},
        {"[VEDAZ]\nDebugWnd=\n", false},
        {"[VEDAZ]\nOther=1\n", false},
        {"[OTHER]\nDebugWnd=1\n", false},
        {"[VEDAZ]\nDebugWnd=1\n", true},
        {"[vedaz]\r\ndebugwnd = 9\r\n", true},
        {"; comment\n[VEDAZ]\nDebugWnd=yes\n", true},
        {"[VEDAZ]\nDebugWnd=\"1\"\n", true},
        {"[VEDAZ]\nDebugWnd='0'\n", false},
    };
    for (auto c : cases) EXPECT_EQ(openWith(c.ini), c.opens) << (c.ini ? c.ini : "(no file)");
}

TEST_F(MonitorTest, CountsOnlyWhileOpen) {
    // Sent while the monitor is closed, so these 5 must not appear in the line read after opening.
    monitorAdjustObjects(5);
    ASSERT_TRUE(openWith("[VEDAZ]\nDebugWnd=1\n"));
    EXPECT_EQ(line(3), "Allocated objects: 0");
    monitorAdjustObjects(2);
    monitorAdjustObjects(-1);
    monitorAdjustAttributes(3);
    monitorAdjustAttachments(1);
    EXPECT_EQ(line(3), "Allocated objects: 1");
    EXPECT_EQ(line(4), "Allocated attributes: 3");
    EXPECT_EQ(line(5), "Allocated attachments: 1");
    monitorClose();
    monitorAdjustObjects(10);
    // 2 - 1 = 1: the 10 sent after closing is not added.
    EXPECT_EQ(engine().monObjects, 1);
}

TEST_F(MonitorTest, TableCountersFollowTheTables) {
    ASSERT_TRUE(openWith("[VEDAZ]\nDebugWnd=1\n"));
    EXPECT_EQ(line(0), "Allocated dictionarys: 0");
    Dictionary* d = nullptr;
    std::int16_t dh = allocDictEntry(&d);
    FileControl* fc = nullptr;
    std::int16_t fh = allocFileEntry(7, &fc);
    fc->diskFileOpen = 1;
    // The flag was written straight into the entry, so the recount is asked for by hand. The
    // releases below bring the lines back to 0 without such a call.
    monitorRecountTables();
    EXPECT_EQ(line(0), "Allocated dictionarys: 1");
    EXPECT_EQ(line(1), "Allocated databases: 1");
    EXPECT_EQ(line(2), "Open diskfiles: 1");
    fc->diskFileOpen = 0;
    releaseFileEntry(fh);
    releaseDictEntry(dh);
    EXPECT_EQ(line(1), "Allocated databases: 0");
    EXPECT_EQ(line(2), "Open diskfiles: 0");
    EXPECT_EQ(line(0), "Allocated dictionarys: 0");
}

TEST(Memory, ReallocOfNullAllocatesAndFreeOfNullIsIgnored) {
    void* p = zn_realloc_mem(nullptr, 16, 0);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 16);
    p = zn_realloc_mem(p, 4096, 5031);
    ASSERT_NE(p, nullptr);
    // Byte 15 is the last one filled before the block grew, so it shows that the old contents came
    // along.
    EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0xAB);
    zn_free_mem(p);
    zn_free_mem(nullptr);
}

}  // namespace
