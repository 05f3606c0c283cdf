// Files that are not plain files, made in a test's scratch directory
// (POSIX).
#pragma once

#include <string>

namespace vvtest {

// Makes a named pipe (FIFO) at the path.
bool makeFifo(const std::string& path);

}  // namespace vvtest
