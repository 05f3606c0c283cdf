// vedaz get and delete: one record named by its key.
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "database.h"
#include "json.h"
#include "paths.h"
#include "record_key.h"
#include "record_text.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// Writes the attachment's bytes to the file of -o, or to standard output.
int writeAttachment(std::int16_t h, void* rec, const std::string& to) {
    zn_long length = 0;
    void* ahm = zngetahm(h, rec, &length);
    // A null pointer has two meanings, and only the last error tells them apart: an error set
    // means the attachment could not be read, none set means the record has no attachment.
    if (!ahm && zngetlasterror(h) != 0) {
        reportFailure("the record", "its attachment cannot be read: " + engineMessage(zngetlasterror(h)));
        return kExitDamaged;
    }
    if (!ahm) {
        znreleaseahm(ahm);
        reportFailure("the record", "has no attachment");
        return kExitFailed;
    }
    std::string why;
    std::FILE* out = stdout;
    if (!to.empty() && !isStandard(to)) {
        // The path is checked before fopen, because mode "wb" empties a file that already exists.
        if (!outputUsable(to, true, why)) {
            znreleaseahm(ahm);
            reportFailure(to, why);
            return kExitFailed;
        }
        out = std::fopen(to.c_str(), "wb");
        if (!out) {
            znreleaseahm(ahm);
            reportFailure(to, "cannot be created");
            return kExitFailed;
        }
    } else {
        vv::plat::tool::binaryStandardStreams();
    }
    // With an element size of 1, fwrite returns a count of bytes, so a short write shows as a
    // count below length.
    bool ok = std::fwrite(ahm, 1, static_cast<std::size_t>(length), out) == static_cast<std::size_t>(length);
    // The flush or close stands left of the &&, so it runs even after a failed write. It also
    // brings out errors of data that was still buffered. Standard output is flushed but left open.
    ok = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && ok;
    znreleaseahm(ahm);
    if (!ok) {
        reportFailure(to.empty() || isStandard(to) ? "standard output" : to, "cannot be written");
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

int cmdGet(const Args& a) {
    const std::string& path = a.positional[0];
    Database db;
    if (db.open(path, a.value("--dict")) != 0 || db.hold(false) != 0) return kExitFailed;
    std::int16_t h = db.handle();
    vv::inspect::Keys k = db.keys();
    RecordName name;
    std::string why;
    if (!parseName(k, a.positional[1], a.positional[2], true, name, why)) {
        reportFailure(path, why);
        return kExitUsage;
    }
    void* rec = findRecord(h, name, false);
    if (!rec) {
        // Here too a null pointer is either a failure or simply no such record, and the two get
        // different exit codes.
        if (std::int16_t rc = zngetlasterror(h); rc != 0) {
            reportFailure(path, engineMessage(rc));
            return kExitDamaged;
        }
        reportFailure(path, "no record " + a.positional[1] + " " + a.positional[2]);
        return kExitFailed;
    }
    // Only the raw bytes are wanted in this case, so it returns before any symbols are loaded or
    // attributes read. The record must stay held until writeAttachment is done with it.
    if (a.has("--attachment")) {
        int status = writeAttachment(h, rec, a.value("-o"));
        znreleaserec(rec);
        return status;
    }
    Symbols symbols;
    if (!a.value("--dict").empty() && symbols.load(a.value("--dict")) != 0) {
        znreleaserec(rec);
        return kExitFailed;
    }
    auto* bytes = static_cast<std::uint8_t*>(rec);
    std::vector<Attribute> attrs;
    std::string damage;
    // Damage does not stop the output. The text is still built and written with the damage named
    // in it, and the exit code tells a caller that the record was not whole.
    bool whole = readAttributes(h, bytes, attrs, damage);
    std::string out;
    if (a.has("--json")) {
        json::Value line = recordJson(k, bytes, attrs, symbols);
        if (!whole) line.set("damaged", json::Value::string(damage));
        json::write(line, out);
        out += '\n';
    } else {
        out = recordPlain(k, bytes, attrs, symbols);
        zn_long length = zngetahmlen(h, rec);
        if (length > 0) out += "  attachment: " + std::to_string(length) + " bytes\n";
        if (!whole) out += "  damaged: " + damage + "\n";
    }
    // From here on only the text in out is used, so the record can be released before writing.
    znreleaserec(rec);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return whole ? kExitOk : kExitDamaged;
}

int cmdDelete(const Args& a) {
    const std::string& path = a.positional[0];
    Database db;
    if (db.open(path, a.value("--dict"), true) != 0) return kExitFailed;
    RecordName name;
    std::string why;
    if (!parseName(db.keys(), a.positional[1], a.positional[2], true, name, why)) {
        reportFailure(path, why);
        return kExitUsage;
    }
    vv::inspect::Keys k = db.keys();
    // The engine takes the object identifier as an untyped pointer: to the number for a numeric
    // key, to a zero-terminated string otherwise. It points into name, which must live until the
    // call returns.
    const void* obj = k.numeric ? static_cast<const void*>(name.number) : static_cast<const void*>(name.obj.c_str());
    std::int16_t rc = zndeleterec(db.handle(), name.cls.c_str(), obj);
    // The code 1 means that no such record exists. It must be tested before the general check,
    // which would report it as an engine error.
    if (rc == 1) {
        reportFailure(path, "no record " + a.positional[1] + " " + a.positional[2]);
        return kExitFailed;
    }
    if (rc != 0) {
        reportEngineError(path, rc);
        return kExitFailed;
    }
    // The deletion is reported as done only after release has succeeded, so an error that first
    // shows there is not hidden behind a success message.
    if (std::int16_t end = db.release(); end != 0) {
        reportEngineError(path, end);
        return kExitFailed;
    }
    std::printf("%s: deleted %s %s\n", path.c_str(), a.positional[1].c_str(), a.positional[2].c_str());
    return kExitOk;
}

}  // namespace vedaz
