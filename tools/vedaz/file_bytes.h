// Bounded reading of a file that may be damaged: every read names its offset
// and length and is refused when it would pass the end of the file, so that
// no field of the file can make the tool read, allocate or loop beyond what
// the file holds.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/inspect.h"

namespace vedaz {

// A path given on the command line, as the engine's wide path.  False when
// it does not fit the engine's 300 characters.
bool widePath(const std::string& path, std::wstring& out);
// Whether a data file has a hot journal beside it: a commit that did not
// finish, which the next opening of the file rolls back.
bool hasHotJournal(const std::string& path);
inline constexpr const char kHotJournalText[] =
    "hot: the last commit did not finish; opening the file rolls it back";

class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // Opens for reading, shared with other readers (retrying while a writer
    // holds the file, as the engine does).  On failure `error` says why.
    bool open(const std::string& path, std::string& error);
    bool openWide(const std::wstring& path, std::string& error);

    std::int64_t size() const { return size_; }
    // True when [offset, offset + n) lies inside the file and was read whole.
    bool read(std::int64_t offset, void* buf, std::int32_t n) const;

private:
    vv::plat::FileHandle f_ = vv::plat::kInvalidFile;
    std::int64_t size_ = 0;
};

}  // namespace vedaz
