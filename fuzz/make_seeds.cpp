// Writes the seed corpus of every fuzz target: vv_make_seeds DIR makes
// DIR/<target>/seed-<n> for each valid input the engine produces.
#include <cstdio>
#include <filesystem>

#include "reliability/fuzz_harness.h"
#include "support/testkit.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    for (const auto& t : vvfuzz::targets()) {
        fs::path dir = fs::path(argv[1]) / t.name;
        fs::create_directories(dir);
        auto inputs = vvfuzz::seeds(t.name);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            vvtest::writeFile((dir / ("seed-" + std::to_string(i))).string(), inputs[i]);
        std::printf("%s: %zu seeds\n", t.name, inputs.size());
    }
    return 0;
}
