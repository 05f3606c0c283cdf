// The reliability workload and its verification.
#include "reliability/workload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "dictionary/table.h"
#include "engine/state.h"
#include "platform/fault.h"
#include "platform/platform.h"
#include "storage/check.h"
#include "storage/file_table.h"
#include "vadevudez.h"

namespace vvrel {
namespace {

constexpr char kClass[] = "ITEM";

const std::set<State> kUntouched = {State{0, 0}};

std::string keyOf(int i) {
    char k[8];
    std::snprintf(k, sizeof k, "K%05d", i);
    return k;
}

// The codes a failing operation of the workload may return: I/O, memory,
// a busy or damaged file, a damaged stream.
bool documented(int rc) {
    switch (rc) {
    case ZN_E_IO:
    case ZN_E_NO_MEMORY:
    case ZN_E_NOT_COMPATIBLE:
    case ZN_E_BUSY:
    case ZN_E_BAD_DATAFILE:
    case ZN_E_FILE_FORMAT:
    case ZN_E_STREAM_OVERFLOW:
    case ZN_E_BAD_HEADER:
        return true;
    default:
        return false;
    }
}

class Runner {
public:
    Runner(const Paths& paths, Model& model, WorkloadLog& log, Model* atSnapshot)
        : paths_(paths), model_(model), log_(log), atSnapshot_(atSnapshot) {}

    void run();

private:
    void runOnDictionary();
    // Runs one engine call and checks what every call must do.  Results
    // above 0 are outcomes (1: no such record), not failures.
    int call(const std::string& name, const std::function<int()>& f) {
        // The previous operation is in the model by now.
        if (!quick_) snapshot();
        std::int64_t before = vv::fault::injected();
        int rc = f();
        bool faulted = vv::fault::injected() != before;
        log_.ops.push_back({name, rc, faulted});
        if (rc < 0 && !documented(rc)) breach(name + " returned " + std::to_string(rc));
        if (!quick_ && fh_ >= 0 && znfileisopen(fh_)) breach(name + " left the data file open");
        faultSeen_ = faultSeen_ || faulted;
        return rc;
    }
    // Copies the data file once a fault has been seen, between two
    // operations and outside a quick burst, where the file is closed.
    void snapshot() {
        if (!faultSeen_ || log_.snapshotTaken || paths_.snapshot.empty()) return;
        log_.snapshotTaken = true;
        if (atSnapshot_) *atSnapshot_ = model_;
        // The data file and everything beside it: a journal left by the
        // failed call belongs to it.
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path to = fs::path(paths_.snapshot).parent_path();
        fs::create_directories(to, ec);
        for (const auto& e : fs::directory_iterator(fs::path(paths_.data).parent_path(), ec))
            if (e.is_regular_file(ec))
                fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    }
    void breach(const std::string& what) { log_.breaches.push_back(what); }

    // A new record of this key and version; null when it could not be
    // built (out of memory), which the insertions must report.
    void* build(const std::string& key, int version);
    bool insert(void** rec, std::int16_t id, const void* value, std::int16_t count);

    // Records the change to the model, now or, inside a quick burst, when
    // the burst's end tells whether it reached the file.
    void change(const std::string& key, int rc, std::function<State(State)> f) {
        bool ok = rc >= 0;
        if (quick_) pending_.push_back({key, ok, std::move(f)});
        else model_.apply(key, ok, f);
    }

    void save(int key, int version);
    // A new version of the record with a new attachment.
    void saveWithAttachment(int key);
    void remove(int key);
    void removeAttachment(int key);
    void quickBurst();
    void streams();

