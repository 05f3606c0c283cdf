// The console the process runs in.
#include "platform/platform.h"

#include <windows.h>

namespace vv::plat {

bool standardErrorIsTerminal() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

}  // namespace vv::plat
