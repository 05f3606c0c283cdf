// vedaz load: the records of a JSON dump into a new or existing data file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "batch.h"
#include "cli.h"
#include "commands.h"
#include "database.h"
#include "file_bytes.h"
#include "json.h"
#include "paths.h"
#include "progress.h"
#include "record_text.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// Stores a JSON dump line by line: a header, one line for each record, and an end line whose count
// must match. cmdLoad turns the header into a DumpHeader, and openTarget opens or creates the file
// from it before any record is read. A record is then converted, looked up with storedAlready
// under --no-replace, and saved, while the Batch keeps the count of what was stored. A failure
// among the records ends the loop but not the function, so that releasing the file, removing an
// empty new one and choosing the exit status happen in one place.
const char* kInput = "standard input";
// The name the messages give the input.
std::string gInputName = kInput;

// The smallest page the engine makes files of.
constexpr long long kMinPageSize = 512;

// `records` stays 0 when the header gives no count. It only feeds the progress display; the count
// that is checked is the end line's.
struct DumpHeader {
    FileLayout layout;
    long long records = 0;
};

// False for a missing member too, and then `out` keeps what the caller put there; cmdLoad relies
// on that for the end line.
bool member(const json::Value& o, const char* key, long long lo, long long hi, long long& out) {
    const json::Value* v = o.find(key);
    return v && json::toInteger(*v, lo, hi, out);
}

// Fills `h` only after the fixed fields have passed, but before the user types are read, so after
// false it may be half filled and must not be used. The error carries no line number; the caller
// adds it.
bool readHeader(const json::Value& line, DumpHeader& h, std::string& error) {
    const json::Value* tag = line.find("vedaz");
    const json::Value* version = line.find("version");
    const json::Value* file = line.find("file");
    // The version is compared as its literal, which a parsed number keeps as written: 1 passes,
    // 1.0 does not.
    if (!tag || !tag->isString() || tag->text != "dump" || !version || !version->isNumber() || version->text != "1" || !file ||
        !file->isObject()) {
        error = "the first line is not the header of a 'vedaz dump --json' (version 1)";
        return false;
    }
    long long pageSize = 0, keyOrder = 0, cl = 0, ol = 0, uv = 0, upd = 0, records = 0;
    struct Field {
        const char* name;
        long long lo, hi;
        long long* out;
        bool required;
    };
    // The limits also protect the casts below: a page size up to INT16_MAX and versions up to
    // UINT32_MAX are stored unchanged. An optional field that is absent keeps its initial 0.
    const Field fields[] = {
        {"pageSize", kMinPageSize, INT16_MAX, &pageSize, true},
        {"keyOrder", 1, 2, &keyOrder, true},
        {"classIdLength", 0, ZN_MAX_CLASSID_LEN, &cl, true},
        {"objIdLength", 0, ZN_MAX_ID_LEN, &ol, true},
        {"userVersion", 0, UINT32_MAX, &uv, false},
        {"updateVersion", 0, UINT32_MAX, &upd, false},
        {"records", 0, INT32_MAX, &records, false},
    };
    // Each field on its own, so that the message names the one that is wrong.
    for (const Field& f : fields) {
        const json::Value* v = file->find(f.name);
        if (!v && !f.required) continue;
        if (!v || !json::toInteger(*v, f.lo, f.hi, *f.out)) {
            std::string shown;
            if (v) json::write(*v, shown);
            else shown = "missing";
            error = std::string("the header's \"") + f.name + "\" is " + shown + "; it must be a number from " +
                    std::to_string(f.lo) + " to " + std::to_string(f.hi);
            return false;
        }
    }
    const json::Value* ids = file->find("objectIds");
    if (!ids || !ids->isString() || (ids->text != "text" && ids->text != "number")) {
        error = "the header's \"objectIds\" must be \"text\" or \"number\"";
        return false;
    }
    // The two identifiers share one limit. An object length of exactly ZN_MAX_ID_LEN passes the
    // table, but is accepted here only with a class length of 0.
    if (cl + ol > ZN_MAX_ID_LEN) {
        error = "the header's classIdLength and objIdLength add up to " + std::to_string(cl + ol) + ", above " +
                std::to_string(ZN_MAX_ID_LEN);
        return false;
    }
    FileLayout& l = h.layout;
    l.pageSize = static_cast<std::int16_t>(pageSize);
    l.keyOrder = static_cast<std::int16_t>(keyOrder);
    l.classIdLength = static_cast<std::int16_t>(cl);
    l.objIdLength = static_cast<std::int16_t>(ol);
    l.numeric = ids->text == "number";
    l.userVersion = static_cast<std::uint32_t>(uv);
    l.updateVersion = static_cast<std::uint32_t>(upd);
    h.records = records;
    if (const json::Value* types = file->find("userTypes")) {
        if (!types->isArray()) {
            error = "the header's userTypes is not a list";
            return false;
        }
        for (const auto& t : types->items) {
            long long id, size;
            if (!member(t, "id", 1, INT16_MAX, id) || !member(t, "size", 1, INT16_MAX, size)) {
                error = "a user type of the header lacks an id or a size";
                return false;
            }
            l.userTypes.emplace_back(static_cast<std::int16_t>(id), static_cast<std::int16_t>(size));
        }
    }
    return true;
}

