/*
 * Applies the INI file found beside the library on load, and takes down the monitor and the lock
 * on unload. Without the file the settings stay as they were.
 */
#include "engine/lifecycle.h"

#include <cstring>
#include <cwchar>

#include "engine/config.h"
#include "engine/monitor.h"
#include "engine/state.h"
#include "platform/platform.h"

namespace vv {

namespace {
// Room for the library's directory and the file name.
constexpr std::size_t kIniPathMax = 1024;
}  // namespace

void applyConfiguration(const char* iniPath) {
    wchar_t wide[kIniPathMax];
    plat::ansiToWide(iniPath, wide, kIniPathMax);
    if (!plat::fileExists(wide)) return;
    char value[101];
    plat::readIniString(iniPath, "VEDAZ", "DebugWnd", value, sizeof value);
    if (static_cast<unsigned char>(value[0]) > static_cast<unsigned char>('0')) monitorOpen();
    plat::readIniString(iniPath, "VEDAZ", "Sync", value, sizeof value);
    setSyncMode(parseSyncSetting(value));
    plat::readIniString(iniPath, "VEDAZ", "PageBudgetMB", value, sizeof value);
    setPageBudgetBytes(parsePageBudgetSetting(value));
}

void engineAttach() {
    engine().monitorWindow = nullptr;
    char dir[kIniPathMax];
    // The ten bytes held back are for the nine characters of the file name and a terminator.
    if (!plat::libraryDir(dir, sizeof dir - 10)) return;
    std::strcat(dir, "VEDAZ.INI");
    applyConfiguration(dir);
}

void engineDetach() {
    monitorClose();
    EngineState& e = engine();
    if (e.threadCheck) {
        plat::lockDestroy();
        // Cleared so that a later engineLock does not enter the destroyed lock.
        e.threadCheck = 0;
    }
}

}  // namespace vv
