// The bodies of the fuzz targets.  Each takes one arbitrary input and runs
// it through one part of the engine the way an application would; a fault
// shows as a crash, a hang or a sanitizer report, never as a return value.
// The libFuzzer programs under fuzz/ call them, and so does the regression
// test, on the inputs kept under tests/data/fuzz-regressions/<target>/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/config.h"
#include "storage/page_store.h"

namespace vvfuzz {

// An engine setting for a while (the harness's or a seed's run), then the
// one before.
template <class T, T (*Get)(), void (*Set)(T)>
struct SettingScope {
    T before = Get();
    explicit SettingScope(T value) { Set(value); }
    ~SettingScope() { Set(before); }
    SettingScope(const SettingScope&) = delete;
    SettingScope& operator=(const SettingScope&) = delete;
};
// The page store's budget in pages, and the sync setting.
using BudgetScope = SettingScope<std::int32_t, &vv::storeBudgetPages, &vv::setStoreBudgetPages>;
using SyncScope = SettingScope<vv::SyncMode, &vv::syncMode, &vv::setSyncMode>;

using Run = void (*)(const std::uint8_t* data, std::size_t size);

// A dictionary file: loaded in every mode, queried, saved and loaded again.
void dictionaryLoad(const std::uint8_t* data, std::size_t size);
// Arbitrary record bytes in an in-memory file of one of four key layouts:
// filters evaluated, every attribute walked and copied (also as wide
// text), attributes inserted, replaced and removed.
void recordAttributes(const std::uint8_t* data, std::size_t size);
// A data file of these bytes, opened with the dictionary its header gives:
// walked both ways per call and held open, each record's attributes and
// attachment read, the structural check; then a save and a delete on it
// and the check again; then a batch of quick update at a budget of a few
// pages, and the check again.
void dataFile(const std::uint8_t* data, std::size_t size);
// A data file and a hot journal beside it, perhaps damaged, cut short or
// another file's: recovered by the first access in one of four ways, then
// walked and checked.  The data file must be rolled back exactly as the
// journal says, or left as it is when the journal is no journal.
void hotJournal(const std::uint8_t* data, std::size_t size);
// A stream in memory read into a new database (znreadstreambuf), which is
// then walked, checked and changed as a data file is.
void streamRead(const std::uint8_t* data, std::size_t size);

// Key layouts the record targets choose from (the first input byte).
struct Layout {
    std::int16_t keyType, keyOrder, classLen, objLen;
};
inline constexpr Layout kLayouts[] = {
    {10, 1, 4, 6},  // key order 1: class, then object identifier
    {-4, 2, 4, 4},  // numeric object identifiers
    {10, 2, 2, 10},
    {50, 1, 4, 46},  // the longest key
};

// An in-memory data file of one layout whose dictionary knows binary user
// types of several sizes (1650: 16, 1660: 14, 1700: 300, longer than a
// filter compares, 2601: 1).
class MemoryFile {
public:
    explicit MemoryFile(const Layout& l);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::int16_t handle() const { return file_; }
    std::int16_t dict() const { return dict_; }
    // Length field and identifiers.
    int headSize() const { return headSize_; }

private:
    std::int16_t dict_;
    std::int16_t file_;
    int headSize_;
};

// Deletes the first record of a file in key order, if it has one.
void deleteFirstRecord(std::int16_t fh);

struct Target {
    const char* name;  // also the directory of its seeds and regressions
    Run run;
};

// Every target, in a fixed order.
const std::vector<Target>& targets();

// Valid inputs of a target, made by the engine itself: the seed corpus.
std::vector<std::vector<std::uint8_t>> seeds(const std::string& target);

}  // namespace vvfuzz
