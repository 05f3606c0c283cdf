// The error idiom: set-and-return, keep-the-first-error, and the place a
// damaged file was noticed travelling with its -20.
#include <gtest/gtest.h>

#include <string>

#include "engine/status.h"
#include "vadevudez.h"

namespace {

struct Failing {
    std::int16_t lastError = 0;
};

TEST(Status, FailWithRecordsAndKeepFirstErrorKeeps) {
    Failing f;
    EXPECT_EQ(vv::failWith(&f, ZN_E_IO), ZN_E_IO);
    EXPECT_EQ(f.lastError, ZN_E_IO);
    // A caller's general code does not hide the precise one below it.
    EXPECT_EQ(vv::keepFirstError(&f, -1), ZN_E_IO);
    EXPECT_EQ(f.lastError, ZN_E_IO);
    Failing clean;
    EXPECT_EQ(vv::keepFirstError(&clean, ZN_E_NO_MEMORY), ZN_E_NO_MEMORY);
    EXPECT_EQ(clean.lastError, ZN_E_NO_MEMORY);
}

TEST(Status, FailDamagedNamesTheLineThatSawIt) {
    vv::clearDamageSite();
    EXPECT_EQ(vv::damageSiteText(), "");
    EXPECT_EQ(vv::lastDamageSite().file, nullptr);
    Failing f;
    const int line = __LINE__ + 1;
    EXPECT_EQ(vv::failDamaged(&f), ZN_E_BAD_DATAFILE);
    EXPECT_EQ(f.lastError, ZN_E_BAD_DATAFILE);
    EXPECT_EQ(vv::lastDamageSite().line, static_cast<std::uint32_t>(line));
    const std::string want = "status_test.cpp:" + std::to_string(line);
    const std::string got = vv::damageSiteText();
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(got.substr(got.size() - want.size()), want);
    vv::clearDamageSite();
    EXPECT_EQ(vv::damageSiteText(), "");
}

}  // namespace
