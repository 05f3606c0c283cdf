// VV_TEST_SYNC=off|normal|full runs a test program with that Sync setting
// instead of the default (Full): CTest runs the fault loops once with
// Sync=Off, whose commit point is the journal's size alone.
#include <cstdlib>

#include "engine/config.h"

namespace {

const bool gSyncSet = [] {
    const char* v = std::getenv("VV_TEST_SYNC");
    if (!v || !*v) return false;
    vv::setSyncMode(vv::parseSyncSetting(v));
    return true;
}();

}  // namespace