void inputError(long long line, const std::string& what) {
    reportFailure(gInputName, "line " + std::to_string(line) + ": " + what);
}

bool parsePageSize(const std::string& text, long long& out) {
    // The length test bounds the number at 99999, so std::stoll cannot throw. 00512 is accepted as
    // 512; 32768 gets past this line and fails the range test.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoll(text);
    return out >= kMinPageSize && out <= INT16_MAX;
}

// Whether a record with the key of `record` is stored.  Asked through the
// neighbours of its key, as identifiers of any bytes have no text form.
bool storedAlready(std::int16_t h, void* record) {
    std::int16_t keyType, keyOrder, cl, ol;
    ddz_getIDinfo(zngetddz(h), &keyType, &keyOrder, &cl, &ol);
    // When the class is not part of the key, two records that differ only in their class count as
    // the same one.
    bool classInKey = keyOrder == ZN_KEYORDER_CLASS_OBJ && keyType != ZN_KEYTYPE_NUMERIC;
    // The class identifier starts at byte 2 and the object identifier follows it. With lengths 4
    // and 6, `to` is 12: the comparison covers bytes 2 to 11 with the class in the key, and bytes
    // 6 to 11 without it.
    std::size_t from = classInKey ? 2 : 2 + static_cast<std::size_t>(cl);
    std::size_t to = 2 + static_cast<std::size_t>(cl) + static_cast<std::size_t>(ol);
    // One step back and one forward lands on the record with this key if there is one, otherwise
    // on the next higher key. Without a predecessor the first record is the only candidate. The
    // comparison below tells the two cases apart.
    void* before = znprevrec(h, record);
    void* at = before ? znnextrec(h, before) : znfirstrec(h);
    znreleaserec(before);
    bool same = at && std::memcmp(static_cast<const char*>(at) + from, static_cast<const char*>(record) + from,
                                  to - from) == 0;
    znreleaserec(at);
    return same;
}

// Opens or creates the target file for the dump's layout.  `created`
// tells whether it was made here (and goes again when nothing is stored).
int openTarget(const std::string& path, const std::string& dict, const DumpHeader& h, Database& db, bool& created) {
    // Must be asked before opening, since afterwards the file exists either way. The failure paths
    // below discard only a file made here, never one that was there before.
    created = !existsAsFile(path);
    std::int16_t rc;
    if (!created) rc = db.open(path, dict, true);
    else if (!dict.empty()) rc = db.createWithDictionary(path, dict);
    else rc = db.create(path, h.layout);
    if (rc != 0) {
        if (created) db.discard(path);
        return kExitFailed;
    }
    // This matters for a new file as well: one made from a dictionary takes its layout from there,
    // not from the dump.
    if (!db.layout().sameKeys(h.layout)) {
        reportFailure(path, engineMessage(ZN_E_DIFFERENT_STRUCTURE) + ": the dump's key layout is not the file's");
        if (created) db.discard(path);
        return kExitFailed;
    }
    if (std::int16_t t = db.addUserTypes(h.layout.userTypes); t != 0) {
        reportEngineError(path, t);
        if (created) db.discard(path);
        return kExitFailed;
    }
    return kExitOk;
}

