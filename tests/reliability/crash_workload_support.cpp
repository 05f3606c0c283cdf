// The crash tests' workload and judge.
#include "reliability/crash_workload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/state.h"
#include "storage/check.h"
#include "vadevudez.h"

namespace vvrel {
namespace {

// Drives random changes against an open file while keeping an in-memory model of what it should
// hold, and works out from the reported intents and commits which contents are acceptable. The
// runner picks each operation from the model, reports the intent, makes the engine call and
// updates the model only on success. The judge queues intents and applies them when a commit is
// acknowledged, so it can lag behind the runner's model by one batch. Reports must therefore come
// in the order intent, commit begin, commit done. The remaining functions create, fill, reopen and
// compare files.
constexpr char kClass[] = "ITEM";
// Few enough keys that many saves replace a record, enough for a tree of
// several data pages.
constexpr int kKeys = 120;

// Zero padding makes string order equal numeric order, which the lower_bound searches rely on: 7
// gives "K00007", before "K00010". The six characters fill the object identifier exactly.
std::string keyName(int i) {
    char k[8];
    std::snprintf(k, sizeof k, "K%05d", i);
    return k;
}

// The caller releases the returned record; null means that creating it or adding an attribute
// failed.
void* buildRecord(std::int16_t fh, const std::string& key, int version) {
    void* rec = zncreaterec(fh, kClass, key.c_str());
    std::int32_t v = version;
    std::string text = textOf(version);
    if (!rec || zninsertatt(fh, &rec, kVersionAtt, &v, 1) != 0 ||
        zninsertatt(fh, &rec, kTextAtt, text.data(), static_cast<std::int16_t>(text.size())) != 0) {
        znreleaserec(rec);
        return nullptr;
    }
    return rec;
}

class CrashRunner {
public:
    CrashRunner(std::int16_t fh, const CrashPlan& plan, Records start, CrashReporter& r)
        : fh_(fh), plan_(plan), model_(std::move(start)), reporter_(r), rng_(plan.seed),
          version_(plan.firstVersion) {}

    std::string run() {
        if (plan_.quick) check("begin quick update", znbeginquickupdate(fh_));
        for (int i = 0; i < plan_.ops && failed_.empty(); ++i) {
            step();
            if (plan_.quick && (i + 1) % plan_.commitEvery == 0) commit(false);
        }
        // Runs even when the loop has just committed, since quick update must still be ended. With
        // 24 operations and a commit every 10, it takes the last 4.
        if (plan_.quick && failed_.empty()) commit(true);
        return failed_;
    }

private:
    void check(const std::string& what, int rc) {
        // Only the first failure is kept; a non-empty failed_ also stops the loop in run().
        if (rc != 0 && failed_.empty()) failed_ = what + " gave " + std::to_string(rc);
    }

    // A batch ends with znflush, every fourth with znendquick (and a new
    // quick update); the last one always with znendquick.
    void commit(bool last) {
        reporter_.commitBegins();
        bool end = last || ++batches_ % 4 == 0;
        int rc = end ? znendquick(fh_) : znflush(fh_);
        check(end ? "end quick update" : "flush", rc);
        // Without the acknowledgement the reporter still sees a commit under way, so a judge
        // accepts the state before or after it.
        if (rc != 0) return;
        reporter_.committed();
        if (!last) check("begin quick update", znbeginquickupdate(fh_));
    }

    // One change: reported first, then made; per call it is its own commit.
    template <typename Call>
    void change(const std::string& what, const std::string& key, State next, Call call) {
        // Reported before the call, because a process dying inside it could not say afterwards
        // what it was changing.
        reporter_.intent(key, next);
        if (!plan_.quick) reporter_.commitBegins();
        int rc = call();
        check(what + " " + key, rc);
        if (rc != 0) return;
        // Version 0 marks a deletion, so versions in use must start at 1.
        if (next.first == 0) model_.erase(key);
        else model_[key] = next;
        if (!plan_.quick) reporter_.committed();
    }

