// The DLL's entry point: process attach and detach start and end the
// engine (configuration and debug monitor, the engine lock).  Thread
// notifications have nothing to do.
#include <windows.h>

#include "engine/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        vv::engineAttach();
        break;
    case DLL_PROCESS_DETACH:
        // When the whole process ends (reserved is set) the other threads are
        // already gone and Windows takes back the window and the lock; only
        // an unload through FreeLibrary tidies up.
        if (!reserved) vv::engineDetach();
        break;
    default:
        break;
    }
    return TRUE;
}
