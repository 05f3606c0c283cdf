// The parts of the platform layer that every backend shares: they rest on
// the backend's own functions only.
#include "platform/platform.h"

#include <atomic>

namespace vv::plat {
namespace {
std::atomic<std::uint32_t> gRetryDelay{500};
}  // namespace

std::uint32_t retryDelayMs() { return gRetryDelay.load(); }
void setRetryDelayMs(std::uint32_t ms) { gRetryDelay.store(ms); }

bool narrowPath(const wchar_t* path, char* out, std::size_t cap) {
    if (!path || !out || cap == 0) return false;
    // A path of ASCII characters, the usual one, is its own narrow form:
    // copied in one pass (every per-call opening converts its paths).
    for (std::size_t i = 0; i < cap; ++i) {
        const wchar_t c = path[i];
        if (c == 0) {
            out[i] = 0;
            return true;
        }
        if (static_cast<std::uint32_t>(c) >= 0x80) break;
        out[i] = static_cast<char>(c);
    }
    if (wideToAnsi(path, nullptr, 0) + 1 > cap) return false;
    wideToAnsi(path, out, cap);
    return true;
}

}  // namespace vv::plat
