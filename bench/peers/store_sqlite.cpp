// SQLite: one table keyed by a blob, WAL; each phase is one transaction.
// Without sync synchronous=OFF, durable synchronous=FULL.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>

#include "store.h"

namespace peers {
namespace {

// The four statements are prepared once in open() and reused by each call, so the phases time
// binding and stepping without parsing SQL.
class SqliteStore : public Store {
public:
    explicit SqliteStore(const RunOptions& o) : o_(o) {}
    ~SqliteStore() override { close(); }

    bool open(const std::string& name) override {
        close();
        path_ = (std::filesystem::path(o_.dir) / (name + ".sqlite")).string();
        std::filesystem::remove(path_);
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) return false;
        // The page size has to come before the switch to WAL, after which it can no longer change.
        std::string setup = "PRAGMA page_size=" + std::to_string(o_.pageSize) +
                            "; PRAGMA journal_mode=WAL; PRAGMA synchronous=" +
                            (o_.sync == Sync::Full ? "FULL" : o_.sync == Sync::Normal ? "NORMAL" : "OFF") +
                            "; CREATE TABLE kv (k BLOB PRIMARY KEY, v BLOB);";
        // The table must exist before statements naming it can be prepared. The chain stops at the
        // first failure and leaves the later pointers null, which close() accepts.
        return exec(setup.c_str()) && prepare("INSERT OR REPLACE INTO kv VALUES (?, ?)", &put_) &&
               prepare("SELECT v FROM kv WHERE k = ?", &get_) && prepare("DELETE FROM kv WHERE k = ?", &del_) &&
               prepare("SELECT v FROM kv ORDER BY k", &scan_);
    }
    void close() override {
        // Statements go first, because sqlite3_close refuses to close a connection that still has
        // some. Finalizing a null one does nothing.
        for (sqlite3_stmt** s : {&put_, &get_, &del_, &scan_}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db_) {
            sqlite3_close(db_);
            db_ = nullptr;
            std::error_code ec;
            // WAL mode can leave two side files next to the database, removed along with it.
            for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix, ec);
        }
    }
    // A plain BEGIN takes no lock until the first statement needs one, so reading and writing
    // phases can share it.
    void begin(bool) override { exec("BEGIN"); }
    void commit() override { exec("COMMIT"); }
    int put(const std::uint8_t* key, const std::uint8_t* value) override {
        // SQLITE_STATIC makes SQLite use the caller's bytes without a copy; they need to last only
        // until the step below.
        sqlite3_bind_blob(put_, 1, key, kKeyBytes, SQLITE_STATIC);
        sqlite3_bind_blob(put_, 2, value, kValueBytes, SQLITE_STATIC);
        int rc = sqlite3_step(put_);
        // A stepped statement must be reset before it can be bound again for the next call.
        sqlite3_reset(put_);
        return rc == SQLITE_DONE ? 0 : rc;
    }
    bool get(const std::uint8_t* key, std::uint8_t* out) override {
        sqlite3_bind_blob(get_, 1, key, kKeyBytes, SQLITE_STATIC);
        bool found = sqlite3_step(get_) == SQLITE_ROW;
        // The column pointer dies with the reset, so the copy comes first.
        if (found) std::memcpy(out, sqlite3_column_blob(get_, 0), kValueBytes);
        sqlite3_reset(get_);
        return found;
    }
    bool remove(const std::uint8_t* key) override {
        sqlite3_bind_blob(del_, 1, key, kKeyBytes, SQLITE_STATIC);
        // Deleting a missing key also ends in SQLITE_DONE; the change count of 1 is what shows
        // that a row was there.
        bool done = sqlite3_step(del_) == SQLITE_DONE && sqlite3_changes(db_) == 1;
        sqlite3_reset(del_);
        return done;
    }
    long scan(std::uint8_t* out) override {
        long seen = 0;
        while (sqlite3_step(scan_) == SQLITE_ROW) {
            std::memcpy(out, sqlite3_column_blob(scan_, 0), kValueBytes);
            ++seen;
        }
        // The reset rewinds the query for the next scan and ends its read before the phase
        // commits.
        sqlite3_reset(scan_);
        return seen;
    }

private:
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool prepare(const char* sql, sqlite3_stmt** s) { return sqlite3_prepare_v2(db_, sql, -1, s, nullptr) == SQLITE_OK; }

    RunOptions o_;
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt *put_ = nullptr, *get_ = nullptr, *del_ = nullptr, *scan_ = nullptr;
};

}  // namespace

std::unique_ptr<Store> makeSqlite(const RunOptions& o) { return std::make_unique<SqliteStore>(o); }

}  // namespace peers