// Where the dump comes from: standard input, or the file of -f.
struct Input {
    std::ifstream file;
    // After open() this may point at the object's own `file`, so an Input must stay where it is: a
    // moved one would still point into the old object.
    std::istream* in = &std::cin;
    std::string name = kInput;

    bool open(const std::string& path) {
        if (path.empty() || isStandard(path)) return true;
        std::string why;
        if (!inputUsable(path, false, why)) {
            reportFailure(path, why);
            return false;
        }
        file.open(path, std::ios::binary);
        if (!file) {
            reportFailure(path, "cannot be opened");
            return false;
        }
        in = &file;
        name = path;
        return true;
    }
};

}  // namespace

int cmdLoad(const Args& a) {
    // From the start: a stop while the file is being made ends the command
    // as well as one between records.
    vv::plat::tool::catchStopRequests();
    const std::string& path = a.positional[0];
    std::string dict = a.value("--dict");
    bool keep = a.has("--no-replace");
    // Has to come before the first read of std::cin; after input has begun its effect is not
    // guaranteed.
    std::ios::sync_with_stdio(false);
    Input input;
    if (!input.open(a.value("-f"))) return kExitFailed;
    gInputName = input.name;
    std::string text;
    long long lineNo = 0;
    json::Value line;
    std::string error;

    // The header line.
    while (text.empty() && std::getline(*input.in, text)) ++lineNo;
    // Empty lines before the header are skipped but counted, so messages name the real line. The
    // text is still empty only if the input ended first.
    if (text.empty()) {
        reportFailure(gInputName, "empty: no dump to load");
        return kExitFailed;
    }
    DumpHeader header;
    if (!json::parse(text, line, error) || !readHeader(line, header, error)) {
        inputError(lineNo, error);
        return kExitFailed;
    }
    // Has to precede openTarget, which passes this layout on when it creates the file.
    if (a.has("--page-size")) {
        long long ps = 0;
        std::string given = a.value("--page-size");
        if (!parsePageSize(given, ps)) {
            reportUsage("load", "--page-size " + given + " is not a page size from " + std::to_string(kMinPageSize) +
                                    " to 32767");
            return kExitUsage;
        }
        header.layout.pageSize = static_cast<std::int16_t>(ps);
    }
    Database db;
    bool created = false;
    if (int rc = openTarget(path, dict, header, db, created); rc != kExitOk) return rc;
    std::int16_t h = db.handle();
    // The hold lasts until db.release() after the loop, which is why failures in the loop set
    // `status` and break instead of returning.
    if (db.hold(true) != 0) {
        if (created) db.discard(path);
        return kExitFailed;
    }

    Batch batch(h, path, db.layout().pageSize);
    TextPolicy policy = a.has("--hex-text") ? TextPolicy::Hex : TextPolicy::Refuse;
    Progress progress("records", header.records);
    // `seen` counts every record converted, including those --no-replace skips, because the end
    // line counts what the dump held and not what was stored.
    long long seen = 0, kept = 0, damagedLines = 0;
    bool ended = false;
    int status = kExitOk;
    while (status == kExitOk && !batch.stopAsked() && std::getline(*input.in, text)) {
        ++lineNo;
        if (text.empty()) continue;
        // Empty lines were skipped above, so they alone may follow the end line.
        if (ended) {
            inputError(lineNo, "text after the end line");
            status = kExitFailed;
            break;
        }
        if (!json::parse(text, line, error) || !line.isObject()) {
            inputError(lineNo, error.empty() ? "not a JSON object" : error);
            status = kExitFailed;
            break;
        }
        if (const json::Value* end = line.find("end")) {
            // A missing count leaves -1, which can never equal `seen`, so an end line without one
            // is refused.
            long long count = -1;
            member(line, "records", 0, INT32_MAX, count);
            if (count != seen) {
                inputError(lineNo, "the end line counts " + std::to_string(count) + " records, the dump held " +
                                       std::to_string(seen));
                status = kExitFailed;
            }
            // Only a literal true ends the dump; after "end":false the loop goes on and still
            // expects a real end line.
            ended = end->kind == json::Value::Kind::Bool && end->flag;
            continue;
        }
        // Belongs to this iteration: each way out below releases it, the failed conversion
        // included.
        void* rec = nullptr;
        bool hasAttachment = false;
        std::string attachment;
        if (!recordFromJson(h, line, policy, rec, hasAttachment, attachment, error)) {
            znreleaserec(rec);
            inputError(lineNo, error);
            status = kExitFailed;
            break;
        }
        ++seen;
        // This also sees records stored earlier in the same run: if the dump holds a key twice,
        // the first is saved and the second counted as kept.
        if (keep && storedAlready(h, rec)) {
            znreleaserec(rec);
            ++kept;
            progress.set(seen);
            continue;
        }
        std::int16_t rc = hasAttachment
                              ? znsaverecwithahm(h, rec, attachment.data(), static_cast<zn_long>(attachment.size()))
                              : znsaverec(h, rec);
        // The dump is the whole record: an attachment stored before under
        // this key goes when the dump has none, unless the dump could not
        // read the record whole.
        const json::Value* damaged = line.find("damaged");
        if (rc == 0 && !created && !hasAttachment && !damaged && zngetahmlen(h, rec) > 0) rc = zndeleteahm(h, rec);
        // Only the first damaged record gets its own message; with three of them, the total of 3
        // is reported after the loop.
        if (rc == 0 && damaged && damagedLines++ == 0)
            inputError(lineNo, "the record was damaged where it was dumped (" +
                                   (damaged->isString() ? damaged->text : std::string("?")) +
                                   "); what could be read is stored");
        znreleaserec(rec);
        if (rc != 0) {
            batch.reportSaveFailure(gInputName + " line " + std::to_string(lineNo), rc);
            status = kExitFailed;
            break;
        }
        if (!batch.stored()) status = kExitFailed;
        progress.set(seen);
    }
    progress.finish();
    // Read once, so that the decisions below agree even if a stop request arrives while the file
    // is being closed.
    bool stopped = batch.stopAsked();
    if (status == kExitOk && !ended && !stopped) {
        inputError(lineNo, "the dump ends without its end line; " + std::to_string(batch.count()) +
                               " records were stored");
        status = kExitFailed;
    }
    // An earlier failure keeps its own message and status; an error on release is reported only
    // when nothing else went wrong.
    if (std::int16_t rc = db.release(); rc != 0 && status == kExitOk) {
        reportEngineError(path, rc);
        status = kExitFailed;
    }
    // A new file that received nothing is not left behind.
    if (created && batch.count() == 0 && (status != kExitOk || stopped)) db.discard(path);
    // A stop decides the exit status even over a failure, but only after the file has been
    // released.
    if (stopped) return batch.stopped();
    // Raising the status here also suppresses the note about kept records below, which needs
    // kExitOk.
    if (damagedLines > 0 && status == kExitOk) {
        reportFailure(gInputName, std::to_string(damagedLines) + " records of the dump were marked damaged");
        status = kExitDamaged;
    }
    if (keep && kept > 0 && status == kExitOk)
        std::fprintf(stderr, "vedaz: %s: %lld records of the dump were stored already and kept as they were\n",
                     path.c_str(), kept);
    return status;
}

}  // namespace vedaz
