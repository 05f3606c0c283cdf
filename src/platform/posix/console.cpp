// The console the process runs in.
#include "platform/platform.h"

#include <unistd.h>

namespace vv::plat {

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace vv::plat
