// What the paths of the command line name, looked at before anything is
// opened: so that no input or output blocks on a FIFO or device, an output
// replaces only a regular file, and a failure names its cause (a
// directory, a missing permission, another kind of file, a lock held by
// another process) instead of the engine's nearest code.
#pragma once

#include <cstdint>
#include <string>

namespace vedaz {

// "-" stands for standard input or output.
inline bool isStandard(const std::string& path) { return path == "-"; }

// Whether an existing input may be opened: false with the cause when it is
// missing, a directory, a special file, or not readable (writable too
// when `write`).
bool inputUsable(const std::string& path, bool write, std::string& why);

// Whether an output may be written at the path: a missing path or a
// regular file.  `precious` refuses to replace a data file or a dictionary
// (what `--force` lifts).
bool outputUsable(const std::string& path, bool precious, std::string& why);

// What the file is, for messages: "a dictionary", "a stream", "a data
// file", "" for anything else.
std::string kindOfFile(const std::string& path);

// The engine's refusal of a data file, told by its cause where the path
// or the file's kind shows it; the engine's message otherwise.
// `dictionary` is the --dict given, "" when none; `update` whether the
// file was to be changed.
std::string openFailure(const std::string& path, const std::string& dictionary, std::int16_t code, bool update);

// Whether the data file opens from its own header (no dictionary).
bool opensAlone(const std::string& path);

// Whether anything is at the path.
bool existsAsFile(const std::string& path);

// "locked by another process (waited 2.5 s); ..." after this many of the
// engine's open attempts.
std::string lockedByAnother(int attempts);

}  // namespace vedaz
