// A small fixture for the record tests: a data file on a key layout, in one
// of the three ways a file is used (opened per call, held open for update,
// in memory), and records built byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/state.h"
#include "platform/platform.h"
#include "storage/check.h"
#include "storage/file_control.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace vvtest {

using Bytes = std::vector<std::uint8_t>;

enum class Access { PerCall, QuickUpdate, InMemory };

inline const char* accessName(Access a) {
    switch (a) {
        case Access::PerCall: return "PerCall";
        case Access::QuickUpdate: return "QuickUpdate";
        default: return "InMemory";
    }
}

struct KeyLayout {
    std::int16_t keyType = 0;   // ZN_KEYTYPE_NUMERIC for numbers
    std::int16_t keyOrder = 1;
    std::int16_t classIdLength = 4;
    std::int16_t objIdLength = 10;
};

// One data file with its own dictionary, released at the end.
class TestDb {
public:
    TestDb() = default;
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;
    ~TestDb() { close(); }

    // Creates the file; an empty path gives an in-memory file.  `cache` is
    // the cache setting of ddz_initfile (0: the smallest data group).
    void create(const KeyLayout& k, std::int16_t pageSize, Access access, const std::string& path,
                zn_long userVersion = 0, std::int16_t cache = 2) {
        access_ = access;
        layout_ = k;
        dict_ = ddz_createdatabase("TEST", pageSize, k.keyType, k.keyOrder, k.classIdLength, k.objIdLength,
                                   userVersion);
        ASSERT_GE(dict_, 0);
        handle_ = ddz_initfile(dict_, access == Access::InMemory ? nullptr : path.c_str(), cache);
        ASSERT_GE(handle_, 0);
        ASSERT_EQ(zncreatefile(handle_), 0);
        if (access == Access::QuickUpdate) {
            ASSERT_EQ(znbeginquickupdate(handle_), 0);
        }
    }

    // A handle on an existing file, used per call.
    void attach(const KeyLayout& k, std::int16_t pageSize, const std::string& path) {
        access_ = Access::PerCall;
        layout_ = k;
        dict_ = ddz_createdatabase("TEST", pageSize, k.keyType, k.keyOrder, k.classIdLength, k.objIdLength, 0);
        ASSERT_GE(dict_, 0);
        handle_ = ddz_initfile(dict_, path.c_str(), 2);
        ASSERT_GE(handle_, 0);
    }

    void close() {
        if (handle_ >= 0) {
            if (access_ == Access::QuickUpdate) znendquick(handle_);
            znreleasefile(handle_);
            handle_ = -1;
        }
        if (dict_ >= 0) {
            ddz_releasedatabase(dict_);
            dict_ = -1;
        }
    }

    std::int16_t handle() const { return handle_; }
    Access access() const { return access_; }
    vv::FileControl* fc() const { return vv::lookupFile(handle_); }
    int head() const { return fc()->keyOffset + fc()->keyLength; }
    int dataArea() const { return fc()->dataAreaSize; }
    bool numeric() const { return layout_.keyType == ZN_KEYTYPE_NUMERIC; }
    const KeyLayout& layout() const { return layout_; }

    // The structural check; "" when sound.
    std::string check() const { return vv::checkDataFile(fc()); }

