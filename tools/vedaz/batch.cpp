/*
 * Keeps the running count for a long load, flushes the data file at fixed intervals and words the
 * messages for a stop or a failed save. The caller drives it: stored() after each saved record,
 * stopAsked() between records, and stopped() once the file is closed. The handle is borrowed and
 * not closed here.
 */
#include "batch.h"

#include "cli.h"
#include "inspect/inspect.h"
#include "vadevudez.h"

namespace vedaz {

namespace {
// Page numbers are signed 16-bit: no file has more pages.
constexpr long long kMaxPages = 32767;
constexpr int kExitSignalBase = 128;
}

Batch::Batch(std::int16_t handle, std::string path, int pageSize)
    : handle_(handle), path_(std::move(path)), pageSize_(pageSize) {
    vv::plat::tool::catchStopRequests();
}

bool Batch::stored() {
    // The count rises before the test, so the first flush comes at record 1000, and a failed flush
    // still leaves that record counted.
    if (++stored_ % kCommitEvery != 0) return true;
    if (std::int16_t rc = znflush(handle_); rc != 0) {
        reportFailure(path_, "commit after " + std::to_string(stored_) + " records: " + engineMessage(rc));
        return false;
    }
    return true;
}

bool Batch::stopAsked() const { return vv::plat::tool::stopRequest() != 0; }

int Batch::stopped() const {
    int sig = vv::plat::tool::stopRequest();
    reportFailure(path_, std::string("stopped by ") + (sig == 2 ? "an interrupt" : "a termination request") +
                             " after " + std::to_string(stored_) +
                             " records; they and every record the file held before are committed");
    // An interrupt, signal 2, gives 130.
    return kExitSignalBase + sig;
}

void Batch::reportSaveFailure(const std::string& where, std::int16_t code) const {
    std::string m = where + ": " + engineMessage(code);
    if (code == ZN_E_FILE_FULL) {
        m += ": the file is full: at most " + std::to_string(kMaxPages) + " pages of " + std::to_string(pageSize_) +
             " bytes, and no more index pages than its root page holds; load into a file with a larger page size "
             "('vedaz load --page-size')";
    }
    reportFailure(path_, m);
}

}  // namespace vedaz
