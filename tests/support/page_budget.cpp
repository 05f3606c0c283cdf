// VV_TEST_PAGE_BUDGET=small|largest runs a test program with the page
// store's budget at a few pages (so that every batch spills and evicts) or
// at the largest VEDAZ.INI allows (nothing is ever evicted): CTest runs the
// model test and the fault loops both ways besides the default.
#include <cstdlib>
#include <cstring>

#include "storage/page_store.h"

namespace {

// The largest budget, PageBudgetMB=4096, is more pages than any data file
// has; the store counts at most this many.
constexpr std::int32_t kLargestBudgetPages = 65000;
constexpr std::int32_t kSmallBudgetPages = 8;

const bool gBudgetSet = [] {
    const char* v = std::getenv("VV_TEST_PAGE_BUDGET");
    if (!v) return false;
    if (std::strcmp(v, "small") == 0) vv::setStoreBudgetPages(kSmallBudgetPages);
    else if (std::strcmp(v, "largest") == 0) vv::setStoreBudgetPages(kLargestBudgetPages);
    return true;
}();

}  // namespace
