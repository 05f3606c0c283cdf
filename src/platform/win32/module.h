// The module (DLL or program) that holds the engine's code.
#pragma once

#include <windows.h>

namespace vv::plat {

HMODULE thisModule();

}  // namespace vv::plat
