// Tables of the entries of data pages: a page searched again without a
// change is searched through its table.  Between two rounds of searches the
// file is changed in every way there is; after it, every search must end
// where a walk of the page from its start ends (written out here, apart
// from the engine's), the file must hold what a model holds, and its pages
// must be byte for byte those of a twin file whose tables are dropped
// before every call.
#include <algorithm>
#include <functional>
#include <map>

#include "platform/fault.h"
#include "query/db_fixture.h"
#include "storage/access.h"
#include "storage/entry_table.h"
#include "storage/page.h"
#include "storage/pager.h"
#include "storage/record_entry.h"
#include "storage/tree.h"

namespace vvtest {
namespace {

constexpr std::int16_t kPage = 512;

// Keys of 14 bytes, the last of them told apart behind eight alike: numeric
// keys; and keys of 40 bytes whose first differing bytes lie far inside.
const KeyLayout kShort{0, 1, 4, 10};
const KeyLayout kNumeric{ZN_KEYTYPE_NUMERIC, 2, 4, 4};
const KeyLayout kLong{0, 1, 4, 36};

struct Param {
    Access access;
    KeyLayout layout;
    const char* name;
};

// The object identifier of record n: runs of four records share their
// first 22 bytes, so that their key words can be alike.
std::string objOf(const KeyLayout& k, int n) {
    char b[64];
    if (k.objIdLength > 20)
        std::snprintf(b, sizeof b, "%010d------------%014d", n / 4, n);
    else
        std::snprintf(b, sizeof b, "%010d", n);
    return b;
}

class EntryTableTest : public RecordTest, public ::testing::WithParamInterface<Param> {
public:
    using RecordTest::dir;
    TestDb db, twin;
    std::map<Bytes, Bytes> model;  // by orderOf
    int tableSearches = 0;
    int probes = 0;

    const KeyLayout& layout() const { return GetParam().layout; }

    // Tables for the small pages here too.
    void SetUp() override {
        RecordTest::SetUp();
        vv::setTableMinEntries(1);
    }
    void TearDown() override {
        vv::setTableMinEntries(0);
        RecordTest::TearDown();
    }

    void make(std::int16_t cache) {
        db.close();
        twin.close();
        model.clear();
        std::remove(dir.file("tabled.vdz").c_str());
        std::remove(dir.file("twin.vdz").c_str());
        db.create(layout(), kPage, GetParam().access, dir.file("tabled.vdz"), 0, cache);
        twin.create(layout(), kPage, GetParam().access, dir.file("twin.vdz"), 0, cache);
    }

    Bytes rec(int n, std::size_t body) const {
        if (layout().keyType == ZN_KEYTYPE_NUMERIC)
            return db.record(static_cast<std::uint32_t>(n), filled(body, static_cast<std::uint8_t>(n)));
        return db.record("TABL", objOf(layout(), n), filled(body, static_cast<std::uint8_t>(n)));
    }
    Bytes keyOf(const Bytes& r) const {
        const vv::FileControl* fc = db.fc();
        return Bytes(r.begin() + fc->keyOffset, r.begin() + fc->keyOffset + fc->keyLength);
    }
    // The model's order: numeric keys are little-endian numbers.
    Bytes orderOf(const Bytes& r) const {
        Bytes k = keyOf(r);
        if (layout().keyType == ZN_KEYTYPE_NUMERIC) std::reverse(k.begin(), k.end());
        return k;
    }

    // Both files get every call; the twin's tables go before each.
    template <class Call>
    void both(Call call) {
        call(db);
        vv::freeEntryTables(twin.fc());
        call(twin);
    }
    void save(const Bytes& r) {
        both([&](TestDb& t) { ASSERT_EQ(t.save(r), 0); });
        model[orderOf(r)] = r;
    }
    void saveWith(const Bytes& r, const Bytes& att) {
        both([&](TestDb& t) { ASSERT_EQ(t.saveWith(r, att), 0); });
        model[orderOf(r)] = r;
    }
    void remove(const Bytes& r) {
        both([&](TestDb& t) { ASSERT_EQ(t.remove(r), 0); });
        model.erase(orderOf(r));
    }