    State stateOf(const std::string& key) const {
        auto it = model_.find(key);
        return it == model_.end() ? State{0, 0} : it->second;
    }

    // A stored key picked at random near `around`, or "" when none is stored.
    std::string storedKeyNear(int around) const {
        if (model_.empty()) return "";
        auto it = model_.lower_bound(keyName(around));
        // Past the highest stored key the search wraps to the lowest.
        return it == model_.end() ? model_.begin()->first : it->first;
    }

    void save(const std::string& key) {
        int version = version_++;
        void* rec = buildRecord(fh_, key, version);
        if (!rec) return check("building a record", -2);
        State before = stateOf(key);
        // A replaced record keeps its attachment.
        change("save", key, State{version, before.first ? before.second : 0}, [&] { return znsaverec(fh_, rec); });
        znreleaserec(rec);
    }

    void saveWithAttachment(const std::string& key) {
        // Takes two numbers from the one counter: at 5 the record gets 5, the attachment 6, and
        // the next save 7.
        int version = version_++, ahmVersion = version_++;
        void* rec = buildRecord(fh_, key, version);
        if (!rec) return check("building a record", -2);
        auto ahm = attachmentOf(ahmVersion);
        change("save with attachment", key, State{version, ahmVersion}, [&] {
            return znsaverecwithahm(fh_, rec, ahm.data(), static_cast<zn_long>(ahm.size()));
        });
        znreleaserec(rec);
    }

    void removeAttachment(const std::string& key) {
        void* rec = zncreaterec(fh_, kClass, key.c_str());
        if (!rec) return check("building a record", -2);
        change("delete attachment", key, State{stateOf(key).first, 0}, [&] { return zndeleteahm(fh_, rec); });
        znreleaserec(rec);
    }

    void remove(const std::string& key) {
        change("delete", key, State{0, 0}, [&] { return zndeleterec(fh_, kClass, key.c_str()); });
    }

    void step() {
        int around = static_cast<int>(rng_() % kKeys);
        unsigned dice = rng_() % 100;
        if (runLeft_ > 0) {
            // A run of deletes of neighbouring keys empties pages.
            --runLeft_;
            // runAt_ moves by one while the search skips gaps: with 10, 14 and 15 stored and a run
            // starting at 10, the deletes hit 10, 14, 15. An empty key means nothing is stored,
            // and the step falls through to a save.
            std::string k = storedKeyNear(runAt_++);
            if (!k.empty()) return remove(k);
        }
        // Saves outweigh deletes: a long run settles at some 50 to 75
        // records on about ten data pages and twenty overflow pages.
        if (dice < 52 || model_.empty()) return save(keyName(around));
        if (dice < 68) return saveWithAttachment(keyName(around));
        if (dice < 78) {
            // Looks upward only, without wrapping; if no record from there on has an attachment,
            // the step becomes a save.
            for (auto it = model_.lower_bound(keyName(around)); it != model_.end(); ++it)
                if (it->second.second != 0) return removeAttachment(it->first);
            return save(keyName(around));
        }
        if (dice < 80) {
            // This step already deletes one record below, so a run makes 4 to 9 deletes in all,
            // unless the records run out.
            runLeft_ = 3 + static_cast<int>(rng_() % 6);
            runAt_ = around;
        }
        remove(storedKeyNear(around));
    }

