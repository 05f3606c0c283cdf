// vedaz check: the engine's structural check over a whole data file.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "database.h"
#include "file_bytes.h"
#include "paths.h"
#include "progress.h"
#include "vadevudez.h"

namespace vedaz {

int cmdCheck(const Args& a) {
    const std::string& path = a.positional[0];
    // Opening rolls the journal back; the check then sees what the file
    // holds as of its last finished commit.
    if (hasHotJournal(path)) std::printf("%s: journal: %s\n", path.c_str(), kHotJournalText);
    Database db;
    std::int16_t rc = db.open(path, a.value("--dict"));
    // Held open for reading: other processes may read, none may change the
    // file while it is checked.
    if (rc == 0) rc = db.hold(false);
    if (rc != 0) {
        // A header the engine refuses as damaged is a violation of page 0;
        // anything else means the file could not be read.
        // With a dictionary that does not fit, the file itself is not at fault.
        bool misfit = !a.value("--dict").empty() && opensAlone(path);
        if ((rc == ZN_E_BAD_DATAFILE || rc == ZN_E_BAD_HEADER) && !misfit) {
            std::printf("%s: page 0: %s\n", path.c_str(), engineMessage(rc).c_str());
            return kExitDamaged;
        }
        return kExitFailed;
    }
    vv::inspect::Header header;
    vv::inspect::fileHeader(db.handle(), header);
    long long pages = header.pageCount, records = header.recordCount;
    std::string violation;
    // The check is one engine call: the bar shows its size and, at the
    // end, its rate.
    Progress progress("pages", pages);
    progress.watch(
        [&] {
            violation = vv::inspect::checkFile(db.handle());
            return 0;
        },
        [] { return 0LL; });
    progress.set(pages);
    progress.finish();
    db.release();
    if (violation.empty()) {
        std::printf("%s: sound: %lld pages, %lld records\n", path.c_str(), pages, records);
        return kExitOk;
    }
    std::printf("%s: %s\n", path.c_str(), violation.c_str());
    return kExitDamaged;
}

}  // namespace vedaz
