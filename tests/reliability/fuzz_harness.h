// The bodies of the fuzz targets.  Each takes one arbitrary input and runs
// it through one part of the engine the way an application would; a fault
// shows as a crash, a hang or a sanitizer report, never as a return value.
// The libFuzzer programs under fuzz/ call them, and so does the regression
// test, on the inputs kept under tests/data/fuzz-regressions/<target>/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vvfuzz {

using Run = void (*)(const std::uint8_t* data, std::size_t size);

// A dictionary file: loaded in every mode, queried, saved and loaded again.
void dictionaryLoad(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;  // also the directory of its seeds and regressions
    Run run;
};

// Every target, in a fixed order.
const std::vector<Target>& targets();

// Valid inputs of a target, made by the engine itself: the seed corpus.
std::vector<std::vector<std::uint8_t>> seeds(const std::string& target);

}  // namespace vvfuzz
