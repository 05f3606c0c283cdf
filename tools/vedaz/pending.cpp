// Subcommands whose engine functions have not reached this build yet.
#include "commands.h"

namespace vedaz {

namespace {
int pending(const char* name, const Args& a) {
    reportFailure(a.positional.empty() ? name : a.positional[0], std::string("'vedaz ") + name +
                                                                      "' is not available in this build");
    return kExitFailed;
}
}  // namespace

int cmdExport(const Args& a) { return pending("export", a); }
int cmdImport(const Args& a) { return pending("import", a); }

}  // namespace vedaz
