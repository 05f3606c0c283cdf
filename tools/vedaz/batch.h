// Many records saved into a data file held open for update (load, import):
// committed at intervals, so that what was stored is on disk at known
// points, and ended cleanly on an interrupt or termination request: the
// record being saved is finished, the file committed and closed, and the
// command exits with 128 + the signal's number.
#pragma once

#include <cstdint>
#include <string>

namespace vedaz {

// Records between two commits.
inline constexpr long long kCommitEvery = 1000;

class Batch {
public:
    // Stop requests are caught from here on.
    Batch(std::int16_t handle, std::string path, int pageSize);

    // Counts one stored record and commits every kCommitEvery.  False,
    // after reporting, when a commit failed.
    bool stored();
    long long count() const { return stored_; }

    // Whether a stop was asked for; the loop ends after the current record.
    bool stopAsked() const;
    // Reports the stop (after the file was closed) and gives the exit code.
    int stopped() const;

    // A failed save, with the remedy where there is one (a full file).
    void reportSaveFailure(const std::string& where, std::int16_t code) const;

private:
    std::int16_t handle_;
    std::string path_;
    int pageSize_;
    long long stored_ = 0;
};

}  // namespace vedaz