    // The search for `key` ends where the walk of its data page from the
    // start ends: the first entry whose key is not below it.
    void expectLikeWalk(const Bytes& key) {
        vv::FileControl* fc = db.fc();
        fc->lastError = 0;
        // The save hint would start the walk elsewhere.
        fc->saveHint = vv::SaveHint{};
        vv::TreePath path{};
        const int outcome = vv::locate(fc, key.data(), &path);
        ASSERT_GE(outcome, 0) << "error " << fc->lastError;
        ++probes;
        const vv::CacheSlot& s = vv::slotsOf(fc)[path.dataSlot];
        if (vv::tableHolds(s)) ++tableSearches;
        const std::uint8_t* d = vv::pageData(s);
        const int fill = vv::pageField(s);
        const int head = fc->keyOffset + fc->keyLength;
        int pos = 0;
        for (;;) {
            ASSERT_LE(pos + head, fill) << "the walk passed the page";
            const int c = vv::compareKeys(fc, d + pos + fc->keyOffset, key.data());
            if (c >= 0) {
                ASSERT_EQ(path.dataPos, pos);
                ASSERT_EQ(outcome, c == 0 ? vv::kFound : vv::kGreater);
                return;
            }
            const int size = vv::entrySizeAt(d, pos);
            ASSERT_GE(size, head);
            pos += size;
        }
    }

    // Every key from below the first record to behind the last, stored or
    // not, within one call.
    void searchAll() {
        FileCall call(db);
        for (int n = 0; n <= 420; ++n) {
            expectLikeWalk(keyOf(rec(n, 0)));
            if (HasFatalFailure()) return;
        }
    }

    // Per call, the file is opened for the searches as a call opens it.
    class FileCall {
    public:
        explicit FileCall(TestDb& d, std::int16_t mode = vv::kModeRead) : d_(d) {
            if (d.access() == Access::PerCall) opened_ = vv::acquireFile(d.fc(), mode) == 0;
        }
        ~FileCall() {
            if (opened_) vv::releaseFile(d_.fc(), false);
        }