    std::int16_t fh_;
    // Held by reference: the plan must outlive the runner.
    const CrashPlan& plan_;
    // Includes changes of the current batch that are not committed yet.
    Records model_;
    CrashReporter& reporter_;
    std::mt19937 rng_;
    int version_;
    int batches_ = 0;
    int runLeft_ = 0;
    int runAt_ = 0;
    std::string failed_;
};

}  // namespace

long countFromEnv(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    if (std::strcmp(v, "all") == 0) return 0;
    // Zero, negative or non-numeric text gives 1, so that 0 can only mean "all".
    return std::max(1L, std::strtol(v, nullptr, 10));
}

std::int16_t createCrashFile(const std::wstring& path) {
    std::int16_t dict = ddz_createdatabase("CRASHES", 1024, 10, ZN_KEYORDER_CLASS_OBJ, 4, 6, 0);
    if (dict < 0) return dict;
    // The file owns no dictionary: reopen it by its header alone.
    std::int16_t fh = ddz_initfilew(dict, path.c_str(), 2);
    // Keeps the first error so that both handles are released before it is returned.
    std::int16_t rc = fh < 0 ? fh : zncreatefile(fh);
    if (fh >= 0) znreleasefile(fh);
    ddz_releasedatabase(dict);
    if (rc != 0) return rc;
    return znopendatabasew(nullptr, path.c_str(), 0);
}

std::string fillCrashFile(const std::wstring& path, int ops, Records* holds) {
    std::int16_t fh = createCrashFile(path);
    if (fh < 0) return "creating the file gives " + std::to_string(fh);
    CrashJudge judge;
    // The judge serves as reporter here; each call is its own commit, so its last state is what
    // the engine acknowledged, even if the workload stopped early.
    std::string why = runCrashWorkload(fh, CrashPlan{false, 1, 4242, ops, 1}, {}, judge);
    znreleasefile(fh);
    *holds = judge.last();
    return why;
}

std::string runCrashWorkload(std::int16_t fh, const CrashPlan& plan, Records start, CrashReporter& reporter) {
    return CrashRunner(fh, plan, std::move(start), reporter).run();
}

void CrashJudge::committed() {
    // Applied in report order, so the last intent for a key wins: a save followed by a delete in
    // one batch leaves no record.
    for (const auto& [key, s] : pending_) {
        if (s.first == 0) committed_.erase(key);
        else committed_[key] = s;
    }
    pending_.clear();
    inCommit_ = false;
    ++commits_;
}

std::string CrashJudge::judge(const Records& found) const {
    std::string d = difference(found, committed_);
    if (d.empty() || !inCommit_) return d;
    // Works on a copy, so judging does not acknowledge the pending batch. Outside a commit,
    // pending changes found in the file count as a difference.
    CrashJudge next(*this);
    next.committed();
    if (difference(found, next.committed_).empty()) return "";
    return d + " (nor is it the state of the commit under way: " + difference(found, next.committed_) + ")";
}

std::string difference(const Records& found, const Records& expected) {
    auto show = [](const Records& r, const std::string& key) {
        auto it = r.find(key);
        if (it == r.end()) return std::string("none");
        return "(" + std::to_string(it->second.first) + "," + std::to_string(it->second.second) + ")";
    };
    std::string d;
    int shown = 0;
    auto note = [&](const std::string& key) {
        // Counts every difference but describes four; six end with "and 2 more".
        if (shown++ < 4) d += (d.empty() ? "" : ", ") + key + " holds " + show(found, key) + " for " + show(expected, key);
    };
    for (const auto& [key, s] : expected)
        if (!found.count(key) || found.at(key) != s) note(key);
    // Only keys absent from the expected records, as the first loop has covered the shared ones.
    for (const auto& [key, s] : found)
        if (!expected.count(key)) note(key);
    if (shown > 4) d += " and " + std::to_string(shown - 4) + " more";
    return d;
}

std::string openCheckAndRead(const std::wstring& path, Records* out) {
    out->clear();
    std::int16_t fh = znopendatabasew(nullptr, path.c_str(), 0);
    if (fh < 0) return "opening gives " + std::to_string(fh);
    std::string why = vv::checkDataFile(vv::lookupFile(fh));
    // Records are read only from a file that passed the check; the handle is released either way,
    // so the file can be opened again.
    if (why.empty()) why = readRecords(fh, out);
    znreleasefile(fh);
    return why;
}

}  // namespace vvrel
