// The command table of vedaz, and what is made from it besides the help:
// the manual page, the bash completion, the version lines.
#pragma once

#include <vector>

#include "cli.h"

namespace vedaz {

struct Command {
    const char* name;
    const char* summary;
    const char* usage;
    const char* help;
    std::vector<OptionSpec> options;
    int (*run)(const Args&);
    int positional;  // exact number of file arguments
};

const std::vector<Command>& commands();
extern const char* const kExitCodes;

// Each prints to standard output and gives the exit code.
int printVersion();
int printManual();
int printCompletion();

}  // namespace vedaz
