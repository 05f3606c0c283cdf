// The parts of the platform layer that every backend shares: they rest on
// the backend's own functions only.
#include "platform/platform.h"

#include <atomic>
#include <cwchar>

namespace vv::plat {
namespace {
std::atomic<std::uint32_t> gRetryDelay{500};
}  // namespace

std::uint32_t retryDelayMs() { return gRetryDelay.load(); }
void setRetryDelayMs(std::uint32_t ms) { gRetryDelay.store(ms); }

bool narrowPath(const wchar_t* path, char* out, std::size_t cap) {
    if (!path || !out || cap == 0) return false;
    // A path of ASCII characters, the usual one, is its own narrow form:
    // copied four characters at a time once its length is known (every
    // per-call opening converts its paths).
    const std::size_t n = std::wcslen(path);
    if (n < cap) {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const auto a = static_cast<std::uint32_t>(path[i]), b = static_cast<std::uint32_t>(path[i + 1]);
            const auto c = static_cast<std::uint32_t>(path[i + 2]), d = static_cast<std::uint32_t>(path[i + 3]);
            if ((a | b | c | d) >= 0x80) break;
            out[i] = static_cast<char>(a);
            out[i + 1] = static_cast<char>(b);
            out[i + 2] = static_cast<char>(c);
            out[i + 3] = static_cast<char>(d);
        }
        for (; i < n && static_cast<std::uint32_t>(path[i]) < 0x80; ++i) out[i] = static_cast<char>(path[i]);
        if (i == n) {
            out[n] = 0;
            return true;
        }
    }
    if (wideToAnsi(path, nullptr, 0) + 1 > cap) return false;
    wideToAnsi(path, out, cap);
    return true;
}

}  // namespace vv::plat
