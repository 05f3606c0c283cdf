/*
 * Turns a library file into a filled table of function pointers: a private copy and its settings
 * file are put in place first, then the copy is loaded and each name looked up, and the first step
 * found to fail ends the work with a reason.
 */
#include "engine_api.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>

namespace peers {

namespace {

const char* syncName(Sync s) { return s == Sync::Full ? "Full" : s == Sync::Normal ? "Normal" : "Off"; }

// F is deduced from the table's member, so the cast gives the symbol its declared signature; only
// the name is checked.
template <class F>
bool bind(void* lib, const char* name, F* out, std::string* why) {
    *out = reinterpret_cast<F>(dlsym(lib, name));
    if (!*out) *why = std::string("the library lacks ") + name;
    return *out != nullptr;
}

}  // namespace

bool loadEngine(const RunOptions& o, EngineApi* api, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::path(o.dir) / "lib";
    fs::create_directories(dir, ec);
    fs::path copy = dir / fs::path(o.library).filename();
    fs::copy_file(o.library, copy, fs::copy_options::overwrite_existing, ec);
    // Also catches a directory that could not be made, since the copy into it then fails.
    if (ec) {
        *why = "cannot copy " + o.library + ": " + ec.message();
        return false;
    }
    // The engine reads its settings beside the library when it is loaded.
    {
        // The block closes the stream, so the text is on file before dlopen.
        std::ofstream ini((dir / "VEDAZ.INI").string());
        ini << "[VEDAZ]\nSync=" << syncName(o.sync) << "\n";
        // A budget of 0 writes no line; 8 writes PageBudgetMB=8.
        if (o.budgetMB > 0) ini << "PageBudgetMB=" << o.budgetMB << "\n";
    }
    // RTLD_NOW makes unresolved functions fail here, not in a timed call.
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        *why = dlerror();
        return false;
    }
    // Stops at the first missing name, leaving later members unset.
    return bind(lib, "znsetwarningmode", &api->setWarningMode, why) &&
           bind(lib, "ddz_createdatabase", &api->createDatabase, why) &&
           bind(lib, "ddz_releasedatabase", &api->releaseDatabase, why) &&
           bind(lib, "ddz_initfile", &api->initFile, why) && bind(lib, "zncreatefile", &api->createFile, why) &&
           bind(lib, "znreleasefile", &api->releaseFile, why) &&
           bind(lib, "znbeginquickupdate", &api->beginQuickUpdate, why) &&
           bind(lib, "znendquick", &api->endQuick, why) && bind(lib, "znsaverec", &api->saveRec, why) &&
           bind(lib, "znfindrec", &api->findRec, why) && bind(lib, "znreleaserec", &api->releaseRec, why) &&
           bind(lib, "znfirstrec", &api->firstRec, why) && bind(lib, "znnextrec", &api->nextRec, why) &&
           bind(lib, "zndeleterec", &api->deleteRec, why) && bind(lib, "zngetlasterror", &api->lastError, why);
}

}  // namespace peers
