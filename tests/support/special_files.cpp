/*
 * Wraps mkfifo outside Windows; an existing path gives false.
 */
#ifndef _WIN32
#include "support/special_files.h"

#include <sys/stat.h>

namespace vvtest {

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace vvtest
#endif