    const Paths& paths_;
    Model& model_;
    WorkloadLog& log_;
    Model* atSnapshot_;
    bool faultSeen_ = false;
    std::int16_t dict_ = -1;
    std::int16_t fh_ = -1;
    int nextVersion_ = 1;
    bool quick_ = false;
    struct Pending {
        std::string key;
        bool ok;
        std::function<State(State)> f;
    };
    std::vector<Pending> pending_;
};

bool Runner::insert(void** rec, std::int16_t id, const void* value, std::int16_t count) {
    std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(*rec),
                                     static_cast<std::uint8_t*>(*rec) + (static_cast<std::uint8_t*>(*rec)[0] |
                                                                         static_cast<std::uint8_t*>(*rec)[1] << 8));
    std::int16_t rc = zninsertatt(fh_, rec, id, value, count);
    if (rc == 0) return true;
    if (rc != ZN_E_NO_MEMORY) breach("zninsertatt returned " + std::to_string(rc));
    // A record that cannot grow stays the caller's, as it was.
    if (!*rec) breach("zninsertatt lost the record");
    else if (std::memcmp(*rec, before.data(), before.size()) != 0) breach("zninsertatt changed the record it refused");
    return false;
}

void* Runner::build(const std::string& key, int version) {
    void* rec = zncreaterec(fh_, kClass, key.c_str());
    if (!rec) return nullptr;
    std::int32_t v = version;
    std::string text = textOf(version);
    if (!insert(&rec, kVersionAtt, &v, 1) ||
        !insert(&rec, kTextAtt, text.data(), static_cast<std::int16_t>(text.size()))) {
        znreleaserec(rec);
        return nullptr;
    }
    return rec;
}

void Runner::save(int key, int version) {
    void* rec = build(keyOf(key), version);
    if (!rec) return;
    int rc = call("save " + keyOf(key), [&] { return znsaverec(fh_, rec); });
    znreleaserec(rec);
    // A stored attachment stays.
    change(keyOf(key), rc, [version](State s) { return State{version, s.first ? s.second : 0}; });
}

void Runner::saveWithAttachment(int key) {
    int version = nextVersion_++;
    int ahmVersion = nextVersion_++;
    void* rec = build(keyOf(key), version);
    if (!rec) return;
    auto ahm = attachmentOf(ahmVersion);
    int rc = call("save with attachment " + keyOf(key), [&] {
        return znsaverecwithahm(fh_, rec, ahm.data(), static_cast<zn_long>(ahm.size()));
    });
    znreleaserec(rec);
    change(keyOf(key), rc, [version, ahmVersion](State) { return State{version, ahmVersion}; });
}

void Runner::remove(int key) {
    std::string k = keyOf(key);
    int rc = call("delete " + k, [&] { return zndeleterec(fh_, kClass, k.c_str()); });
    change(k, rc, [](State) { return State{0, 0}; });
}

void Runner::removeAttachment(int key) {
    // The key of a record is all zndeleteahm needs.
    void* rec = zncreaterec(fh_, kClass, keyOf(key).c_str());
    if (!rec) return;
    int rc = call("delete attachment " + keyOf(key), [&] { return zndeleteahm(fh_, rec); });
    znreleaserec(rec);
    change(keyOf(key), rc, [](State s) { return State{s.first, 0}; });
}

void Runner::quickBurst() {
    snapshot();
    quick_ = true;  // from here on the file may stay open
    quick_ = call("begin quick update", [&] { return znbeginquickupdate(fh_); }) == 0;
    if (!quick_ && znfileisopen(fh_)) breach("a failed begin quick update left the data file open");
    for (int i = 0; i < 10; ++i) save(5 * i + 1, nextVersion_++);
    remove(3);
    remove(44);
    saveWithAttachment(12);
    if (!quick_) return;
    // What the burst changed reached the file only when its end says so.
    int rc = call("end quick update", [&] { return znendquick(fh_); });
    quick_ = false;
    if (znfileisopen(fh_)) breach("end quick update left the data file open");
    for (auto& p : pending_) model_.apply(p.key, p.ok && rc == 0, p.f);
    pending_.clear();
}

void Runner::streams() {
    // The stream holds what the file holds, so merging it back changes no
    // record, even when the merge stops half way.
    if (call("write stream", [&] { return znwritestreamw(fh_, paths_.stream.c_str()); }) != 0) return;
    call("merge stream", [&] { return znreadstreamtow(fh_, paths_.stream.c_str()); });
    call("read stream", [&] {
        std::int16_t h = znreadstreamw(paths_.stream.c_str());
        if (h < 0) return static_cast<int>(h);
        for (void* r = znfirstrec(h); r; r = znnextrec(h, nullptr)) znreleaserec(r);
        znreleasefile(h);
        return 0;
    });
}

void Runner::run() {
    dict_ = ddz_createdatabase("RELIABLE", 1024, 10, ZN_KEYORDER_CLASS_OBJ, 4, 6, 0);
    if (dict_ >= 0) runOnDictionary();
    faultSeen_ = faultSeen_ || vv::fault::injected() > 0;
    snapshot();
}

void Runner::runOnDictionary() {
    ddz_registerdatatype(dict_, 1650, 16);
    fh_ = ddz_initfilew(dict_, paths_.data.c_str(), 2);
    if (fh_ >= 0 && call("create", [&] { return zncreatefile(fh_); }) == 0) {
        log_.created = true;
        call("user types", [&] { return znupdateuserrecsizes(fh_); });
        for (int i = 0; i < 50; ++i) save(i, nextVersion_++);
        for (int i = 0; i < 15; ++i) save((7 * i) % 50, nextVersion_++);
        for (int i = 0; i < 10; ++i) remove((11 * i + 5) % 50);
        saveWithAttachment(2);
        saveWithAttachment(20);
        saveWithAttachment(55);
        save(20, nextVersion_++);
        removeAttachment(2);
        call("update version", [&] { return znsetupdatevernmb(fh_, 77); });
        quickBurst();
        streams();
    }
    if (fh_ >= 0 && znreleasefile(fh_) != 0) breach("znreleasefile failed");
    ddz_releasedatabase(dict_);
    auto& e = vv::engine();
    if (e.fileCount != 0 || e.dictCount != 0) {
        breach("a file or dictionary handle was left");
        for (std::int32_t i = e.fileCount - 1; i >= 0; --i) vv::releaseFileEntry(static_cast<std::int16_t>(i));
        for (std::int32_t i = e.dictCount - 1; i >= 0; --i) vv::releaseDictEntry(static_cast<std::int16_t>(i));
    }
}

// Reads back one stored record: its state, or a description of what is
// wrong with it.
std::string readState(std::int16_t fh, void* rec, State* s) {
    int v = versionOf(fh, rec);
    if (v < 0) return "has no version or the wrong text";
    zn_long len = 0;
    auto* ahm = static_cast<std::uint8_t*>(zngetahm(fh, rec, &len));
    int a = 0;
    if (ahm && len >= 4) {
        std::memcpy(&a, ahm, 4);
        if (attachmentOf(a) != std::vector<std::uint8_t>(ahm, ahm + len)) a = -1;
    } else if (ahm || len != 0) {
        a = -1;
    }
    znreleaseahm(ahm);
    if (a < 0) return "version " + std::to_string(v) + " has a wrong attachment";
    *s = State{v, a};
    return {};
}

std::string describe(const std::set<State>& states) {
    std::string d;
    for (const State& s : states) d += "(" + std::to_string(s.first) + "," + std::to_string(s.second) + ")";
    return d;
}

}  // namespace

