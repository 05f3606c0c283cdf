// Kyoto Cabinet: a TreeDB file at its default tuning.  Durable runs sync
// the file (hard) at the end of each writing phase.
#include <kclangc.h>

#include <cstring>
#include <filesystem>

#include "store.h"

namespace peers {
namespace {

class KyotoStore : public Store {
public:
    explicit KyotoStore(const RunOptions& o) : o_(o) {}
    ~KyotoStore() override { close(); }

    bool open(const std::string& name) override {
        close();
        path_ = (std::filesystem::path(o_.dir) / (name + ".kct")).string();
        db_ = kcdbnew();
        // Tuning parameters travel in the name after a '#', as in "seq.kct#psiz=4096", and the
        // .kct suffix selects the TreeDB. path_ stays without them so that close() can delete the
        // file.
        std::string options = path_ + "#psiz=" + std::to_string(o_.pageSize);
        return kcdbopen(db_, options.c_str(), KCOWRITER | KCOCREATE | KCOTRUNCATE) != 0;
    }
    void close() override {
        // A null db_ means closed, so open() and the destructor can call this freely. After a
        // failed open the object still exists and is freed here.
        if (!db_) return;
        kcdbclose(db_);
        kcdbdel(db_);
        db_ = nullptr;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    void begin(bool writing) override { writing_ = writing; }
    void commit() override {
        if (writing_ && o_.sync == Sync::Full) kcdbsync(db_, 1, nullptr, nullptr);
    }
    int put(const std::uint8_t* key, const std::uint8_t* value) override {
        // kcdbset returns nonzero on success, the reverse of put(), so the error code is fetched
        // only on failure.
        return kcdbset(db_, chars(key), kKeyBytes, chars(value), kValueBytes) ? 0 : static_cast<int>(kcdbecode(db_));
    }
    bool get(const std::uint8_t* key, std::uint8_t* out) override {
        // The call returns the value's size, or -1 for a missing key, so a value of another length
        // also counts as not found.
        return kcdbgetbuf(db_, chars(key), kKeyBytes, reinterpret_cast<char*>(out), kValueBytes) == kValueBytes;
    }
    bool remove(const std::uint8_t* key) override { return kcdbremove(db_, chars(key), kKeyBytes) != 0; }
    long scan(std::uint8_t* out) override {
        KCCUR* c = kcdbcursor(db_);
        long seen = 0;
        // The jump puts the cursor on the first record; in an empty database the first kccurget
        // then returns null and the count is 0.
        kccurjump(c);
        for (;;) {
            size_t ks = 0, vs = 0;
            const char* v = nullptr;
            // The last argument moves the cursor on after the read. Key and value share one
            // allocation, so `v` must be copied before `k` is freed.
            char* k = kccurget(c, &ks, &v, &vs, 1);
            if (!k) break;
            std::memcpy(out, v, vs < kValueBytes ? vs : kValueBytes);
            kcfree(k);
            ++seen;
        }
        kccurdel(c);
        return seen;
    }

private:
    static const char* chars(const std::uint8_t* p) { return reinterpret_cast<const char*>(p); }

    RunOptions o_;
    std::string path_;
    KCDB* db_ = nullptr;
    bool writing_ = false;
};

}  // namespace

std::unique_ptr<Store> makeKyoto(const RunOptions& o) { return std::make_unique<KyotoStore>(o); }

}  // namespace peers
