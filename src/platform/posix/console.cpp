// The console the process runs in.
#include "platform/platform.h"

#include <unistd.h>

namespace vv::plat {

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace vv::plat
