// The command line of vedaz: exit codes, options, and the one-line messages
// every subcommand reports its failures with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vedaz {

// Exit codes, the same for every subcommand (see `vedaz --help`).
inline constexpr int kExitOk = 0;       // done; for check: the file is sound
inline constexpr int kExitDamaged = 1;  // the file is damaged (check found a violation, info or
                                        // dump stopped at damage after reporting what was read)
inline constexpr int kExitFailed = 2;   // a file cannot be read or written, or the engine refused
inline constexpr int kExitUsage = 3;    // wrong arguments

// One option a subcommand accepts.
struct OptionSpec {
    const char* name;   // "--dict"
    bool takesValue;
};

struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for a flag)
    bool help = false;

    bool has(const char* name) const;
    // The value of an option, or "" when it was not given.
    std::string value(const char* name) const;
};

// Parses argv[first..argc-1].  "--" ends the options; "-" alone is a
// positional.  False, after a usage message on standard error, when an
// option is unknown or lacks its value.
bool parseArgs(const char* command, const std::vector<OptionSpec>& specs, int argc, char** argv,
               int first, Args& out);

// "vedaz: <file>: <message>" on standard error.
void reportFailure(const std::string& file, const std::string& message);
// The same with the engine's message for the code: "File not found (-7)".
void reportEngineError(const std::string& file, std::int16_t code);
std::string engineMessage(std::int16_t code);
// "vedaz <command>: <message>; see 'vedaz <command> --help'".
void reportUsage(const char* command, const std::string& message);

}  // namespace vedaz
