#include "info.h"

#include <cstring>

#include "cli.h"
#include "commands.h"
#include "inspect/inspect.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

enum class Kind { Stream, Dictionary, Data, OldData, Other };

// The engine's order (stream, dictionary, data file), applied to as many
// bytes as the file has, so that a file cut short is still told apart.
// Data files of format versions before 103 are recognised by a page size
// that divides the file.
Kind classify(const FileBytes& f) {
    std::uint8_t b[ZN_STREAM_SIGNATURE_LEN] = {};
    std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(f.size(), sizeof b));
    if (!f.read(0, b, n)) return Kind::Other;
    if (n == ZN_STREAM_SIGNATURE_LEN && std::memcmp(b, ZN_STREAM_SIGNATURE, ZN_STREAM_SIGNATURE_LEN) == 0)
        return Kind::Stream;
    if (n >= 4 && (vv::getU32(b) == 11 || vv::getU32(b) == 12)) return Kind::Dictionary;
    if (n >= 2 && vv::get16(b) == vv::kFormatVersion) return Kind::Data;
    std::uint8_t ps[2];
    if (n >= 2 && vv::get16(b) > 0 && vv::get16(b) < vv::kFormatVersion && f.read(vv::kHdrPageSize, ps, 2)) {
        std::int16_t pageSize = vv::get16(ps);
        if (pageSize >= vv::kMinPageSize && f.size() >= pageSize && f.size() % pageSize == 0) return Kind::OldData;
    }
    return Kind::Other;
}

}  // namespace

int runInfo(const std::string& path) {
    FileBytes f;
    std::string why;
    if (!f.open(path, why)) {
        reportFailure(path, why);
        return kExitFailed;
    }
    Report r(path);
    r.line("file", path);
    r.line("size", std::to_string(f.size()) + " bytes");
    switch (classify(f)) {
        case Kind::Stream:
            r.line("kind", "stream");
            describeStream(f, r);
            break;
        case Kind::Dictionary:
            r.line("kind", "dictionary");
            describeDictionary(f, r);
            break;
        case Kind::Data:
            r.line("kind", "data file");
            if (hasHotJournal(path)) r.line("journal", kHotJournalText);
            describeDataFile(f, r);
            break;
        case Kind::OldData:
            r.line("kind", "data file (older format)");
            describeDataFile(f, r);
            break;
        case Kind::Other:
            r.line("kind", "other (not a data file, dictionary or stream)");
            break;
    }
    return r.exitCode();
}

}  // namespace vedaz

namespace vedaz {

int cmdInfo(const Args& a) { return runInfo(a.positional[0]); }

}  // namespace vedaz
