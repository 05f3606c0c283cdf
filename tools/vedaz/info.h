// `vedaz info`: what a file is and what its header says, read with bounded
// readers of our own so that a damaged file is described as far as it can be
// read.
#pragma once

#include <string>

#include "file_bytes.h"
#include "report.h"

namespace vedaz {

void describeDataFile(const FileBytes& f, Report& r);
void describeDictionary(const FileBytes& f, Report& r);
void describeStream(const FileBytes& f, Report& r);

int runInfo(const std::string& path);

}  // namespace vedaz
