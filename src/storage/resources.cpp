#include "storage/resources.h"

#include "engine/monitor.h"
#include "storage/entry_table.h"
#include "storage/file_control.h"
#include "storage/page_store.h"
#include "vadevudez.h"

namespace vv {

void releaseFileResources(FileControl* fc) {
    // What is not committed is undone while the file is still open.
    if (fc->diskFileOpen) closeStore(fc);
    freeStore(fc);
    if (fc->diskFileOpen) {
        plat::closeFile(fc->osHandle);
        fc->osHandle = plat::kInvalidFile;
        fc->diskFileOpen = 0;
        monitorRecountTables();
    }
    freeEntryTables(fc);
    CacheSlot* slots = slotsOf(fc);
    for (int i = 0; i < fc->slotCount; ++i) {
        zn_free_mem(slots[i].own);  // a page shown from elsewhere is freed with its holder
        slots[i] = CacheSlot{};
    }
    if (fc->memory.pages) {
        for (std::int32_t i = 0; i < fc->memory.count; ++i) zn_free_mem(fc->memory.pages[i]);
        zn_free_mem(fc->memory.pages);
        fc->memory.pages = nullptr;
        fc->memory.count = 0;
        fc->memory.capacity = 0;
    }
}

}  // namespace vv
