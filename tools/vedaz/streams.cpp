// vedaz export and import: a data file to a stream and back, one record at
// a time over the flat interface, so that either end may be standard
// input or output, a damaged data file is told from a stream that cannot
// be written, and an import commits at intervals and stops cleanly.
#include <cstdio>
#include <cstring>

#include "batch.h"
#include "cli.h"
#include "commands.h"
#include "database.h"
#include "file_bytes.h"
#include "paths.h"
#include "progress.h"
#include "report.h"
#include "stream_io.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

std::string recordName(std::int16_t h, void* rec) {
    char cls[ZN_MAX_CLASSID_LEN + 1] = {}, obj[ZN_MAX_ID_LEN + 1] = {};
    std::int16_t keyType, keyOrder, cl, ol;
    ddz_getIDinfo(zngetddz(h), &keyType, &keyOrder, &cl, &ol);
    const auto* b = static_cast<const char*>(rec);
    std::memcpy(cls, b + 2, static_cast<std::size_t>(cl));
    if (keyType == ZN_KEYTYPE_NUMERIC) {
        std::uint32_t n = 0;
        for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<std::uint8_t>(b[2 + cl + k]);
        std::string c = cls;
        c.erase(c.find_last_not_of(' ') + 1);
        return printable(c.data(), c.size()) + " " + std::to_string(n);
    }
    std::memcpy(obj, b + 2 + cl, static_cast<std::size_t>(ol));
    std::string o = obj;
    o.erase(o.find_last_not_of(' ') + 1);   // the padding
    std::string c = cls;
    c.erase(c.find_last_not_of(' ') + 1);
    return printable(c.data(), c.size()) + " " + printable(o.data(), o.size());
}

// Writes every record of the open file with its attachment.  "" or what
// went wrong in the data file; a failed write shows in the sink.
std::string writeRecords(std::int16_t h, StreamSink& out, long long& n) {
    Progress progress("records", zngetnrecs(h));
    for (void* rec = znfirstrec(h); rec;) {
        zn_long length = 0;
        void* ahm = zngetahm(h, rec, &length);
        if (!ahm && zngetlasterror(h) != 0) {
            std::string e = "the attachment of record " + std::to_string(n + 1) + " (" + recordName(h, rec) +
                            "): " + engineMessage(zngetlasterror(h));
            znreleaserec(rec);
            return e;
        }
        const auto* b = static_cast<const std::uint8_t*>(rec);
        std::int32_t recLength = static_cast<std::int16_t>(b[0] | (b[1] << 8));
        out.block(vv::kTagRecord, recLength);
        out.write(rec, static_cast<std::size_t>(recLength));
        if (ahm && length > 0) {
            out.block(vv::kTagAttachment, static_cast<std::int32_t>(length));
            out.write(ahm, static_cast<std::size_t>(length));
        }
        znreleaseahm(ahm);
        void* next = znnextrec(h, rec);
        znreleaserec(rec);
        rec = next;
        progress.set(++n);
    }
    if (std::int16_t rc = zngetlasterror(h); rc != 0)
        return "reading after record " + std::to_string(n) + ": " + engineMessage(rc);
    if (long long total = zngetnrecs(h); n != total)
        return "the header counts " + std::to_string(total) + " records, the walk found " + std::to_string(n);
    return {};
}

constexpr const char* kRepair = "; 'vedaz recover' saves what can be read";

}  // namespace

int cmdExport(const Args& a) {
    const std::string& path = a.positional[0];
    const std::string& stream = a.positional[1];
    std::string why;
    if (!isStandard(stream) && !outputUsable(stream, !a.has("--force"), why)) {
        reportFailure(stream, why);
        return kExitFailed;
    }
    Database db;
    if (db.open(path, a.value("--dict")) != 0) return kExitFailed;
    if (db.hold(false) != 0) return kExitFailed;
    StreamSink out;
    if (!out.open(stream, why)) {
        std::fprintf(stderr, "vedaz: %s\n", why.c_str());
        return kExitFailed;
    }
    vv::StreamLayout layout = vv::inspect::streamLayout(db.handle());
    std::uint8_t header[vv::kStreamHeaderSize];
    vv::encodeStreamHeader(layout, header);
    out.write(header, sizeof header);
    auto types = db.layout().userTypes;
    if (!types.empty()) {
        out.block(vv::kTagUserTypes, static_cast<std::int32_t>(4 * types.size()));
        for (auto [id, size] : types) {
            std::uint8_t pair[4] = {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>((id >> 8) & 0xFF),
                                    static_cast<std::uint8_t>(size & 0xFF),
                                    static_cast<std::uint8_t>((size >> 8) & 0xFF)};
            out.write(pair, 4);
        }
    }
    long long records = 0;
    if (std::string damage = writeRecords(db.handle(), out, records); !damage.empty()) {
        out.abandon();
        reportFailure(path, damage + "; no stream was written" + kRepair);
        return kExitDamaged;
    }
    out.block(vv::kTagEnd, 0);
    if (!out.commit(why)) {
        std::fprintf(stderr, "vedaz: %s\n", why.c_str());
        return kExitFailed;
    }
    // The summary goes where the stream does not.
    std::fprintf(isStandard(stream) ? stderr : stdout, "%s: %lld records written to %s (%lld bytes)\n",
                 path.c_str(), records, isStandard(stream) ? "standard output" : stream.c_str(), out.written());
    return kExitOk;
}

