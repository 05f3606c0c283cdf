// vedaz dump: every record in key order, as text or as JSON lines.
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "database.h"
#include "json.h"
#include "paths.h"
#include "progress.h"
#include "record_key.h"
#include "record_text.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// Builds the first line of a JSON dump: the layout nested under "file", beside a "vedaz" marker
// and the dump format's own version. The record count is the one passed in, not a count of lines
// written.
json::Value headerLine(const FileLayout& l, int formatVersion, long long records) {
    json::Value file = json::Value::object();
    file.set("formatVersion", json::Value::number(static_cast<long long>(formatVersion)));
    file.set("pageSize", json::Value::number(static_cast<long long>(l.pageSize)));
    file.set("keyOrder", json::Value::number(static_cast<long long>(l.keyOrder)));
    file.set("classIdLength", json::Value::number(static_cast<long long>(l.classIdLength)));
    file.set("objIdLength", json::Value::number(static_cast<long long>(l.objIdLength)));
    file.set("objectIds", json::Value::string(l.numeric ? "number" : "text"));
    file.set("userVersion", json::Value::number(l.userVersion));
    file.set("updateVersion", json::Value::number(l.updateVersion));
    file.set("records", json::Value::number(records));
    json::Value types = json::Value::array();
    for (auto [id, size] : l.userTypes) {
        json::Value t = json::Value::object();
        t.set("id", json::Value::number(static_cast<long long>(id)));
        t.set("size", json::Value::number(static_cast<long long>(size)));
        types.push(std::move(t));
    }
    file.set("userTypes", std::move(types));
    json::Value line = json::Value::object();
    line.set("vedaz", json::Value::string("dump"));
    line.set("version", json::Value::number(1LL));
    line.set("file", std::move(file));
    return line;
}

// Where the dump goes: standard output, or the file of -o.
std::FILE* sink = stdout;

// The result of fwrite is not looked at here, because a failed write leaves the stream's error
// flag set and cmdDump tests it once at the end.
void emit(const std::string& s) { std::fwrite(s.data(), 1, s.size(), sink); }

}  // namespace

