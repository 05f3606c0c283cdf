// The kind of a file by its first bytes: a stream by its signature, a
// dictionary file by its 32-bit version (11 or 12), a data file by its
// 16-bit format version (103).  The checks go in that order, so a file that
// could be read either way is the first kind that fits.
#include <cstring>

#include "engine/errors.h"
#include "dictionary/file_format.h"
#include "engine/le.h"
#include "platform/platform.h"
#include "storage/page.h"
#include "stream/narrow_path.h"
#include "vadevudez.h"

using namespace vv;

namespace {

constexpr int kOpenAttempts = 5;

}  // namespace

extern "C" {

int16_t zngetfiletypew(const wchar_t* path) {
    if (!path || !*path) return ZN_FILETYPE_OTHER;
    plat::FileHandle f = plat::openExisting(path, false, kOpenAttempts);
    if (f == plat::kInvalidFile) return ZN_FILETYPE_OTHER;
    std::uint8_t head[ZN_STREAM_SIGNATURE_LEN];
    bool whole = plat::readSeq(f, head, sizeof head) == static_cast<std::int32_t>(sizeof head);
    plat::closeFile(f);
    if (!whole) return ZN_FILETYPE_OTHER;
    if (std::memcmp(head, ZN_STREAM_SIGNATURE, ZN_STREAM_SIGNATURE_LEN) == 0) return ZN_FILETYPE_STREAM;
    std::int32_t dictVersion = get32(head);
    if (dictVersion == ddzfile::kVersion11 || dictVersion == ddzfile::kVersion12) return ZN_FILETYPE_DICTIONARY;
    if (get16(head) == kFormatVersion) return ZN_FILETYPE_DATA;
    return ZN_FILETYPE_OTHER;
}

int16_t zngetfiletype(const char* path) { return withWidePath(path, zngetfiletypew); }

}  // extern "C"
