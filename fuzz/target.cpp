// One libFuzzer program per target: VV_FUZZ_TARGET names its body in
// tests/reliability/fuzz_harness.h.
#include <cstddef>
#include <cstdint>

#include "reliability/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vvfuzz::VV_FUZZ_TARGET(data, size);
    return 0;
}