// Walks the records from the lower bound, or the first record, to the upper bound or the end,
// writing each one before fetching the next. A damaged record is marked and the walk goes on; the
// exit code is settled only afterwards.
int cmdDump(const Args& a) {
    const std::string& path = a.positional[0];
    std::string dict = a.value("--dict");
    bool asJson = a.has("--json");
    Symbols symbols;
    if (!dict.empty() && symbols.load(dict) != 0) return kExitFailed;
    Database db;
    if (db.open(path, dict) != 0) return kExitFailed;
    std::int16_t h = db.handle();
    if (db.hold(false) != 0) return kExitFailed;
    vv::inspect::Keys fc = db.keys();
    RecordName from, to;
    bool hasFrom = a.has("--from"), hasTo = a.has("--to");
    std::string why;
    // Bounds are parsed against the file's key layout, so the file must be open by now. It also
    // happens before the output file is created, so a mistyped bound does not empty an existing
    // one.
    if ((hasFrom && !parseBound(fc, a.value("--from"), from, why)) || (hasTo && !parseBound(fc, a.value("--to"), to, why))) {
        reportUsage("dump", why);
        return kExitUsage;
    }
    std::string target = a.value("-o");
    bool toFile = !target.empty() && !isStandard(target);
    if (toFile) {
        if (!outputUsable(target, true, why)) {
            reportFailure(target, why);
            return kExitFailed;
        }
        // Binary mode keeps each '\n' a single byte on Windows too.
        sink = std::fopen(target.c_str(), "wb");
        if (!sink) {
            reportFailure(target, "cannot be created");
            return kExitFailed;
        }
    }
    std::string sinkName = toFile ? target : "standard output";
    vv::inspect::Header header;
    vv::inspect::fileHeader(h, header);
    long long total = zngetnrecs(h);
    std::string out;
    if (asJson) {
        // The total covers the whole file even when bounds are given: a file of 1000 records
        // dumped in part still says 1000 here, while the end line gives the number written.
        json::write(headerLine(db.layout(), header.formatVersion, total), out);
        out += '\n';
        emit(out);
    }

    Progress progress("records", total, true);
    long long n = 0, damagedRecords = 0;
    std::string firstDamage;
    // A null record ends the loop both at the end of the file and on a read failure; the engine's
    // last error, read after the loop, tells the two apart.
    for (void* rec = hasFrom ? findRecord(h, from, true) : znfirstrec(h); rec;) {
        auto* bytes = static_cast<std::uint8_t*>(rec);
        if (hasTo && pastBound(fc, bytes, to)) {
            // Released here because the break skips the release at the end of the loop body.
            znreleaserec(rec);
            break;
        }
        std::vector<Attribute> attrs;
        std::string damage;
        readAttributes(h, bytes, attrs, damage);
        out.clear();
        // The attachment is read whole in both forms: a chain that cannot
        // be read marks the record damaged instead of vanishing from it.
        zn_long length = 0;
        void* ahm = zngetahm(h, rec, &length);
        // A null attachment alone only means there is none; it counts as damage when the engine
        // also reports an error.
        if (!ahm && zngetlasterror(h) != 0) {
            std::string what = "the attachment cannot be read: " + engineMessage(zngetlasterror(h));
            damage = damage.empty() ? what : damage + "; " + what;
        }
        // The counter rises for each damaged record, but only the first one's text is kept for the
        // closing message.
        if (!damage.empty() && damagedRecords++ == 0) firstDamage = damage;
        if (asJson) {
            json::Value line = recordJson(fc, bytes, attrs, symbols);
            if (ahm && length > 0) {
                json::Value att = json::Value::object();
                att.set("length", json::Value::number(static_cast<long long>(length)));
                att.set("hex", json::Value::string(json::hex(static_cast<const std::uint8_t*>(ahm),
                                                             static_cast<std::size_t>(length))));
                line.set("attachment", std::move(att));
            }
            if (!damage.empty()) line.set("damaged", json::Value::string(damage));
            json::write(line, out);
            out += '\n';
        } else {
            out = recordPlain(fc, bytes, attrs, symbols);
            if (ahm && length > 0) out += "  attachment: " + std::to_string(length) + " bytes\n";
            if (!damage.empty()) out += "  damaged: " + damage + "\n";
        }
        znreleaseahm(ahm);
        emit(out);
        // The next record is found from the current one, so the current one may be released only
        // after this call.
        void* next = znnextrec(h, rec);
        znreleaserec(rec);
        rec = next;
        progress.set(++n);
    }
    progress.finish();
    // Read before the release, while the handle still belongs to an open file.
    std::int16_t walkError = zngetlasterror(h);
    db.release();

    int status = kExitOk;
    if (walkError != 0) {
        reportFailure(path, engineMessage(walkError) + " after " + std::to_string(n) +
                                " records; 'vedaz recover' saves what can be read");
        // The counts are compared only for an unbounded walk, since bounds leave records out on
        // purpose. A header count of 10 with 9 records walked is reported as damage.
        status = kExitDamaged;
    } else if (n != total && !hasFrom && !hasTo) {
        reportFailure(path, "the header counts " + std::to_string(total) + " records, the walk found " +
                                std::to_string(n));
        status = kExitDamaged;
    } else if (asJson) {
        // The last line says the dump is whole; load refuses one without it.
        out = "{\"end\":true,\"records\":" + std::to_string(n) + "}\n";
        emit(out);
    }
    // Separate from the chain above: a complete walk with unreadable values still gets its JSON
    // end line, but the exit code becomes kExitDamaged.
    if (damagedRecords > 0) {
        reportFailure(path, std::to_string(damagedRecords) + " records with values that cannot be read (marked \"damaged\"), the first: " +
                                firstDamage);
        status = kExitDamaged;
    }
    // Flushing brings out errors in data still buffered, and ferror catches those from earlier
    // writes.
    bool written = std::fflush(sink) == 0 && !std::ferror(sink);
    // fclose stands first in the condition so that the file is closed even when writing has
    // already failed.
    if (toFile) written = std::fclose(sink) == 0 && written;
    if (!written) {
        reportFailure(sinkName, "cannot be written");
        // A failed write outranks damage: the result is kExitFailed even if status already held
        // kExitDamaged.
        return kExitFailed;
    }
    return status;
}

}  // namespace vedaz
