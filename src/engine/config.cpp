/*
 * Keeps two process-wide settings, the sync mode and the page budget, in atomics, and turns their
 * INI texts into values. The parsers store nothing: the caller passes their result to the matching
 * setter. A text that cannot be understood yields the default instead of an error.
 */
#include "engine/config.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace vv {
namespace {

std::atomic<std::int16_t> gSync{static_cast<std::int16_t>(SyncMode::Full)};
std::atomic<std::int64_t> gPageBudget{kDefaultPageBudgetBytes};

// Only the value is folded to lower case, so the word must be given in lower case.
bool sameWord(const char* value, std::size_t n, const char* word) {
    if (std::strlen(word) != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != word[i]) return false;
    return true;
}

}  // namespace

SyncMode syncMode() { return static_cast<SyncMode>(gSync.load(std::memory_order_relaxed)); }

void setSyncMode(SyncMode m) { gSync.store(static_cast<std::int16_t>(m), std::memory_order_relaxed); }

std::int64_t pageBudgetBytes() { return gPageBudget.load(std::memory_order_relaxed); }

// Zero or a negative size restores the default.
void setPageBudgetBytes(std::int64_t bytes) { gPageBudget.store(bytes > 0 ? bytes : kDefaultPageBudgetBytes); }

std::int64_t parsePageBudgetSetting(const char* value) {
    if (!value) return kDefaultPageBudgetBytes;
    while (*value == ' ' || *value == '\t') ++value;
    std::int64_t mb = 0;
    const char* p = value;
    // The limit in the condition keeps a long digit string from overflowing: "99999" stops at
    // 9999, and the unread digit then fails the check below.
    for (; *p >= '0' && *p <= '9' && mb <= 4096; ++p) mb = mb * 10 + (*p - '0');
    while (*p == ' ' || *p == '\t') ++p;
    if (p == value || *p || mb < 1 || mb > 4096) return kDefaultPageBudgetBytes;
    return mb * 1024 * 1024;
}

SyncMode parseSyncSetting(const char* value) {
    if (!value) return SyncMode::Full;
    while (*value == ' ' || *value == '\t') ++value;
    std::size_t n = std::strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) --n;
    if (sameWord(value, n, "normal")) return SyncMode::Normal;
    if (sameWord(value, n, "off")) return SyncMode::Off;
    return SyncMode::Full;
}

}  // namespace vv