const std::set<State>& Model::possible(const std::string& key) const {
    auto it = keys_.find(key);
    return it == keys_.end() ? kUntouched : it->second;
}

std::string readRecords(std::int16_t fh, Records* out) {
    out->clear();
    std::string why;
    for (void* r = znfirstrec(fh); r && why.empty(); r = znnextrec(fh, nullptr)) {
        char obj[7] = {};
        zngetID(fh, r, nullptr, obj);
        State s{};
        std::string bad = readState(fh, r, &s);
        if (!bad.empty()) why = std::string("record ") + obj + " " + bad;
        (*out)[obj] = s;
        znreleaserec(r);
    }
    if (why.empty() && zngetlasterror(fh) != 0) why = "reading the records gives " + std::to_string(zngetlasterror(fh));
    return why;
}

int versionOf(std::int16_t fh, void* record) {
    std::int32_t v = 0;
    std::int16_t n = 0;
    if (!zncopyatt(fh, record, kVersionAtt, &n, &v, sizeof v) || n != 1) return -1;
    void* text = zncopyatt(fh, record, kTextAtt, &n, nullptr, 0);
    bool whole = text && textOf(v) == std::string(static_cast<const char*>(text), static_cast<std::size_t>(n));
    znreleaseatt(text);
    return whole ? v : -1;
}

std::string textOf(int version) {
    // Every seventh text is longer than half a page: its record's body goes
    // to an overflow chain.  (Products in 64 bits: long crash runs reach
    // versions in the millions.)
    std::size_t n = version % 7 == 0 ? 600 + static_cast<std::size_t>(version % 300)
                                     : 10 + static_cast<std::size_t>((std::int64_t{version} * 37) % 200);
    std::string t(n, ' ');
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>('a' + (static_cast<std::size_t>(version) + i) % 26);
    return t;
}

std::vector<std::uint8_t> attachmentOf(int version) {
    std::size_t n = 100 + static_cast<std::size_t>((std::int64_t{version} * 131) % 3000);
    std::vector<std::uint8_t> b(n);
    std::memcpy(b.data(), &version, 4);
    for (std::size_t i = 4; i < n; ++i) b[i] = static_cast<std::uint8_t>(std::int64_t{version} * 7 + static_cast<std::int64_t>(i));
    return b;
}

void runWorkload(const Paths& paths, Model& model, WorkloadLog& log, Model* atSnapshot) {
    Runner(paths, model, log, atSnapshot).run();
}

Outcome verify(const std::wstring& dataPath, const Model& model, std::string* why) {
    why->clear();
    if (!vv::plat::fileExists(dataPath.c_str())) return Outcome::Missing;
    std::int16_t fh = znopendatabasew(nullptr, dataPath.c_str(), 0);
    if (fh < 0) {
        *why = "opening it gives " + std::to_string(fh);
        return Outcome::Damaged;
    }
    std::string damage = vv::checkDataFile(vv::lookupFile(fh));
    if (!damage.empty()) {
        *why = damage;
        znreleasefile(fh);
        return Outcome::Damaged;
    }
    Records stored;
    *why = readRecords(fh, &stored);
    for (const auto& [key, states] : model.keys()) {
        if (!why->empty()) break;
        auto it = stored.find(key);
        State s = it == stored.end() ? State{0, 0} : it->second;
        if (!states.count(s))
            *why = key + " holds " + describe({s}) + " where the operations allow " + describe(states);
    }
    for (const auto& [key, s] : stored)
        if (why->empty() && !model.keys().count(key)) *why = "record " + key + " was never saved";
    znreleasefile(fh);
    return why->empty() ? Outcome::Sound : Outcome::Lost;
}

const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Missing: return "missing";
    case Outcome::Sound: return "sound";
    case Outcome::Damaged: return "damaged";
    case Outcome::Lost: return "lost";
    }
    return "?";
}

}  // namespace vvrel
