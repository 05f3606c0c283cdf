// The engine's functions, taken from a library loaded at run time, so that
// one driver can time two builds side by side (an older commit's library
// against this one) and give each a VEDAZ.INI of its own.
#pragma once

#include <string>

#include "store.h"
#include "vadevudez.h"

namespace peers {

struct EngineApi {
    decltype(&znsetwarningmode) setWarningMode;
    decltype(&ddz_createdatabase) createDatabase;
    decltype(&ddz_releasedatabase) releaseDatabase;
    decltype(&ddz_initfile) initFile;
    decltype(&zncreatefile) createFile;
    decltype(&znreleasefile) releaseFile;
    decltype(&znbeginquickupdate) beginQuickUpdate;
    decltype(&znendquick) endQuick;
    decltype(&znsaverec) saveRec;
    decltype(&znfindrec) findRec;
    decltype(&znreleaserec) releaseRec;
    decltype(&znfirstrec) firstRec;
    decltype(&znnextrec) nextRec;
    decltype(&zndeleterec) deleteRec;
    decltype(&zngetlasterror) lastError;
};

// Copies the library into o.dir with a VEDAZ.INI for o.sync beside it and
// loads the copy.  False (with the reason) when it cannot.
bool loadEngine(const RunOptions& o, EngineApi* api, std::string* why);

// The engine's record for key i of the workload: length word, class "BNCH",
// 12 digits, then the value.
inline constexpr int kClassBytes = 4;
inline constexpr int kObjBytes = kKeyBytes - kClassBytes;
inline constexpr int kRecordBytes = 2 + kKeyBytes + kValueBytes;

}  // namespace peers
