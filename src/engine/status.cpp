// The per-thread record of where damage was last seen (see status.h).
#include "engine/status.h"

#include <cstdio>
#include <cstring>

namespace vv {
namespace {

thread_local DamageSite tSite{nullptr, 0};

// The source path from the subsystem on: "storage/tree.cpp" rather than the
// build machine's whole path.
const char* shortPath(const char* path) {
    const char* best = path;
    for (const char* p = path; *p; ++p)
        if ((p[0] == '/' || p[0] == '\\') && std::strncmp(p + 1, "src", 3) == 0 && (p[4] == '/' || p[4] == '\\'))
            best = p + 5;
    return best;
}

// snprintf rather than std::to_string, whose digit table the library
// would otherwise export.
std::string textOf(const char* file, std::uint32_t line) {
    char number[16];
    std::snprintf(number, sizeof number, ":%lu", static_cast<unsigned long>(line));
    return std::string(shortPath(file)) + number;
}

}  // namespace

void noteDamage(const SourcePlace& where) { tSite = DamageSite{where.file_name(), where.line()}; }

DamageSite lastDamageSite() { return tSite; }

void clearDamageSite() { tSite = DamageSite{nullptr, 0}; }

std::string damageSiteText() { return tSite.file ? textOf(tSite.file, tSite.line) : std::string(); }

std::string siteText(const SourcePlace& where) { return textOf(where.file_name(), where.line()); }

}  // namespace vv
