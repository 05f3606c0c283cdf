// The console the process runs in: a handle is a terminal when it is a
// console (GetConsoleMode works only on those), not a file or a pipe.
#include "platform/platform.h"

#include <windows.h>

namespace vv::plat {
namespace {

bool isConsole(DWORD which) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

bool standardOutputIsTerminal() { return isConsole(STD_OUTPUT_HANDLE); }
bool standardErrorIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

}  // namespace vv::plat
