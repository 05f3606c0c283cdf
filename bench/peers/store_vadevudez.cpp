// The engine in one of its three ways of use: opened for each call, held
// open by quick update for each phase, or in memory.
#include <cstring>
#include <filesystem>

#include "engine_api.h"

namespace peers {
namespace {

class VadeVudezStore : public Store {
public:
    // Any mode other than "quick" or "memory" leaves both flags false, which is the way of use
    // that opens for each call.
    VadeVudezStore(const RunOptions& o, const EngineApi& api)
        : api_(api), quick_(o.mode == "quick"), memory_(o.mode == "memory"), pageSize_(o.pageSize), dir_(o.dir) {
        api_.setWarningMode(ZN_WARNINGS_OFF);
    }
    ~VadeVudezStore() override { close(); }

    bool open(const std::string& name) override {
        close();
        path_ = (std::filesystem::path(dir_) / (name + ".vdz")).string();
        // The page size is narrowed to 16 signed bits, so it has to stay at or below 32767; 4096
        // fits.
        dict_ = api_.createDatabase("BENCH", static_cast<int16_t>(pageSize_), 0, ZN_KEYORDER_CLASS_OBJ, kClassBytes,
                                    kObjBytes, 0);
        if (dict_ < 0) return false;
        // In memory mode a null path is passed in place of a file name, and close() then has
        // nothing to delete.
        file_ = api_.initFile(dict_, memory_ ? nullptr : path_.c_str(), 2);
        return file_ >= 0 && api_.createFile(file_) == 0;
    }
    void close() override {
        // The file is released before the database it was made from. Both identifiers start at -1
        // and return to it, so a second close() does nothing.
        if (file_ >= 0) api_.releaseFile(file_);
        if (dict_ >= 0) api_.releaseDatabase(dict_);
        if (file_ >= 0 && !memory_) std::filesystem::remove(path_);
        file_ = dict_ = -1;
    }
    void begin(bool) override {
        // Outside quick mode a phase has no bounds, and each call is left to open and close for
        // itself.
        if (quick_) api_.beginQuickUpdate(file_);
    }
    void commit() override {
        if (quick_) api_.endQuick(file_);
    }
    int put(const std::uint8_t* key, const std::uint8_t* value) override {
        // A record starts with its length, low byte first, then the key at offset 2 and the value
        // at offset 2 + 16 = 18. get() and scan() rely on the same offsets.
        record_[0] = kRecordBytes & 0xFF;
        record_[1] = kRecordBytes >> 8;
        std::memcpy(record_ + 2, key, kKeyBytes);
        std::memcpy(record_ + 2 + kKeyBytes, value, kValueBytes);
        int rc = api_.saveRec(file_, record_);
        return rc;
    }
    // The identifiers are read no further than their lengths, so the key's
    // bytes serve as class and object texts without a terminator.
    bool get(const std::uint8_t* key, std::uint8_t* out) override {
        // The first kClassBytes of the key are the class and the rest the object, the split that
        // put() gets by copying the key whole.
        auto* r = static_cast<std::uint8_t*>(
            api_.findRec(file_, reinterpret_cast<const char*>(key), key + kClassBytes, ZN_FIND_EXACT));
        if (!r) return false;
        std::memcpy(out, r + 2 + kKeyBytes, kValueBytes);
        // The record is handed back to the engine after the copy, since `r` is not used beyond it.
        api_.releaseRec(r);
        return true;
    }
    bool remove(const std::uint8_t* key) override {
        return api_.deleteRec(file_, reinterpret_cast<const char*>(key), key + kClassBytes) == 0;
    }
    long scan(std::uint8_t* out) override {
        long seen = 0;
        for (void* r = api_.firstRec(file_); r; r = api_.nextRec(file_, nullptr)) {
            std::memcpy(out, static_cast<std::uint8_t*>(r) + 2 + kKeyBytes, kValueBytes);
            api_.releaseRec(r);
            ++seen;
        }
        return seen;
    }

private:
    // Held by value because makeVadeVudez passes a local that is gone once it returns.
    EngineApi api_;
    bool quick_, memory_;
    int pageSize_;
    std::string dir_, path_;
    int16_t dict_ = -1, file_ = -1;
    std::uint8_t record_[kRecordBytes];
};

}  // namespace

std::unique_ptr<Store> makeVadeVudez(const RunOptions& o, std::string* why) {
    EngineApi api{};
    // The load must succeed before the store is built, as its constructor already calls through
    // the table. On failure the caller gets null, and `why` has been passed on for the reason.
    if (!loadEngine(o, &api, why)) return nullptr;
    return std::make_unique<VadeVudezStore>(o, api);
}

}  // namespace peers