    // A record: the identifiers blank-padded (numeric: the 4-byte number),
    // then `body` as it is.
    Bytes record(const std::string& cls, const std::string& obj, const Bytes& body = {}) const {
        const vv::FileControl* f = fc();
        Bytes r(static_cast<std::size_t>(f->keyOffset + f->keyLength), ' ');
        std::memcpy(r.data() + 2, cls.data(), std::min<std::size_t>(cls.size(), static_cast<std::size_t>(f->classIdLength)));
        std::memcpy(r.data() + f->objIdOffset, obj.data(), std::min<std::size_t>(obj.size(), static_cast<std::size_t>(f->objIdLength)));
        r.insert(r.end(), body.begin(), body.end());
        setLength(r);
        return r;
    }
    Bytes record(std::uint32_t number, const Bytes& body = {}) const {
        const vv::FileControl* f = fc();
        Bytes r(static_cast<std::size_t>(f->keyOffset + f->keyLength), ' ');
        for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(f->objIdOffset + i)] = static_cast<std::uint8_t>(number >> (8 * i));
        r.insert(r.end(), body.begin(), body.end());
        setLength(r);
        return r;
    }
    static void setLength(Bytes& r) {
        r[0] = static_cast<std::uint8_t>(r.size() & 0xFF);
        r[1] = static_cast<std::uint8_t>((r.size() >> 8) & 0xFF);
    }

    std::int16_t save(const Bytes& r) { return znsaverec(handle_, const_cast<std::uint8_t*>(r.data())); }
    std::int16_t saveWith(const Bytes& r, const Bytes& att) {
        return znsaverecwithahm(handle_, const_cast<std::uint8_t*>(r.data()), att.data(),
                                static_cast<zn_long>(att.size()));
    }

    // The class and object identifier arguments of the find functions for
    // a record.
    std::string classOf(const Bytes& r) const {
        return std::string(r.begin() + 2, r.begin() + 2 + fc()->classIdLength);
    }
    std::string objOf(const Bytes& r) const {
        return std::string(r.begin() + fc()->objIdOffset, r.begin() + fc()->objIdOffset + fc()->objIdLength);
    }
    // znfindrec etc. on a record's identifiers.
    void* find(const Bytes& r, std::int16_t mode = 0) const {
        std::string c = classOf(r), o = objOf(r);
        return znfindrec(handle_, c.c_str(), o.data(), mode);
    }
    std::int16_t remove(const Bytes& r) const {
        std::string c = classOf(r), o = objOf(r);
        return zndeleterec(handle_, c.c_str(), o.data());
    }
    std::int16_t exists(const Bytes& r) const {
        std::string c = classOf(r), o = objOf(r);
        return znexistrec(handle_, c.c_str(), o.data());
    }

    // A record block handed out by the engine, as bytes; releases it.
    static Bytes take(void* rec) {
        if (!rec) return {};
        auto* p = static_cast<std::uint8_t*>(rec);
        Bytes b(p, p + static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        znreleaserec(rec);
        return b;
    }
    Bytes attachment(const Bytes& r) const {
        zn_long n = -99;
        void* a = zngetahm(handle_, const_cast<std::uint8_t*>(r.data()), &n);
        Bytes b;
        if (a) b.assign(static_cast<std::uint8_t*>(a), static_cast<std::uint8_t*>(a) + n);
        znreleaseahm(a);
        return b;
    }

    // The file's pages as the engine stands: written out first when the
    // file is held open or in memory.
    Bytes pageBytes(int page) const {
        vv::FileControl* f = fc();
        Bytes p(static_cast<std::size_t>(f->pageSize));
        if (f->memory.active) {
            vv::CacheSlot* slots = vv::slotsOf(f);
            for (int i = 0; i < f->slotCount; ++i)
                if (slots[i].pageNo == page) return Bytes(slots[i].buffer, slots[i].buffer + f->pageSize);
            std::memcpy(p.data(), f->memory.pages[page], p.size());
            return p;
        }
        if (f->diskFileOpen) {
            // Held open (for update, on Windows nothing else may open it):
            // the file itself through the engine's own handle.
            znflush(handle_);
            std::int64_t at = static_cast<std::int64_t>(page) * f->pageSize;
            if (vv::plat::readAt(f->osHandle, at, p.data(), f->pageSize) != f->pageSize) p.clear();
            return p;
        }
        std::wstring w(f->fileName);
        std::string path(w.begin(), w.end());
        Bytes file = readFile(path);
        std::copy(file.begin() + static_cast<std::ptrdiff_t>(page) * f->pageSize,
                  file.begin() + static_cast<std::ptrdiff_t>(page + 1) * f->pageSize, p.begin());
        return p;
    }

private:
    std::int16_t dict_ = -1;
    std::int16_t handle_ = -1;
    Access access_ = Access::InMemory;
    KeyLayout layout_;
};

// Base of the record tests: notices captured, short retry delays.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { vv::plat::setRetryDelayMs(5); }
    void TearDown() override { vv::plat::setRetryDelayMs(500); }

    // A file of the layout in the given access mode.
    void open(TestDb& db, const KeyLayout& k, std::int16_t pageSize, Access access,
              const std::string& name = "data.vdz") {
        db.create(k, pageSize, access, dir.file(name));
    }

    NoticeCapture notices;
    TempDir dir;
};

inline std::string accessParamName(const ::testing::TestParamInfo<Access>& p) { return accessName(p.param); }

inline Bytes filled(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// The file is sound and holds the records of `model` (a map in key order
// of whatever the key is taken as), each found by its key, and no other.
template <class Model>
void expectRecordsOf(TestDb& t, const Model& model) {
    ASSERT_EQ(t.check(), "");
    ASSERT_EQ(zngetnrecs(t.handle()), static_cast<zn_long>(model.size()));
    auto it = model.begin();
    for (void* r = znfirstrec(t.handle()); r; r = znnextrec(t.handle(), nullptr), ++it) {
        ASSERT_NE(it, model.end());
        ASSERT_EQ(TestDb::take(r), it->second);
    }
    ASSERT_EQ(it, model.end());
    for (const auto& entry : model) ASSERT_EQ(TestDb::take(t.find(entry.second)), entry.second);
}

// Both files have the same pages, byte for byte.
inline void expectSamePages(const TestDb& a, const TestDb& b) {
    const int pages = a.fc()->pageCount;
    ASSERT_EQ(b.fc()->pageCount, pages);
    for (int p = 1; p < pages; ++p) ASSERT_EQ(a.pageBytes(p), b.pageBytes(p)) << "page " << p;
}

}  // namespace vvtest
