// Shared fixture of the dictionary tests: notices are captured, the warning
// clock is ours, and every test must leave the dictionary table empty.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary/table.h"
#include "engine/state.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace vvtest {

class DictTest : public ::testing::Test {
protected:
    void SetUp() override {
        znsetwarningmode(1);
        vv::engine().lastWarningCode = 0;
        ASSERT_EQ(vv::engine().dictCount, 0) << "a dictionary was left over";
    }
    void TearDown() override {
        EXPECT_EQ(vv::engine().dictCount, 0) << "a dictionary handle leaked";
        for (std::int32_t i = vv::engine().dictCount - 1; i >= 0; --i)
            vv::releaseDictEntry(static_cast<std::int16_t>(i));
    }
    // Lets the next warning of any code be shown.
    void forgetWarnings() {
        clock.advance(6000);
        notices.clear();
    }
    bool shown(const std::wstring& text) const {
        for (const auto& t : notices.texts)
            if (t == text) return true;
        return false;
    }

    NoticeCapture notices;
    FakeClock clock;
};

}  // namespace vvtest

namespace vvtest {

// A DictTest with a scratch directory for dictionary files.
class DictFileTest : public DictTest {
protected:
    // Writes the bytes to `name` and loads them.
    std::int16_t load(const std::vector<std::uint8_t>& bytes, std::int16_t mode, const char* password = "",
                      const std::string& name = "t.ddz") {
        writeFile(dir.file(name), bytes);
        return ddz_opendatabasew(dir.wfile(name).c_str(), mode, password);
    }
    TempDir dir;
};

}  // namespace vvtest
