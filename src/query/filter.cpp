#include "query/filter.h"

#include "storage/file_control.h"

namespace vv {

// Conditions are not evaluated yet: a file without conditions passes
// everything, and so far no condition can be set.
bool passesFilters(FileControl* fc, const std::uint8_t* /*record*/) {
    return fc->filterCount == 0;
}

}  // namespace vv
