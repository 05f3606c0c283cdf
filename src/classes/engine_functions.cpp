// ZnEngine: the engine-wide switches and queries, forwarded to the flat
// interface.
#include "classes/core.h"

namespace ZnEngine {

void enableThreadCheck() { znenablethreadcheck(); }
void checkThreads() { zncheckthreads(); }
void enableWarningMessages() { znsetwarningmode(ZN_WARNINGS_ON); }
void disableWarningMessages() { znsetwarningmode(ZN_WARNINGS_OFF); }
zn_long countOfDatabases() { return zngetnzn(); }

}  // namespace ZnEngine
