// A random mixed workload for the crash tests, and what a file may hold
// after the process running it died at any moment.
//
// The workload saves records whose bodies grow into overflow chains and
// shrink back, stores and removes attachments longer than a page, and
// deletes records (runs of neighbours too, so that pages empty and merge),
// either one call at a time or in quick update with a commit every K
// operations.  It tells a CrashReporter what it is about to change and when
// a commit starts and ends; a CrashJudge fed with the same reports knows
// which states the file may be in after a crash.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "reliability/workload.h"

namespace vvrel {

// Hears the workload's progress.  In per call mode every operation is
// intent, commitBegins, committed; in quick update the intents of a batch
// come first, then commitBegins and committed around the commit call.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    // Before the call that gives `key` the state `next` ({0, 0}: deleted).
    virtual void intent(const std::string& key, State next) = 0;
    virtual void commitBegins() = 0;
    // The commit call returned success.
    virtual void committed() = 0;
};

struct CrashPlan {
    bool quick = false;   // quick update, a commit every `commitEvery` operations
    int commitEvery = 10;
    unsigned seed = 1;
    int ops = 100;         // operations; the last batch is committed after them
    int firstVersion = 1;  // versions used: firstVersion, firstVersion + 1, ...
};

// The modes the crash tests run in, as test parameters.
struct CrashMode {
    const char* name;
    bool quick;
    int commitEvery;
    bool syncOff = false;  // the writer runs with Sync=Off (a killed process is all it is safe against)
};
inline void PrintTo(const CrashMode& m, std::ostream* os) { *os << m.name; }

// A count from the environment: `fallback` when unset, 0 for "all".
long countFromEnv(const char* name, long fallback);

// The data file's dictionary: pages of 1024 bytes, class identifiers of 4
// and object identifiers of 6 bytes.  Creates a new file at `path`; the
// file handle, or a negative code.
std::int16_t createCrashFile(const std::wstring& path);

// A new file at `path` filled by `ops` operations of the workload (per call,
// versions from 1 on), so that a test starts from a tree of several pages;
// released again.  "" or what failed; `holds` receives its records.
inline constexpr int kFilledVersions = 100000;  // versions a test may use after it
std::string fillCrashFile(const std::wstring& path, int ops, Records* holds);

// Runs the plan on an open file handle whose file holds `start`.  Returns 0,
// or a description of the first call that failed.
std::string runCrashWorkload(std::int16_t fh, const CrashPlan& plan, Records start, CrashReporter& reporter);

// Follows the reports and judges a file left by a crash.
class CrashJudge : public CrashReporter {
public:
    explicit CrashJudge(Records start = {}) : committed_(std::move(start)) {}
    void intent(const std::string& key, State next) override { pending_.emplace_back(key, next); }
    void commitBegins() override { inCommit_ = true; }
    void committed() override;

    // "" when `found` is a state the file may be in: the last committed
    // one or, while a commit was under way, the one it makes.  Otherwise
    // what differs from the committed state.
    std::string judge(const Records& found) const;
    const Records& last() const { return committed_; }
    int commits() const { return commits_; }
    bool inCommit() const { return inCommit_; }

private:
    Records committed_;
    std::vector<std::pair<std::string, State>> pending_;
    bool inCommit_ = false;
    int commits_ = 0;
};

// "" when the two are equal, else the first few keys where they differ.
std::string difference(const Records& found, const Records& expected);

// Opens the file through the engine (recovering it, if need be), runs the
// structural check and reads every record.  "" when the file opened and is
// sound, else what is wrong.
std::string openCheckAndRead(const std::wstring& path, Records* out);

}  // namespace vvrel
