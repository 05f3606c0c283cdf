/*
 * Turns a subcommand's argument words into an Args value and formats the messages that go to
 * standard error. parseArgs makes one pass from left to right, checks option words against the
 * caller's table and fills the lists that has and value search afterwards.
 */
#include "cli.h"

#include <cstdio>
#include <cstring>

#include "inspect/inspect.h"

namespace vedaz {

bool Args::has(const char* name) const {
    for (const auto& o : options)
        if (o.first == name) return true;
    return false;
}

// The first match wins, so "--dict a --dict b" yields "a". A flag and an absent option both give
// "", and only has tells them apart.
std::string Args::value(const char* name) const {
    for (const auto& o : options)
        if (o.first == name) return o.second;
    return {};
}

bool parseArgs(const char* command, const std::vector<OptionSpec>& specs, int argc, char** argv,
               int first, Args& out) {
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            out.help = true;
            continue;
        }
        std::string name = a, inlineValue;
        bool hasInline = false;
        // Only words starting with "--" are split, at the first '=': "--dict=a=b" becomes name
        // "--dict" and value "a=b".
        if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
            hasInline = true;
        }
        const OptionSpec* option = nullptr;
        for (const auto& s : specs)
            if (name == s.name) option = &s;
        if (!option) {
            reportUsage(command, "unknown option '" + a + "'");
            return false;
        }
        if (!option->takesValue) {
            if (hasInline) {
                reportUsage(command, "option '" + name + "' takes no value");
                return false;
            }
            out.options.emplace_back(name, "");
            continue;
        }
        if (hasInline) {
            out.options.emplace_back(name, inlineValue);
        } else if (i + 1 < argc) {
            // The next word is taken whatever it looks like, so "--from -5" stores "-5"; advancing
            // i keeps it from being parsed again.
            out.options.emplace_back(name, argv[++i]);
        } else {
            reportUsage(command, "option '" + name + "' needs a value");
            return false;
        }
    }
    return true;
}

std::string engineMessage(std::int16_t code) {
    const char* text = vv::errorMessage(code);
    // A code with null or empty text still gives a readable message, such as "error (-7)".
    std::string m = (text && *text) ? text : "error";
    return m + " (" + std::to_string(code) + ")";
}

void reportFailure(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "vedaz: %s: %s\n", file.c_str(), message.c_str());
}

void reportEngineError(const std::string& file, std::int16_t code) { reportFailure(file, engineMessage(code)); }

void reportUsage(const char* command, const std::string& message) {
    std::fprintf(stderr, "vedaz %s: %s; see 'vedaz %s --help'\n", command, message.c_str(), command);
}

}  // namespace vedaz
