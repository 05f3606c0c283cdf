# Cross-builds the Windows DLL with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
#
# libgcc, libstdc++ and winpthreads are linked statically, so that
# VadeVudez_o64.dll and the test programs need nothing but system DLLs.
# The test programs run under wine (see wine-run), with a wine prefix of
# their own inside the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VV_MINGW x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VV_MINGW}-gcc-posix ${VV_MINGW}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VV_MINGW}-g++-posix ${VV_MINGW}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VV_MINGW}-windres)
find_program(CMAKE_OBJDUMP NAMES ${VV_MINGW}-objdump)

# Appended to, so that -DCMAKE_FIND_ROOT_PATH=<prefix> adds an installed engine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
endif()
