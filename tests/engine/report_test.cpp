// Error and warning notices, the warning switch and repeat suppression.
#include <gtest/gtest.h>

#include <string>

#include "engine/errors.h"
#include "engine/state.h"
#include "support/testkit.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// Checks how errors and warnings become notices, with NoticeCapture collecting texts and captions
// and FakeClock supplying the time that repeat suppression measures. The error functions return
// the code they were given, whether or not a notice appears. The warning mode and the last warning
// code are engine state that outlives a test, so SetUp resets both; a code left behind could
// otherwise suppress the first warning of the next test. The last test checks Latin-1 widening on
// its own.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        znsetwarningmode(1);
        engine().lastWarningCode = 0;
    }
    void TearDown() override { znsetwarningmode(1); }
    vvtest::NoticeCapture notices;
    vvtest::FakeClock clock;
};

TEST_F(ReportTest, ErrorNoticeHasMessageAndOptionalName) {
    // A null or empty name adds nothing; any other follows the message after a line break. Codes
    // without a message, here -22, -35 and 5, still raise a notice, which is empty or starts with
    // the line break.
    struct { std::int16_t code; const wchar_t* name; const wchar_t* shown; } cases[] = {
        {-7, nullptr, L"File not found"},
        {-7, L"", L"File not found"},
        {-7, L"/data/a.dat", L"File not found\r\n/data/a.dat"},
        {-34, L"zncopywsz()", L"Operation allowed only for stringV\r\nzncopywsz()"},
        {-22, nullptr, L""},
        {-35, L"x", L"\r\nx"},
        {5, nullptr, L""},
    };
    for (auto c : cases) {
        notices.clear();
        EXPECT_EQ(reportError(c.code, c.name), c.code);
        ASSERT_EQ(notices.texts.size(), 1u);
        EXPECT_EQ(notices.texts[0], c.shown);
        EXPECT_EQ(notices.captions[0], L"Vedaz");
    }
}

TEST_F(ReportTest, LongNamesAreCutAt298Characters) {
    // Only the name is cut, from 400 characters to 298; the message and the line break do not
    // count towards the limit.
    std::wstring longName(400, L'n');
    reportError(-1, longName.c_str());
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"I/O error\r\n" + std::wstring(298, L'n'));

    notices.clear();
    std::string narrow(400, 'a');
    EXPECT_EQ(reportErrorA(-5, narrow.c_str()), -5);
    EXPECT_EQ(notices.texts[0], L"Too long filename\r\n" + std::wstring(298, L'a'));
}

TEST_F(ReportTest, NarrowNamesAreConvertedFromTheSystemEncoding) {
    reportErrorA(-7, (std::string("caf") + vvtest::kNarrowEAcute + ".dat").c_str());
    EXPECT_EQ(notices.texts[0], L"File not found\r\ncaf\u00E9.dat");
}

TEST_F(ReportTest, WarningModeZeroSilencesEverything) {
    znsetwarningmode(0);
    EXPECT_EQ(reportError(-1, L"x"), -1);
    reportWarning(103, "Maximum record len!");
    // The mode hides notices but not results: the bad handle still gets its error code.
    EXPECT_EQ(zngetlasterror(-1), ZN_E_BAD_FILE_HANDLE);
    EXPECT_TRUE(notices.texts.empty());
    znsetwarningmode(1);
    reportError(-1, nullptr);
    EXPECT_EQ(notices.texts.size(), 1u);
}

TEST_F(ReportTest, SameWarningWithin5000msIsShownOnce) {
    reportWarning(103, "Maximum record len!");
    clock.advance(4999);
    reportWarning(103, "Maximum record len!");
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"Maximum record len!");
    // Each suppressed repeat restarts the quiet period.
    clock.advance(4999);
    reportWarning(103, "Maximum record len!");
    EXPECT_EQ(notices.texts.size(), 1u);
    // The warning was shown at 0 and repeated at 4999 and 9998. The repeat at 9998 stayed hidden
    // although the notice was older than 5000 ms, since the time runs from the last repeat. Now it
    // is 14998, exactly 5000 after that, and the notice returns.
    clock.advance(5000);
    reportWarning(103, "Maximum record len!");
    EXPECT_EQ(notices.texts.size(), 2u);
}

TEST_F(ReportTest, DifferentWarningInBetweenShowsBothAgain) {
    // The clock stands still here, so only the change of code lets the second 103 through: 102 has
    // taken its place as the last warning.
    reportWarning(103, "Maximum record len!");
    reportWarning(102, "WARNING:Attribute overflow!");
    reportWarning(103, "Maximum record len!");
    EXPECT_EQ(notices.texts.size(), 3u);
}

TEST_F(ReportTest, SuppressionSurvivesClockWrap) {
    // In unsigned 32-bit arithmetic 0x00000100 - 0xFFFFFF00 is 0x200, well below 5000. A plain
    // comparison of the two times would see the clock run backwards.
    clock.set(0xFFFFFF00u);
    reportWarning(104, "IO-error !?!");
    clock.set(0x00000100u);  // 512 ms later, across the wrap
    reportWarning(104, "IO-error !?!");
    EXPECT_EQ(notices.texts.size(), 1u);
}

TEST(Widen, Latin1MapsEachByteToItsOwnCharacter) {
    wchar_t out[8];
    // Where char is signed, 0xE9 and 0xFF are negative, and widening them without going through
    // unsigned char would give other characters.
    widenLatin1("A\xE9\xFF", out);
    EXPECT_EQ(std::wstring(out), std::wstring(L"A\u00E9\u00FF"));
}

}  // namespace
