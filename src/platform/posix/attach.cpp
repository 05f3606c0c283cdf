// Process attach and detach.  The loader runs these where Windows would call
// the DLL entry point with DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH.
#include "engine/lifecycle.h"

namespace {

__attribute__((constructor)) void vvAttach() { vv::engineAttach(); }
__attribute__((destructor)) void vvDetach() { vv::engineDetach(); }

}  // namespace
