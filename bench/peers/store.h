// One key-value engine as the peer benchmark drives it: 16-byte keys,
// 100-byte values, each phase between begin() and commit().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace peers {

inline constexpr int kKeyBytes = 16;
inline constexpr int kValueBytes = 100;

// How a run syncs: peers without sync are set against the engine at
// Sync=Off, peers at their durable settings against Sync=Full.
enum class Sync { Off, Normal, Full };

struct RunOptions {
    std::string engine;   // vadevudez, sqlite, lmdb, bdb, kyoto, floor
    std::string mode;     // engine only: percall, quick, memory
    std::string library;  // engine only: the library to load
    std::string dir;      // scratch directory of this run
    Sync sync = Sync::Off;
    int pageSize = 4096;
    int count = 200000;
    int budgetMB = 0;     // engine only: PageBudgetMB of its VEDAZ.INI (0: the default)
};

class Store {
public:
    virtual ~Store() = default;
    // Opens a new, empty database (replacing any at the name).  False when
    // it cannot.
    virtual bool open(const std::string& name) = 0;
    virtual void close() = 0;
    // The bounds of one phase: a transaction, a quick-mode burst, nothing.
    virtual void begin(bool /*writing*/) {}
    virtual void commit() {}
    // 0, or the engine's error code (the phase stops there).
    virtual int put(const std::uint8_t* key, const std::uint8_t* value) = 0;
    // Copies the value into `out`; false when the key is missing.
    virtual bool get(const std::uint8_t* key, std::uint8_t* out) = 0;
    virtual bool remove(const std::uint8_t* key) = 0;
    // Walks every entry in key order, copying each value; the number seen.
    virtual long scan(std::uint8_t* out) = 0;
};

// The stores compiled in; null for an engine that is not.
std::unique_ptr<Store> makeVadeVudez(const RunOptions& o, std::string* why);
std::unique_ptr<Store> makeSqlite(const RunOptions& o);
std::unique_ptr<Store> makeLmdb(const RunOptions& o);
std::unique_ptr<Store> makeBerkeley(const RunOptions& o);
std::unique_ptr<Store> makeKyoto(const RunOptions& o);

// The per-call floor: opens, locks, reads the pages a lookup (or a save)
// needs and closes, on a file the engine filled.  Prints its own lines.
int runFloor(const RunOptions& o);

}  // namespace peers
