// Data files as the subcommands use them: opened through the flat interface
// (with a dictionary file or from the file's own header), created with a
// given layout, and released when they go out of scope.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "inspect/inspect.h"

namespace vedaz {

// Everything a new data file needs to look like another: its key layout,
// page size, versions and user types.
struct FileLayout {
    std::int16_t pageSize = 0;
    std::int16_t keyOrder = 1;
    std::int16_t classIdLength = 0;
    std::int16_t objIdLength = 0;
    bool numeric = false;
    std::uint32_t userVersion = 0;
    std::uint32_t updateVersion = 0;
    std::vector<std::pair<std::int16_t, std::int16_t>> userTypes;

    // Key layout only (what records need to fit the file).
    bool sameKeys(const FileLayout& o) const {
        return keyOrder == o.keyOrder && classIdLength == o.classIdLength && objIdLength == o.objIdLength &&
               numeric == o.numeric;
    }
};

class Database {
public:
    Database() = default;
    ~Database() { release(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing data file, with the dictionary file when one is
    // given; `update` when it is to be changed.  0, or the engine's error
    // (reported with its cause, against the right file).
    std::int16_t open(const std::string& path, const std::string& dictionary, bool update = false);
    // Creates a data file with the layout of a dictionary file.
    std::int16_t createWithDictionary(const std::string& path, const std::string& dictionary);
    // Creates a data file with this layout on a dictionary of its own.
    std::int16_t create(const std::string& path, const FileLayout& layout);

    // Holds the file open for reading or for update until release; 0, or
    // the error, reported with its cause.
    std::int16_t hold(bool update);

    std::int16_t handle() const { return handle_; }
    // The file's key layout (valid while it is open).
    vv::inspect::Keys keys() const;
    FileLayout layout() const;
    // Registers user types in the file's dictionary and, when any is new,
    // writes them into its header.  0 or the engine's error.
    std::int16_t addUserTypes(const std::vector<std::pair<std::int16_t, std::int16_t>>& types);

    // Ends a quick mode, releases the file and the dictionary made for it.
    // The file's last error, 0 when all was written back.
    std::int16_t release();
    // Releases the file and deletes it: a file this command made and that
    // must not stay behind.
    void discard(const std::string& path);

private:
    std::int16_t handle_ = -1;
    std::int16_t ownDictionary_ = -1;
    std::string path_, dictionary_;
};

// A dictionary file loaded whole, for symbols; released with the object.
class Symbols {
public:
    ~Symbols();
    // 0, or the engine's error.
    std::int16_t load(const std::string& path);
    bool loaded() const { return handle_ >= 0; }
    // The attribute's symbol, or "" when the dictionary does not know it.
    std::string attribute(std::int16_t id) const;

private:
    std::int16_t handle_ = -1;
};

}  // namespace vedaz
