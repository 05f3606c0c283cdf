// vedaz load: the records of a JSON dump into a new or existing data file.
#include <cstdio>
#include <iostream>
#include <string>

#include "cli.h"
#include "commands.h"
#include "database.h"
#include "file_bytes.h"
#include "json.h"
#include "progress.h"
#include "record_text.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

const char* kInput = "standard input";

struct DumpHeader {
    FileLayout layout;
    long long records = 0;
};

bool member(const json::Value& o, const char* key, long long lo, long long hi, long long& out) {
    const json::Value* v = o.find(key);
    return v && json::toInteger(*v, lo, hi, out);
}

bool readHeader(const json::Value& line, DumpHeader& h, std::string& error) {
    const json::Value* tag = line.find("vedaz");
    const json::Value* version = line.find("version");
    const json::Value* file = line.find("file");
    if (!tag || !tag->isString() || tag->text != "dump" || !version || !version->isNumber() || version->text != "1" || !file ||
        !file->isObject()) {
        error = "the first line is not the header of a 'vedaz dump --json' (version 1)";
        return false;
    }
    long long pageSize, keyOrder, cl, ol, uv = 0, upd = 0, records = 0;
    const json::Value* ids = file->find("objectIds");
    if (!member(*file, "pageSize", 1, INT16_MAX, pageSize) || !member(*file, "keyOrder", 1, 2, keyOrder) ||
        !member(*file, "classIdLength", 0, ZN_MAX_CLASSID_LEN, cl) ||
        !member(*file, "objIdLength", 0, ZN_MAX_ID_LEN, ol) || !ids || !ids->isString() ||
        (ids->text != "text" && ids->text != "number")) {
        error = "the header's \"file\" lacks a sound pageSize, keyOrder, classIdLength, objIdLength or objectIds";
        return false;
    }
    if ((file->find("userVersion") && !member(*file, "userVersion", 0, UINT32_MAX, uv)) ||
        (file->find("updateVersion") && !member(*file, "updateVersion", 0, UINT32_MAX, upd)) ||
        (file->find("records") && !member(*file, "records", 0, INT32_MAX, records))) {
        error = "the header's userVersion, updateVersion or records is not a number in range";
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
    reportFailure(kInput, "line " + std::to_string(line) + ": " + what);
}

// Opens or creates the target file for the dump's layout.
int openTarget(const std::string& path, const std::string& dict, const DumpHeader& h, Database& db, bool& exists) {
    std::wstring wide;
    exists = widePath(path, wide) && vv::plat::fileExists(wide.c_str());
    std::int16_t rc;
    if (exists) rc = db.open(path, dict);
    else if (!dict.empty()) rc = db.createWithDictionary(path, dict);
    else rc = db.create(path, h.layout);
    if (rc != 0) return kExitFailed;
    if (!db.layout().sameKeys(h.layout)) {
        reportFailure(path, engineMessage(ZN_E_DIFFERENT_STRUCTURE) + ": the dump's key layout is not the file's");
        db.release();
        if (!exists) vv::plat::deleteFile(wide.c_str());
        return kExitFailed;
    }
    if (std::int16_t t = db.addUserTypes(h.layout.userTypes); t != 0) {
        reportEngineError(path, t);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

int cmdLoad(const Args& a) {
    const std::string& path = a.positional[0];
    std::string dict = a.value("--dict");
    std::ios::sync_with_stdio(false);
    std::string text;
    long long lineNo = 0;
    json::Value line;
    std::string error;

    // The header line.
    while (text.empty() && std::getline(std::cin, text)) ++lineNo;
    if (text.empty()) {
        reportFailure(kInput, "empty: no dump to load");
        return kExitFailed;
    }
    DumpHeader header;
    if (!json::parse(text, line, error) || !readHeader(line, header, error)) {
        inputError(lineNo, error);
        return kExitFailed;
    }
    Database db;
    bool existed = false;
    if (int rc = openTarget(path, dict, header, db, existed); rc != kExitOk) return rc;
    std::int16_t h = db.handle();
    if (std::int16_t rc = znbeginquickupdate(h); rc != 0) {
        reportEngineError(path, rc);
        return kExitFailed;
    }

    Progress progress("records", header.records);
    long long stored = 0;
    bool ended = false;
    int status = kExitOk;
    while (status == kExitOk && std::getline(std::cin, text)) {
        ++lineNo;
        if (text.empty()) continue;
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
            long long count = -1;
            member(line, "records", 0, INT32_MAX, count);
            if (count != stored) {
                inputError(lineNo, "the end line counts " + std::to_string(count) + " records, the dump held " +
                                       std::to_string(stored));
                status = kExitFailed;
            }
            ended = end->kind == json::Value::Kind::Bool && end->flag;
            continue;
        }
        void* rec = nullptr;
        bool hasAttachment = false;
        std::string attachment;
        if (!recordFromJson(h, line, rec, hasAttachment, attachment, error)) {
            znreleaserec(rec);
            inputError(lineNo, error);
            status = kExitFailed;
            break;
        }
        std::int16_t rc = hasAttachment
                              ? znsaverecwithahm(h, rec, attachment.data(), static_cast<zn_long>(attachment.size()))
                              : znsaverec(h, rec);
        // The dump is the whole record: an attachment stored before under
        // this key goes when the dump has none.
        if (rc == 0 && existed && !hasAttachment && zngetahmlen(h, rec) > 0) rc = zndeleteahm(h, rec);
        znreleaserec(rec);
        if (rc != 0) {
            reportFailure(path, "line " + std::to_string(lineNo) + ": " + engineMessage(rc));
            status = kExitFailed;
            break;
        }
        progress.set(++stored);
    }
    progress.finish();
    if (status == kExitOk && !ended) {
        inputError(lineNo, "the dump ends without its end line; " + std::to_string(stored) + " records were stored");
        status = kExitFailed;
    }
    if (std::int16_t rc = db.release(); rc != 0 && status == kExitOk) {
        reportEngineError(path, rc);
        status = kExitFailed;
    }
    return status;
}

}  // namespace vedaz
