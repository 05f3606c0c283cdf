// Berkeley DB: a btree file with a 4 MB cache, no environment.  Durable
// runs sync the file at the end of each writing phase.
#include <db.h>

#include <cstring>
#include <filesystem>

#include "store.h"

namespace peers {
namespace {

// Each call passes a null transaction, so a put or delete stands alone and begin() merely notes
// whether commit() has writes to sync.
class BerkeleyStore : public Store {
public:
    explicit BerkeleyStore(const RunOptions& o) : o_(o) {}
    ~BerkeleyStore() override { close(); }

    bool open(const std::string& name) override {
        close();
        path_ = (std::filesystem::path(o_.dir) / (name + ".bdb")).string();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        if (db_create(&db_, nullptr, 0) != 0) return false;
        // The cache is 0 GB plus 4 << 20 = 4,194,304 bytes, in one region. Both settings must come
        // before the open, which fixes them.
        db_->set_cachesize(db_, 0, 4 << 20, 1);
        db_->set_pagesize(db_, static_cast<u_int32_t>(o_.pageSize));
        // A failed open leaves db_ set, so the next close() or the destructor still frees the
        // handle.
        return db_->open(db_, nullptr, path_.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644) == 0;
    }
    void close() override {
        if (!db_) return;
        // DB_NOSYNC discards cached pages unwritten, which loses nothing because the file is
        // deleted just below.
        db_->close(db_, o_.sync == Sync::Full ? 0 : DB_NOSYNC);
        db_ = nullptr;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    void begin(bool writing) override { writing_ = writing; }
    void commit() override {
        if (writing_ && o_.sync == Sync::Full) db_->sync(db_, 0);
    }
    int put(const std::uint8_t* key, const std::uint8_t* value) override {
        DBT k = dbt(key, kKeyBytes), v = dbt(value, kValueBytes);
        return db_->put(db_, nullptr, &k, &v, 0);
    }
    bool get(const std::uint8_t* key, std::uint8_t* out) override {
        // A value longer than the buffer makes the call fail, so get() returns false instead of
        // overrunning `out`.
        DBT k = dbt(key, kKeyBytes), v = into(out);
        return db_->get(db_, nullptr, &k, &v, 0) == 0;
    }
    bool remove(const std::uint8_t* key) override {
        DBT k = dbt(key, kKeyBytes);
        return db_->del(db_, nullptr, &k, 0) == 0;
    }
    long scan(std::uint8_t* out) override {
        DBC* c = nullptr;
        if (db_->cursor(db_, nullptr, &c, 0) != 0) return 0;
        std::uint8_t keyOut[kKeyBytes];
        // A fresh cursor starts at the first entry on DB_NEXT. A nonzero code ends the walk,
        // whether it means the end of the data or an error.
        DBT k = into(keyOut, kKeyBytes), v = into(out);
        long seen = 0;
        while (c->get(c, &k, &v, DB_NEXT) == 0) ++seen;
        c->close(c);
        return seen;
    }

private:
    static DBT dbt(const std::uint8_t* p, int n) {
        DBT d;
        // The library requires unused DBT fields to be zero.
        std::memset(&d, 0, sizeof d);
        d.data = const_cast<std::uint8_t*>(p);
        d.size = static_cast<u_int32_t>(n);
        return d;
    }
    // Values are copied into the caller's buffer.
    static DBT into(std::uint8_t* p, int n = kValueBytes) {
        // The size starts at 0 because the library fills it in; ulen carries the buffer's
        // capacity.
        DBT d = dbt(p, 0);
        d.ulen = static_cast<u_int32_t>(n);
        d.flags = DB_DBT_USERMEM;
        return d;
    }

    RunOptions o_;
    std::string path_;
    DB* db_ = nullptr;
    bool writing_ = false;
};

}  // namespace

std::unique_ptr<Store> makeBerkeley(const RunOptions& o) { return std::make_unique<BerkeleyStore>(o); }

}  // namespace peers
