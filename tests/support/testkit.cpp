#include "support/testkit.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace vvtest {

namespace {
// Unit tests count with the monitor's headless window: they must not open
// windows on a developer's screen, and must count the same with or without
// a display.  The monitor's own tests switch the real window on.
const bool kHeadlessMonitor = (vv::plat::setMonitorHeadless(true), true);
}  // namespace

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("vvtest-" + std::to_string(rd()));
        if (std::filesystem::create_directory(p)) {
            path_ = p.string();
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::wstring TempDir::wfile(const std::string& name) const {
    std::string s = file(name);
    return std::wstring(s.begin(), s.end());
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace vvtest
