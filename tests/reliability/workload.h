// A fixed workload on one data file on disk, and what the file may hold
// afterwards.
//
// The workload creates a file, saves, replaces and deletes records (some
// with bodies in overflow chains), stores and removes attachments, runs a
// burst in quick update, writes the file as a stream and merges it back, and
// reads the stream into a new in-memory database.  Each operation's result
// goes into a model: an operation that reported success must be in the
// file; one that failed may or may not be.  The fault loops run it with one
// injected failure plan at a time and then ask `verify` what the file holds.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vvrel {

// What one key may hold: record version (0 = no record) and attachment
// version (0 = none).
using State = std::pair<int, int>;

class Model {
public:
    // The states each key may be in; a key never touched holds {0, 0}.
    const std::set<State>& possible(const std::string& key) const;
    const std::map<std::string, std::set<State>>& keys() const { return keys_; }

    // Applies a change to every state a key may be in: when it reported
    // success the key is certainly in the new state, otherwise the old
    // states stay possible too.
    template <typename Change>
    void apply(const std::string& key, bool succeeded, Change change) {
        std::set<State> before = possible(key), after;
        for (const State& s : before) after.insert(change(s));
        if (!succeeded) after.insert(before.begin(), before.end());
        keys_[key] = after;
    }

private:
    std::map<std::string, std::set<State>> keys_;
};

// One operation of the workload as it ran.
struct OpResult {
    std::string name;
    int rc;
    bool faulted;  // a failure was injected while it ran
};

struct WorkloadLog {
    std::vector<OpResult> ops;
    bool created = false;  // the data file was written at least once
    // The data file, with every file beside it, was copied to the
    // directory of Paths::snapshot right after the first operation that had
    // a fault injected (after the end of its burst in quick update), before
    // the workload went on.
    bool snapshotTaken = false;
    // Contract breaches seen while it ran (a handle or OS file left over,
    // an undocumented code, a record pointer mishandled, a failure
    // reported as success): empty when there were none.
    std::vector<std::string> breaches;
};

// The bytes of the workload's records: class identifier, object identifier
// (6 bytes), attribute 1200 the version, 1500 a text whose length and bytes
// follow from the version (long ones go to overflow chains), and an
// attachment of a length and bytes that follow from its version.
inline constexpr std::int16_t kVersionAtt = 1200;  // long
inline constexpr std::int16_t kTextAtt = 1500;     // text
std::string textOf(int version);
std::vector<std::uint8_t> attachmentOf(int version);
// The version a record of the workload carries, when its text is the one of
// that version; -1 when the record is not whole.
int versionOf(std::int16_t fh, void* record);

// Every stored record of a file: object identifier -> state.
using Records = std::map<std::string, State>;
// Reads every record of an open file handle into `out`; "" when each one is
// whole, else what is wrong with the first that is not.
std::string readRecords(std::int16_t fh, Records* out);

struct Paths {
    std::wstring data;
    std::wstring stream;
    std::wstring snapshot;  // the data file's copy, in a directory of its own
};

// Runs the workload on a new data file.  `atSnapshot` receives the model as
// it stood when the snapshot was taken.
void runWorkload(const Paths& paths, Model& model, WorkloadLog& log, Model* atSnapshot = nullptr);

enum class Outcome {
    Missing,  // no data file was left (its creation failed)
    Sound,    // the file passes the structural check and holds what the model allows
    Damaged,  // the opening or the structural check reports the file damaged
    Lost,     // the file passes the check but lost or changed what succeeded
};

// Opens the data file left by the workload (no faults armed), checks its
// structure and compares its records with the model.  `why` tells what was
// found when the outcome is not Sound.
Outcome verify(const std::wstring& dataPath, const Model& model, std::string* why);

const char* outcomeName(Outcome o);

}  // namespace vvrel
