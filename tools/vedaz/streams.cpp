// vedaz export and import: a data file to a stream file and back, with the
// engine's stream writer and reader.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli.h"
#include "commands.h"
#include "database.h"
#include "file_bytes.h"
#include "progress.h"
#include "stream_head.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// The size of a file another thread is writing; 0 while it cannot be told.
long long sizeOf(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<long long>(n);
}

bool exists(const std::string& path) {
    std::wstring wide;
    return widePath(path, wide) && vv::plat::fileExists(wide.c_str());
}

// Errors that come from the stream itself rather than from the data file.
bool streamsFault(std::int16_t rc) {
    return rc == ZN_E_IO || rc == ZN_E_NOT_COMPATIBLE || rc == ZN_E_FILE_FORMAT || rc == ZN_E_STREAM_OVERFLOW ||
           rc == ZN_E_BAD_HEADER;
}

}  // namespace

int cmdExport(const Args& a) {
    const std::string& path = a.positional[0];
    const std::string& stream = a.positional[1];
    Database db;
    if (db.open(path, a.value("--dict")) != 0) return kExitFailed;
    long long records = zngetnrecs(db.handle());
    // The writer is one call: the bar follows the stream file as it grows.
    Progress progress("bytes written", 0);
    std::int16_t rc = static_cast<std::int16_t>(
        progress.watch([&] { return static_cast<int>(znwritestream(db.handle(), stream.c_str())); },
                       [&] { return sizeOf(stream); }));
    progress.finish();
    if (rc != 0) {
        reportEngineError(rc == ZN_E_IO ? stream : path, rc);
        return kExitFailed;
    }
    std::printf("%s: %lld records written to %s (%lld bytes)\n", path.c_str(), records, stream.c_str(),
                sizeOf(stream));
    return kExitOk;
}

int cmdImport(const Args& a) {
    const std::string& stream = a.positional[0];
    const std::string& path = a.positional[1];
    std::string dict = a.value("--dict");
    FileBytes f;
    std::string why;
    if (!f.open(stream, why)) {
        reportFailure(stream, why);
        return kExitFailed;
    }
    StreamHead head;
    if (!readStreamHead(f, head)) {
        reportEngineError(stream, ZN_E_NOT_COMPATIBLE);
        return kExitFailed;
    }
    long long streamBytes = f.size();

    Database db;
    bool created = !exists(path);
    std::int16_t rc;
    if (!created) {
        rc = db.open(path, dict);
    } else if (!dict.empty()) {
        rc = db.createWithDictionary(path, dict);
    } else {
        FileLayout l;
        l.pageSize = head.layout.pageSize;
        l.keyOrder = head.layout.keyOrder;
        l.classIdLength = head.layout.classIdLength;
        l.objIdLength = head.layout.objIdLength;
        l.numeric = head.layout.keyType == ZN_KEYTYPE_NUMERIC;
        l.updateVersion = head.layout.updateVersion;
        l.userTypes = head.userTypes;
        rc = db.create(path, l);
    }
    if (rc != 0) return kExitFailed;
    // Refused before anything is written, user types included.
    if (!vv::sameLayout(head.layout, vv::layoutOfFile(db.control()))) {
        reportEngineError(path, ZN_E_DIFFERENT_STRUCTURE);
        db.release();
        if (created) {
            std::wstring wide;
            if (widePath(path, wide)) vv::plat::deleteFile(wide.c_str());
        }
        return kExitFailed;
    }
    // The reader stores records only; the types they use go into the
    // file's dictionary and header first.
    if (rc = db.addUserTypes(head.userTypes); rc != 0) {
        reportEngineError(path, rc);
        return kExitFailed;
    }
    Progress progress("bytes stored", 0);
    rc = static_cast<std::int16_t>(
        progress.watch([&] { return static_cast<int>(znreadstreamto(db.handle(), stream.c_str())); },
                       [&] { return sizeOf(path); }));
    progress.finish();
    long long records = zngetnrecs(db.handle());
    if (std::int16_t end = db.release(); rc == 0) rc = end;
    if (rc != 0) {
        reportEngineError(streamsFault(rc) ? stream : path, rc);
        return kExitFailed;
    }
    std::printf("%s: imported %s (%lld bytes), the file holds %lld records\n", path.c_str(), stream.c_str(),
                streamBytes, records);
    return kExitOk;
}

}  // namespace vedaz
