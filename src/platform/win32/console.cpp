// The console the process runs in.
#include "platform/platform.h"

#include <windows.h>

namespace vv::plat {

namespace {
bool isConsole(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}
}  // namespace

bool standardOutputIsTerminal() { return isConsole(STD_OUTPUT_HANDLE); }
bool standardErrorIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

}  // namespace vv::plat
