// LMDB: one environment file; each phase is one transaction.  Without sync
// MDB_NOSYNC, durable the default (sync at each commit).
#include <lmdb.h>

#include <cstring>
#include <filesystem>

#include "store.h"

namespace peers {
namespace {

// txn_ is the one transaction that put(), get(), remove() and scan() work in, so each of them must
// run between begin() and commit().
class LmdbStore : public Store {
public:
    explicit LmdbStore(const RunOptions& o) : o_(o) {}
    ~LmdbStore() override { close(); }

    bool open(const std::string& name) override {
        close();
        path_ = (std::filesystem::path(o_.dir) / (name + ".lmdb")).string();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        // With MDB_NOSUBDIR the path is the data file itself and LMDB keeps its lock file beside
        // it under "-lock".
        std::filesystem::remove(path_ + "-lock", ec);
        if (mdb_env_create(&env_) != 0) return false;
        // Room for a million entries several times over.
        mdb_env_set_mapsize(env_, std::size_t(4) << 30);
        // NORMAL maps to MDB_NOMETASYNC, which flushes the data but not the meta page at commit: a
        // crash may undo the last transaction yet leaves the file consistent.
        unsigned flags = MDB_NOSUBDIR | (o_.sync == Sync::Off ? MDB_NOSYNC : o_.sync == Sync::Normal ? MDB_NOMETASYNC : 0);
        if (mdb_env_open(env_, path_.c_str(), flags, 0644) != 0) return false;
        // A database handle opened inside a transaction stays valid for later ones only if that
        // transaction commits, hence this short one before the first phase.
        MDB_txn* t = nullptr;
        if (mdb_txn_begin(env_, nullptr, 0, &t) != 0 || mdb_dbi_open(t, nullptr, 0, &dbi_) != 0) return false;
        return mdb_txn_commit(t) == 0;
    }
    void close() override {
        if (!env_) return;
        // A phase left open must be aborted before the environment it belongs to is closed.
        if (txn_) mdb_txn_abort(txn_);
        txn_ = nullptr;
        mdb_env_close(env_);
        env_ = nullptr;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        std::filesystem::remove(path_ + "-lock", ec);
    }
    void begin(bool writing) override { mdb_txn_begin(env_, nullptr, writing ? 0 : MDB_RDONLY, &txn_); }
    void commit() override {
        mdb_txn_commit(txn_);
        // The commit frees the handle even when it fails, so it is cleared to keep close() from
        // aborting it again.
        txn_ = nullptr;
    }
    int put(const std::uint8_t* key, const std::uint8_t* value) override {
        // MDB_val holds the size first, then the pointer. Flags of 0 let a put overwrite an
        // existing key.
        MDB_val k{kKeyBytes, const_cast<std::uint8_t*>(key)}, v{kValueBytes, const_cast<std::uint8_t*>(value)};
        return mdb_put(txn_, dbi_, &k, &v, 0);
    }
    bool get(const std::uint8_t* key, std::uint8_t* out) override {
        MDB_val k{kKeyBytes, const_cast<std::uint8_t*>(key)}, v{};
        if (mdb_get(txn_, dbi_, &k, &v) != 0) return false;
        // LMDB returns a pointer into its memory map, good only within the transaction, so the
        // bytes are copied out at once.
        std::memcpy(out, v.mv_data, kValueBytes);
        return true;
    }
    bool remove(const std::uint8_t* key) override {
        MDB_val k{kKeyBytes, const_cast<std::uint8_t*>(key)};
        return mdb_del(txn_, dbi_, &k, nullptr) == 0;
    }
    long scan(std::uint8_t* out) override {
        MDB_cursor* c = nullptr;
        if (mdb_cursor_open(txn_, dbi_, &c) != 0) return 0;
        long seen = 0;
        MDB_val k{}, v{};
        // The loop ends at the first nonzero code; an empty database gives one on MDB_FIRST and
        // the count is 0.
        for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
            std::memcpy(out, v.mv_data, kValueBytes);
            ++seen;
        }
        // A cursor in a read-only transaction is not freed by the commit and has to be closed
        // here.
        mdb_cursor_close(c);
        return seen;
    }

private:
    RunOptions o_;
    std::string path_;
    MDB_env* env_ = nullptr;
    MDB_txn* txn_ = nullptr;
    MDB_dbi dbi_ = 0;
};

}  // namespace

std::unique_ptr<Store> makeLmdb(const RunOptions& o) { return std::make_unique<LmdbStore>(o); }

}  // namespace peers
