// The subcommands of vedaz.  Each takes its parsed arguments and returns the
// exit code.
#pragma once

#include "cli.h"

namespace vedaz {

int cmdInfo(const Args& a);
int cmdCheck(const Args& a);
int cmdDump(const Args& a);
int cmdLoad(const Args& a);
int cmdExport(const Args& a);
int cmdImport(const Args& a);
int cmdCompact(const Args& a);
int cmdRecover(const Args& a);
int cmdGet(const Args& a);
int cmdDelete(const Args& a);

}  // namespace vedaz