namespace {

// A new data file with the stream's layout, user types and update version.
std::int16_t createFor(Database& db, const std::string& path, const std::string& dict, const StreamStart& head) {
    if (!dict.empty()) return db.createWithDictionary(path, dict);
    FileLayout l;
    l.pageSize = head.layout.pageSize;
    l.keyOrder = head.layout.keyOrder;
    l.classIdLength = head.layout.classIdLength;
    l.objIdLength = head.layout.objIdLength;
    l.numeric = head.layout.keyType == ZN_KEYTYPE_NUMERIC;
    l.updateVersion = head.layout.updateVersion;
    l.userTypes = head.userTypes;
    return db.create(path, l);
}

// Reads the blocks after the start and saves their records.  False when
// the stream or a save failed, after reporting it; a stop ends it with
// true (the stop is reported by the caller, and a read it cut short is no
// fault of the stream).
bool importRecords(StreamSource& in, StreamStart& next, std::int16_t h, Batch& batch, Progress& progress) {
    std::int32_t minRecord = vv::recordHeadLength(next.layout);
    std::vector<std::uint8_t> rec, ahm;
    auto bad = [&](const std::string& what) {
        if (batch.stopAsked()) return true;
        reportFailure(in.name(), what);
        return false;
    };
    auto head = [&] {
        std::uint8_t b[vv::kBlockHeadSize];
        if (!in.read(b, sizeof b)) return false;
        next.tag = vv::get16(b);
        next.length = vv::get32(b + 2);
        return true;
    };
    auto cut = [&] {
        return bad("the stream ends at offset " + std::to_string(in.offset()) + " before its end block (" +
                   engineMessage(ZN_E_IO) + ")");
    };
    for (;;) {
        if (batch.stopAsked() || next.tag == vv::kTagEnd) return true;
        long long at = in.offset() - vv::kBlockHeadSize;
        if (next.tag != vv::kTagRecord) {
            if (next.length != 0)
                return bad("the block at offset " + std::to_string(at) + " has the unknown tag " +
                           std::to_string(next.tag));
            if (!head()) return cut();
            continue;
        }
        if (next.length < minRecord || next.length > vv::kMaxRecordLength)
            return bad("the record block at offset " + std::to_string(at) + " announces " +
                       std::to_string(next.length) + " bytes");
        rec.resize(static_cast<std::size_t>(next.length));
        if (!in.read(rec.data(), rec.size())) return cut();
        if (vv::get16(rec.data()) != next.length)
            return bad("the record block at offset " + std::to_string(at) + " holds a record of another length");
        if (!head()) return cut();
        bool hasAttachment = false;
        if (next.tag == vv::kTagAttachment) {
            if (next.length < 0)
                return bad("the attachment block at offset " + std::to_string(in.offset() - vv::kBlockHeadSize) +
                           " announces " + std::to_string(next.length) + " bytes");
            ahm.resize(static_cast<std::size_t>(next.length));
            if (!in.read(ahm.data(), ahm.size())) return cut();
            hasAttachment = next.length > 0;
            if (!head()) return cut();
        }
        // Without a block 13 the stored attachment stays, as the engine's
        // own reader does.
        std::int16_t rc = hasAttachment ? znsaverecwithahm(h, rec.data(), ahm.data(), static_cast<zn_long>(ahm.size()))
                                        : znsaverec(h, rec.data());
        if (rc != 0) {
            batch.reportSaveFailure("the record at offset " + std::to_string(at) + " of " + in.name(), rc);
            return false;
        }
        if (!batch.stored()) return false;
        progress.set(batch.count());
    }
}

}  // namespace

int cmdImport(const Args& a) {
    // From the start: a stop while the file is being made ends the command
    // as well as one between records.
    vv::plat::tool::catchStopRequests();
    const std::string& stream = a.positional[0];
    const std::string& path = a.positional[1];
    std::string dict = a.value("--dict");
    StreamSource in;
    std::string why;
    if (!in.open(stream, why)) {
        reportFailure(stream, why);
        return kExitFailed;
    }
    StreamStart start;
    if (!readStreamStart(in, start, why)) {
        reportFailure(in.name(), why);
        return kExitFailed;
    }
    Database db;
    bool created = !existsAsFile(path);
    std::int16_t rc = created ? createFor(db, path, dict, start) : db.open(path, dict, true);
    if (rc != 0) {
        if (created) db.discard(path);
        return kExitFailed;
    }
    // Refused before anything is written, user types included.
    if (!vv::sameLayout(start.layout, vv::inspect::streamLayout(db.handle()))) {
        reportFailure(path, engineMessage(ZN_E_DIFFERENT_STRUCTURE) +
                                ": the stream's key layout or page size is not the file's (see 'vedaz info')");
        if (created) db.discard(path);
        else db.release();
        return kExitFailed;
    }
    // The types the records use go into the file's dictionary and header
    // first.
    if (rc = db.addUserTypes(start.userTypes); rc != 0) {
        reportEngineError(path, rc);
        if (created) db.discard(path);
        return kExitFailed;
    }
    if (db.hold(true) != 0) {
        if (created) db.discard(path);
        return kExitFailed;
    }
    Batch batch(db.handle(), path, start.layout.pageSize);
    Progress progress("records", 0);
    bool whole = importRecords(in, start, db.handle(), batch, progress);
    progress.finish();
    long long records = zngetnrecs(db.handle());
    std::int16_t end = db.release();
    if (end != 0) reportEngineError(path, end);
    bool stopped = batch.stopAsked();
    if (created && batch.count() == 0 && (!whole || end != 0 || stopped)) db.discard(path);
    if (stopped) return batch.stopped();
    if (!whole || end != 0) return kExitFailed;
    std::printf("%s: imported %s (%lld bytes), the file holds %lld records\n", path.c_str(), in.name().c_str(),
                in.offset(), records);
    return kExitOk;
}

}  // namespace vedaz