    private:
        TestDb& d_;
        bool opened_ = false;
    };
};

struct Change {
    const char* name;
    std::function<void(EntryTableTest&)> apply;
    bool quickOnly = false;
    bool memoryOnly = false;
    bool onDisk = false;
};

// Changes a page as engine code does, its bytes and then the mark: the key
// of the entry of record n becomes that of record n + 1, for the first n
// from 200 down whose entry is not the last of its page (whose key the
// index holds).  The keys still ascend.  Returns n.
int raiseKeyInPlace(EntryTableTest& t, TestDb& d) {
    EntryTableTest::FileCall call(d, vv::kModeUpdate);
    vv::FileControl* fc = d.fc();
    for (int n = 200; n > 0; n -= 10) {
        const Bytes from = t.keyOf(t.rec(n, 0)), to = t.keyOf(t.rec(n + 1, 0));
        vv::TreePath path{};
        EXPECT_EQ(vv::locate(fc, from.data(), &path), vv::kFound);
        std::uint8_t* d0 = vv::slotData(fc, path.dataSlot);
        if (path.dataPos + vv::entrySizeAt(d0, path.dataPos) == vv::slotFill(fc, path.dataSlot)) continue;
        std::memcpy(d0 + path.dataPos + fc->keyOffset, to.data(), to.size());
        vv::markDirty(fc, path.dataSlot);
        if (d.access() == Access::PerCall) {
            EXPECT_EQ(vv::flushFile(fc), 0);
        }
        return n;
    }
    ADD_FAILURE() << "no entry to change";
    return 0;
}

// Records 0, 10, 20, .. 400 of varying sizes: pages of a few entries each.
void fill(EntryTableTest& t) {
    for (int n = 0; n <= 400; n += 10) t.save(t.rec(n, static_cast<std::size_t>(8 + n % 37)));
}

std::vector<Change> changes() {
    using T = EntryTableTest;
    return {
        {"NothingButSearches", [](T&) {}},
        {"ARecordLonger", [](T& t) { t.save(t.rec(200, 70)); }},
        {"ARecordShorter", [](T& t) { t.save(t.rec(200, 1)); }},
        {"ARecordSameSizeOtherBytes",
         [](T& t) {
             Bytes r = t.rec(200, 8 + 200 % 37);
             r.back() ^= 0xFF;
             t.save(r);
         }},
        {"ARecordDeleted", [](T& t) { t.remove(t.rec(200, 0)); }},
        {"AKeyInserted", [](T& t) { t.save(t.rec(205, 12)); }},
        {"AnAttachmentAdded", [](T& t) { t.saveWith(t.rec(200, 20), filled(900, 3)); }},
        {"ThePageSplit",
         [](T& t) {
             for (int n = 201; n <= 209; ++n) t.save(t.rec(n, 40));
         }},
        {"EntriesMovedToTheLeftNeighbour",
         [](T& t) {
             for (int n = 0; n <= 400; n += 10) t.remove(t.rec(n, 0));
             for (int n = 0; n <= 400; n += 20) t.save(t.rec(n, 10));
             for (int n = 401; n <= 420; ++n) t.save(t.rec(n, 30));
         }},
        {"PagesMergedByDeletes",
         [](T& t) {
             for (int n = 100; n <= 300; n += 10) t.remove(t.rec(n, 0));
         }},
        {"PagesMergedAwayAndTheirNumbersTakenAgain",
         [](T& t) {
             for (int n = 100; n <= 300; n += 10) t.remove(t.rec(n, 0));
             for (int n = 101; n <= 301; n += 5) t.save(t.rec(n, 25));
         }},
        {"TheSlotsTookOtherPages",
         [](T& t) {
             t.both([&](TestDb& d) {
                 for (int n = 400; n >= 0; n -= 30) TestDb::take(d.find(t.rec(n, 0)));
             });
         }},
        {"AKeyChangedInPlace",
         [](T& t) {
             int n = 0;
             t.both([&](TestDb& d) { n = raiseKeyInPlace(t, d); });
             Bytes r = t.model[t.orderOf(t.rec(n, 0))];
             t.model.erase(t.orderOf(r));
             const Bytes key = t.keyOf(t.rec(n + 1, 0));
             std::copy(key.begin(), key.end(), r.begin() + t.db.fc()->keyOffset);
             t.model[t.orderOf(r)] = r;
         }},
        {"ACommitPoint", [](T& t) { t.both([](TestDb& d) { ASSERT_EQ(znflush(d.handle()), 0); }); }, true},
        {"TheFileClosedAndHeldAgain",
         [](T& t) {
             t.both([](TestDb& d) {
                 ASSERT_EQ(znendquick(d.handle()), 0);
                 ASSERT_EQ(znbeginquickupdate(d.handle()), 0);
             });
         },
         true},
        {"AFailedCommitRolledBack",
         [](T& t) {
             t.both([](TestDb& d) { ASSERT_EQ(znflush(d.handle()), 0); });
             t.both([&](TestDb& d) {
                 for (int n = 201; n <= 209; ++n) ASSERT_EQ(d.save(t.rec(n, 40)), 0);
                 ASSERT_EQ(d.remove(t.rec(300, 0)), 0);
                 vv::fault::Scope plan(vv::plat::FaultPoint::Write, 1, true);
                 ASSERT_EQ(znflush(d.handle()), ZN_E_IO);
             });
         },
         true},
        {"TheFileCreatedAnew",
         [](T& t) {
             t.both([](TestDb& d) { ASSERT_EQ(zncreatefile(d.handle()), 0); });
             t.model.clear();
             for (int n = 5; n <= 400; n += 10) t.save(t.rec(n, static_cast<std::size_t>(3 + n % 29)));
         },
         false, true},
        {"AnotherHandleChangedTheFile",
         [](T& t) {
             t.both([&](TestDb& d) {
                 const bool held = d.access() == Access::QuickUpdate;
                 if (held) {
                     ASSERT_EQ(znendquick(d.handle()), 0);
                 }
                 {
                     TestDb other;
                     std::wstring w(d.fc()->fileName);
                     other.attach(t.layout(), kPage, std::string(w.begin(), w.end()));
                     ASSERT_EQ(other.remove(t.rec(200, 0)), 0);
                     ASSERT_EQ(other.save(t.rec(203, 55)), 0);
                     ASSERT_EQ(other.save(t.rec(210, 2)), 0);
                 }
                 if (held) {
                     ASSERT_EQ(znbeginquickupdate(d.handle()), 0);
                 }
             });
             t.model.erase(t.orderOf(t.rec(200, 0)));
             t.model[t.orderOf(t.rec(203, 0))] = t.rec(203, 55);
             t.model[t.orderOf(t.rec(210, 0))] = t.rec(210, 2);
         },
         false, false, true},
    };
}

TEST_P(EntryTableTest, ASearchThroughATableEndsWhereTheWalkEnds) {
    for (std::int16_t cache : {std::int16_t{0}, std::int16_t{18}}) {
        for (const Change& c : changes()) {
            const Access a = GetParam().access;
            if (c.onDisk && a == Access::InMemory) continue;
            if (c.quickOnly && a != Access::QuickUpdate) continue;
            if (c.memoryOnly && a != Access::InMemory) continue;
            SCOPED_TRACE(std::string(c.name) + ", cache " + std::to_string(cache));
            make(cache);
            fill(*this);
            // Twice: the second round goes through the tables.
            for (int round = 0; round < 2 && !HasFatalFailure(); ++round) searchAll();
            if (HasFatalFailure()) return;
            c.apply(*this);
            if (HasFatalFailure()) return;
            // Through the tables that still hold, then through tables made
            // after the change.
            for (int round = 0; round < 3 && !HasFatalFailure(); ++round) searchAll();
            if (HasFatalFailure()) return;
            expectRecordsOf(db, model);
            expectRecordsOf(twin, model);
            expectSamePages(db, twin);
            if (HasFatalFailure()) return;
        }
    }
    if (GetParam().access == Access::InMemory) {
        EXPECT_GT(tableSearches, probes / 2);
    } else {
        EXPECT_EQ(tableSearches, 0) << "tables are kept for files in memory only";
    }
}

// A page damaged through the engine's own writes (bytes, then the mark):
// its table no longer holds, the search reports the damage as the walk
// does, and no table is made of a page the walk would not pass.
TEST_P(EntryTableTest, ADamagedPageGivesTheErrorOfTheWalk) {
    const bool memory = GetParam().access == Access::InMemory;
    if (GetParam().access == Access::PerCall) GTEST_SKIP() << "a damage in a slot per call does not outlive the call";
    struct Damage {
        const char* name;
        // Writes the damage into the page's bytes at the entry `pos` of
        // record 200, whose page's fill is `fill`.
        std::function<void(vv::FileControl*, std::uint8_t* d, int pos, int fill)> apply;
    };
    const std::vector<Damage> damages = {
        {"ALengthWordOfZero", [](vv::FileControl*, std::uint8_t* d, int pos, int) { vv::put16(d + pos, 0); }},
        {"AnEntryPastTheFill",
         [](vv::FileControl*, std::uint8_t* d, int pos, int fill) {
             vv::put16(d + pos, static_cast<std::int16_t>(fill - pos + 1));
         }},
        {"KeysOutOfOrder",
         [](vv::FileControl* fc, std::uint8_t* d, int, int) {
             // The first entry's key above those after it.
             std::memset(d + fc->keyOffset, 0xFE, static_cast<std::size_t>(fc->keyLength));
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        make(18);
        fill(*this);
        for (int round = 0; round < 2; ++round) searchAll();
        if (HasFatalFailure()) return;
        vv::FileControl* fc = db.fc();
        const Bytes key = keyOf(rec(200, 0));
        vv::TreePath path{};
        ASSERT_EQ(vv::locate(fc, key.data(), &path), vv::kFound);
        vv::CacheSlot& s = vv::slotsOf(fc)[path.dataSlot];
        ASSERT_EQ(vv::tableHolds(s), memory);
        damage.apply(fc, vv::pageData(s), path.dataPos, vv::pageField(s));
        vv::markDirty(fc, path.dataSlot);
        ASSERT_FALSE(vv::tableHolds(s));
        // Each key of the page, three times: the walk's answer every time,
        // and never a table.
        const int fill = vv::pageField(s);
        for (int round = 0; round < 3; ++round) {
            for (int n = 0; n <= 400; ++n) {
                fc->lastError = 0;
                fc->saveHint = vv::SaveHint{};
                const Bytes k = keyOf(rec(n, 0));
                vv::TreePath p{};
                const int r = vv::locate(fc, k.data(), &p);
                if (p.dataSlot != path.dataSlot || vv::slotsOf(fc)[p.dataSlot].pageNo != s.pageNo) continue;
                // The walk of the damaged page, as written out here.
                const std::uint8_t* d = vv::pageData(s);
                const int head = fc->keyOffset + fc->keyLength;
                int want = ZN_E_BAD_DATAFILE, wantPos = -1;
                for (int pos = 0; pos + 2 <= fill;) {
                    int size = vv::entrySizeAt(d, pos);
                    if (size < head || pos + size > fill) break;
                    const int c = vv::compareKeys(fc, d + pos + fc->keyOffset, k.data());
                    if (c >= 0) {
                        want = c == 0 ? vv::kFound : vv::kGreater;
                        wantPos = pos;
                        break;
                    }
                    pos += size;
                }
                ASSERT_EQ(r, want) << "record " << n;
                if (want >= 0) {
                    ASSERT_EQ(p.dataPos, wantPos) << "record " << n;
                }
                ASSERT_FALSE(vv::tableHolds(s)) << "a table of a page the walk does not pass";
            }
        }
        fc->lastError = 0;
    }
}

// At the default, a page of few entries has no table: its walk is as
// quick.  One of many entries gets one.
TEST_P(EntryTableTest, OnlyAPageOfManyEntriesGetsATable) {
    if (GetParam().access != Access::InMemory) GTEST_SKIP() << "tables are kept for files in memory only";
    vv::setTableMinEntries(0);
    make(18);
    fill(*this);
    for (int round = 0; round < 3; ++round) searchAll();
    EXPECT_EQ(tableSearches, 0) << "a table for a page of a few entries";
    // Records of a few bytes, more than the default asks for in one page
    // of a larger file.
    db.close();
    db.create(layout(), 4096, Access::InMemory, "", 0, 18);
    for (int n = 0; n < 120; ++n) ASSERT_EQ(db.save(rec(n, 1)), 0);
    vv::FileControl* fc = db.fc();
    const Bytes key = keyOf(rec(60, 0));
    vv::TreePath path{};
    for (int round = 0; round < 3; ++round) ASSERT_EQ(vv::locate(fc, key.data(), &path), vv::kFound);
    EXPECT_TRUE(vv::tableHolds(vv::slotsOf(fc)[path.dataSlot]));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EntryTableTest,
    ::testing::Values(Param{Access::PerCall, kShort, "PerCall"}, Param{Access::QuickUpdate, kShort, "QuickUpdate"},
                      Param{Access::InMemory, kShort, "InMemory"}, Param{Access::QuickUpdate, kNumeric, "QuickNumeric"},
                      Param{Access::InMemory, kNumeric, "InMemoryNumeric"},
                      Param{Access::InMemory, kLong, "InMemoryLongKeys"},
                      Param{Access::PerCall, kLong, "PerCallLongKeys"}),
    [](const ::testing::TestParamInfo<Param>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vvtest
