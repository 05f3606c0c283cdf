#include "engine/monitor.h"

#include <cstdio>

#include "engine/state.h"
#include "platform/platform.h"

namespace vv {
namespace {

void onWindowClosed() {
    // The user closed the window: all counting stops until the next load.
    engine().monitorWindow = nullptr;
}

const plat::MonitorSource kSource = {&monitorFormatLines, &onWindowClosed};

void repaint() { plat::monitorRepaint(engine().monitorWindow); }

}  // namespace

void monitorOpen() {
    EngineState& e = engine();
    if (e.monitorWindow) return;
    e.monitorClassRegistered = 1;
    // Zeroed before the window is created, because it may ask for its lines straight away.
    e.monDictionaries = e.monDatabases = e.monDiskFiles = 0;
    e.monObjects = e.monAttributes = e.monAttachments = 0;
    e.monitorWindow = plat::monitorCreate(&kSource);
}

void monitorClose() {
    EngineState& e = engine();
    void* w = e.monitorWindow;
    // Cleared before the window is destroyed, so that counting calls made meanwhile find no
    // monitor.
    e.monitorWindow = nullptr;
    if (w) plat::monitorDestroy(w);
}

bool monitorIsOpen() { return engine().monitorWindow != nullptr; }

void monitorRecountTables() {
    EngineState& e = engine();
    if (!e.monitorWindow) return;
    EngineLockGuard g;
    std::int32_t files = 0, disk = 0, dicts = 0;
    // Free slots within the table are null and must be skipped; the table length alone would count
    // them.
    for (std::int32_t i = 0; i < e.fileCount; ++i) {
        if (!e.fileTable[i]) continue;
        ++files;
        if (e.fileIsOnDisk && e.fileIsOnDisk(e.fileTable[i])) ++disk;
    }
    for (std::int32_t i = 0; i < e.dictCount; ++i)
        if (e.dictTable[i]) ++dicts;
    e.monDatabases = files;
    e.monDiskFiles = disk;
    e.monDictionaries = dicts;
    repaint();
}

void monitorCount(std::int32_t EngineState::*counter, std::int32_t delta) {
    EngineState& e = engine();
    if (!e.monitorWindow) return;
    EngineLockGuard g;
    e.*counter += delta;
    repaint();
}

void monitorFormatLines(char lines[6][64]) {
    const EngineState& e = engine();
    std::snprintf(lines[0], 64, "Allocated dictionarys: %ld", static_cast<long>(e.monDictionaries));
    std::snprintf(lines[1], 64, "Allocated databases: %ld", static_cast<long>(e.monDatabases));
    std::snprintf(lines[2], 64, "Open diskfiles: %ld", static_cast<long>(e.monDiskFiles));
    std::snprintf(lines[3], 64, "Allocated objects: %ld", static_cast<long>(e.monObjects));
    std::snprintf(lines[4], 64, "Allocated attributes: %ld", static_cast<long>(e.monAttributes));
    std::snprintf(lines[5], 64, "Allocated attachments: %ld", static_cast<long>(e.monAttachments));
}

}  // namespace vv
