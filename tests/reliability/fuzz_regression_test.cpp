// The fuzz targets on the inputs that once broke them, kept under
// data/fuzz-regressions/<target>/, and on their seeds: none may crash,
// trip a sanitizer or leave a handle behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/state.h"
#include "reliability/fuzz_harness.h"
#include "support/testkit.h"

namespace {

namespace fs = std::filesystem;

// The counts are engine totals, not per input: after one leak the later inputs fail too, so the
// first message names the culprit.
void expectNoHandlesLeft(const std::string& what) {
    EXPECT_EQ(vv::engine().fileCount, 0) << what << " left a file handle";
    EXPECT_EQ(vv::engine().dictCount, 0) << what << " left a dictionary handle";
}

class FuzzRegressionTest : public ::testing::TestWithParam<vvfuzz::Target> {};

TEST_P(FuzzRegressionTest, KeptInputsRunClean) {
    fs::path dir = fs::path(VV_TEST_DATA_DIR) / "fuzz-regressions" / GetParam().name;
    // Checked first because directory_iterator throws on a missing directory; a target with no
    // kept inputs is skipped, not failed.
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no inputs kept for " << GetParam().name;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::vector<std::uint8_t> input = vvtest::readFile(entry.path().string());
        GetParam().run(input.data(), input.size());
        expectNoHandlesLeft(entry.path().filename().string());
    }
}

TEST_P(FuzzRegressionTest, SeedsRunClean) {
    auto seeds = vvfuzz::seeds(GetParam().name);
    // seeds() returns an empty list for a name it has no maker for, so a target added without
    // seeds fails here instead of passing with nothing run.
    ASSERT_FALSE(seeds.empty());
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        GetParam().run(seeds[i].data(), seeds[i].size());
        expectNoHandlesLeft("seed " + std::to_string(i));
    }
}

// Target names become test name suffixes, such as SeedsRunClean/data_file, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, ::testing::ValuesIn(vvfuzz::targets()),
                         [](const auto& target) { return std::string(target.param.name); });

}  // namespace
