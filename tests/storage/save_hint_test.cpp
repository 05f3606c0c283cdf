// The save hint: a save in rising key order starts the walk of its data
// page behind the entry the save before wrote.  Between two such saves the
// page is changed in every way there is; afterwards the hint must be gone
// (or still true), the file must hold what a model holds, and every page
// must be byte for byte what a twin file gets whose hint is cleared before
// every call.
#include <functional>
#include <map>

#include "platform/fault.h"
#include "query/db_fixture.h"
#include "storage/page.h"
#include "storage/page_store.h"
#include "storage/record_entry.h"
#include "storage/save_hint.h"
#include "storage/tree.h"

namespace vvtest {
namespace {

constexpr std::int16_t kPage = 512;
const KeyLayout kLayout{0, 1, 4, 10};

// What a change does to the hint of the page last saved to: gone, or (the
// change saves) it names the entry saved last, or either may be true; or
// the data page's part may stand while the search down may not be skipped.
enum class Hint { Dropped, Renewed, Any, PathDropped };

std::string objOf(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%010d", n);
    return b;
}

class SaveHintTest : public RecordTest, public ::testing::WithParamInterface<Access> {
public:
    using RecordTest::dir;
    TestDb db, twin;
    std::map<std::string, Bytes> model;  // by key (class, then object)
    int hintsTaken = 0;
    int pathsTaken = 0;
    Bytes savedLast;

    void SetUp() override {
        RecordTest::SetUp();
        db.create(kLayout, kPage, GetParam(), dir.file("hinted.vdz"));
        twin.create(kLayout, kPage, GetParam(), dir.file("twin.vdz"));
    }

    Bytes rec(const char* cls, int n, std::size_t body) const {
        return db.record(cls, objOf(n), filled(body, static_cast<std::uint8_t>(n)));
    }
    static std::string keyOf(const Bytes& r) { return std::string(r.begin() + 2, r.begin() + 16); }

    // Both files get every call; the twin's hint is cleared before each.
    template <class Call>
    void both(Call call) {
        call(db);
        twin.fc()->saveHint = vv::SaveHint{};
        call(twin);
    }

    // When the hint lets the walk for r start behind an entry, the walk
    // from the page's start meets that place, passing entries with smaller
    // keys only.
    void expectHintTrue(const Bytes& r) {
        vv::FileControl* fc = db.fc();
        const vv::SaveHint& h = fc->saveHint;
        if (h.slot < fc->firstDataSlot || h.slot >= fc->slotCount) return;
        const vv::CacheSlot& s = vv::slotsOf(fc)[h.slot];
        const std::uint8_t* key = r.data() + fc->keyOffset;
        const std::ptrdiff_t start = vv::hintedStart(fc, h.slot, s, vv::pageField(s), key);
        if (start == 0) return;
        ++hintsTaken;
        ASSERT_EQ(vv::pageKind(s), vv::kPageData);
        const std::uint8_t* d = vv::pageData(s);
        const int fill = vv::pageField(s);
        std::ptrdiff_t pos = 0;
        while (pos < start) {
            const int size = vv::entrySizeAt(d, static_cast<int>(pos));
            ASSERT_GE(size, fc->keyOffset + fc->keyLength) << "at " << pos;
            ASSERT_LE(pos + size, fill);
            ASSERT_LT(vv::compareKeys(fc, vv::entryKeyAt(fc, d, static_cast<int>(pos)), key), 0) << "at " << pos;
            pos += size;
        }
        ASSERT_EQ(pos, start) << "the hint points inside an entry";
        if (HasFatalFailure()) return;
        expectPathTrue(key);
    }

    // When the hint lets the search skip the root and index page, their
    // binary searches end where the hint says and lead to the slots it
    // names.
    void expectPathTrue(const std::uint8_t* key) {
        vv::FileControl* fc = db.fc();
        vv::TreePath hinted{};
        if (!vv::hintedPath(fc, key, &hinted)) return;
        ++pathsTaken;
        const vv::CacheSlot* slots = vv::slotsOf(fc);
        std::int16_t pos = -1, child = -1;
        ASSERT_GE(vv::pageSearch(fc, key, 0, &pos, &child), 0);
        ASSERT_EQ(pos, hinted.rootPos);
        ASSERT_EQ(slots[hinted.indexSlot].pageNo, child);
        ASSERT_GE(vv::pageSearch(fc, key, hinted.indexSlot, &pos, &child), 0);
        ASSERT_EQ(pos, hinted.indexPos);
        ASSERT_EQ(slots[hinted.dataSlot].pageNo, child);
    }

    bool pathHolds(const Bytes& r) {
        vv::TreePath hinted{};
        return vv::hintedPath(db.fc(), r.data() + db.fc()->keyOffset, &hinted);
    }

    void save(const Bytes& r) {
        expectHintTrue(r);
        if (HasFatalFailure()) return;
        both([&](TestDb& t) { ASSERT_EQ(t.save(r), 0); });
        model[keyOf(r)] = r;
        savedLast = r;
    }
    void saveWith(const Bytes& r, const Bytes& att) {
        expectHintTrue(r);
        both([&](TestDb& t) { ASSERT_EQ(t.saveWith(r, att), 0); });
        model[keyOf(r)] = r;
        savedLast = r;
    }
    void remove(const Bytes& r) {
        both([&](TestDb& t) { ASSERT_EQ(t.remove(r), 0); });
        model.erase(keyOf(r));
    }

    // Whether a save of r now would start behind an entry of the hint.
    bool hintHolds(const Bytes& r) {
        vv::FileControl* fc = db.fc();
        const vv::SaveHint& h = fc->saveHint;
        if (h.slot < fc->firstDataSlot || h.slot >= fc->slotCount) return false;
        const vv::CacheSlot& s = vv::slotsOf(fc)[h.slot];
        return vv::hintedStart(fc, h.slot, s, vv::pageField(s), r.data() + fc->keyOffset) != 0;
    }

    // Whether the hint holds for its page and names the entry of r.
    bool hintNames(const Bytes& r) {
        vv::FileControl* fc = db.fc();
        const vv::SaveHint& h = fc->saveHint;
        if (h.slot < fc->firstDataSlot || h.slot >= fc->slotCount) return false;
        const vv::CacheSlot& s = vv::slotsOf(fc)[h.slot];
        if (h.changes != s.changes || h.pageNo != s.pageNo || h.fill != vv::pageField(s)) return false;
        return vv::compareKeys(fc, vv::entryKeyAt(fc, vv::pageData(s), h.keyPos), r.data() + fc->keyOffset) == 0;
    }

    void expectLikeModel(TestDb& t) { expectRecordsOf(t, model); }

    void expectTwinBytes() { expectSamePages(db, twin); }
};

struct Change {
    const char* name;
    Hint hint;
    std::function<void(SaveHintTest&)> apply;
    // Only for files used this way (PerCall: any way).
    bool quickOnly = false;
    bool memoryOnly = false;
    // Leaves a page out of order: only the twin's bytes are compared.
    bool damages = false;
    // Needs a cache of few data slots.
    bool fewSlots = false;
    // For files on disk only.
    bool onDisk = false;
};

// Each file of the pair has a second file of its own name beside it.
std::string otherFile(SaveHintTest& t, TestDb& d) {
    return t.dir.file(&d == &t.db ? "other-hinted.vdz" : "other-twin.vdz");
}
std::string ownFile(SaveHintTest& t, TestDb& d) { return t.dir.file(&d == &t.db ? "hinted.vdz" : "twin.vdz"); }

// Another handle on the same file deletes a record of the run's page and
// saves one into it.
void changeThroughAnotherHandle(SaveHintTest& t, TestDb& d) {
    const bool held = d.access() == Access::QuickUpdate;
    if (held) {
        ASSERT_EQ(znendquick(d.handle()), 0);
    }
    {
        TestDb other;
        other.attach(kLayout, kPage, ownFile(t, d));
        ASSERT_EQ(other.remove(other.record("HINT", objOf(50))), 0);
        ASSERT_EQ(other.save(other.record("HINT", objOf(45), filled(7, 3))), 0);
    }
    if (held) {
        ASSERT_EQ(znbeginquickupdate(d.handle()), 0);
    }
}

// The handle goes to another file with other records on the same pages,
// saves there the key the run would save next, and comes back.
void saveInAnotherFile(SaveHintTest& t, TestDb& d) {
    {
        TestDb other;
        other.create(kLayout, kPage, Access::PerCall, otherFile(t, d));
        for (int i = 0; i < 120; ++i) ASSERT_EQ(other.save(other.record("AAAA", objOf(i), filled(30, 1))), 0);
        for (int n = 10; n <= 100; n += 10) ASSERT_EQ(other.save(other.record("HINT", objOf(n), filled(9, 2))), 0);
    }
    const bool held = d.access() == Access::QuickUpdate;
    ASSERT_EQ(znswitchfile(d.handle(), otherFile(t, d).c_str()), 0);
    const Bytes there = d.record("HINT", objOf(150), filled(20, 4));
    ASSERT_EQ(d.save(there), 0);
    ASSERT_EQ(d.check(), "");
    ASSERT_EQ(TestDb::take(d.find(d.record("HINT", objOf(100)))), d.record("HINT", objOf(100), filled(9, 2)));
    ASSERT_EQ(TestDb::take(d.find(there)), there);
    ASSERT_EQ(znswitchfile(d.handle(), ownFile(t, d).c_str()), 0);
    if (held) {
        ASSERT_EQ(znbeginquickupdate(d.handle()), 0);
    }
}

// Raises the key of record `n` of the run in its slot, above every key the
// run saves later, as engine code changes a page: its bytes, then the mark.
// The fill stays; the walk now stops at that entry.
void raiseKeyInPlace(TestDb& d, int n) {
    vv::FileControl* fc = d.fc();
    const Bytes r = d.record("HINT", objOf(n));
    vv::TreePath path{};
    ASSERT_EQ(vv::locate(fc, r.data() + fc->keyOffset, &path), vv::kFound);
    const Bytes raised = d.record("HINT", objOf(900));
    std::memcpy(vv::slotData(fc, path.dataSlot) + path.dataPos + fc->keyOffset, raised.data() + fc->keyOffset,
                static_cast<std::size_t>(fc->keyLength));
    vv::markDirty(fc, path.dataSlot);
}

// Records before the run (class AAAA, many pages), the run itself (class
// HINT, 10, 20, .., 100 so far) and, when `inside`, records behind it
// (class ZZZZ), so that the run goes on inside the tree, not at its end.
void fillAround(SaveHintTest& t, bool inside) {
    for (int i = 0; i < 120; ++i) t.save(t.rec("AAAA", i, 30));
    if (inside)
        for (int i = 0; i < 40; ++i) t.save(t.rec("ZZZZ", i, 30));
    for (int n = 10; n <= 100; n += 10) t.save(t.rec("HINT", n, 20));
}

std::vector<Change> changes() {
    using T = SaveHintTest;
    return {
        {"AFindBetween", Hint::Any, [](T& t) { t.both([&](TestDb& d) { TestDb::take(d.find(t.rec("HINT", 50, 0))); }); }},
        {"AnEarlierRecordDeleted", Hint::Dropped, [](T& t) { t.remove(t.rec("HINT", 50, 20)); }},
        {"TheRecordLastSavedDeleted", Hint::Dropped, [](T& t) { t.remove(t.rec("HINT", 100, 20)); }},
        {"AnEarlierRecordLonger", Hint::Renewed, [](T& t) { t.save(t.rec("HINT", 50, 37)); }},
        {"AnEarlierRecordShorter", Hint::Renewed, [](T& t) { t.save(t.rec("HINT", 50, 3)); }},
        {"AnEarlierRecordSameSizeOtherBytes", Hint::Renewed,
         [](T& t) { t.save(t.db.record("HINT", objOf(50), filled(20, 0xA5))); }},
        {"TheRecordLastSavedLonger", Hint::Renewed, [](T& t) { t.save(t.rec("HINT", 100, 45)); }},
        {"ASmallerKeyInserted", Hint::Renewed, [](T& t) { t.save(t.rec("HINT", 55, 20)); }},
        {"AnAttachmentAddedEarlier", Hint::Renewed,
         [](T& t) { t.saveWith(t.rec("HINT", 60, 20), filled(700, 9)); }},
        {"AnAttachmentRemovedEarlier", Hint::Renewed,
         [](T& t) {
             t.saveWith(t.rec("HINT", 60, 20), filled(30, 9));
             t.save(t.rec("HINT", 100, 20));
             t.both([&](TestDb& d) {
                 Bytes r = t.rec("HINT", 60, 20);
                 ASSERT_EQ(zndeleteahm(d.handle(), r.data()), 0);
             });
             t.savedLast = t.rec("HINT", 60, 20);
         }},
        {"ThePageSplitByInsertsBefore", Hint::Renewed,
         [](T& t) {
             for (int n = 91; n <= 99; ++n) t.save(t.rec("HINT", n, 60));
         }},
        {"EntriesMovedToTheLeftNeighbour", Hint::Renewed,
         [](T& t) {
             for (int n = 101; n <= 140; ++n) t.save(t.rec("HINT", n, 20));
         }},
        {"AnEarlierPageSplit", Hint::PathDropped,
         [](T& t) {
             // Records go into a page before the run's without a hint of
             // their own: the index page (and in the end the root) changes.
             for (int i = 0; i < 80; i += 2) {
                 Bytes r = t.rec("AAAA", i, 150);
                 t.both([&](TestDb& d) { ASSERT_EQ(d.save(r), 0); });
                 t.model[T::keyOf(r)] = r;
                 t.both([&](TestDb& d) { TestDb::take(d.find(t.rec("HINT", 100, 0))); });
             }
         }},
        {"AnEarlierPageMergedAway", Hint::PathDropped,
         [](T& t) {
             // Only the first pages are read: with many slots the run's
             // page stays cached, and its index entry moves.
             for (int i = 0; i < 12; ++i) t.remove(t.rec("AAAA", i, 30));
         }},
        {"EarlierPagesMergedAway", Hint::PathDropped,
         [](T& t) {
             for (int i = 0; i < 60; ++i) t.remove(t.rec("AAAA", i, 30));
         }},
        {"ThePageMergedByDeletes", Hint::Dropped,
         [](T& t) {
             for (int n = 10; n <= 90; n += 10) t.remove(t.rec("HINT", n, 20));
         }},
        {"TheSlotTookOtherPages", Hint::Dropped,
         [](T& t) {
             t.both([&](TestDb& d) {
                 for (int i = 0; i < 120; i += 7) TestDb::take(d.find(t.rec("AAAA", i, 0)));
             });
         },
         false, false, false, true},
        {"ACommitPoint", Hint::Any, [](T& t) { t.both([](TestDb& d) { ASSERT_EQ(znflush(d.handle()), 0); }); }, true},
        {"TheFileCreatedAnew", Hint::Dropped,
         [](T& t) {
             t.both([](TestDb& d) { ASSERT_EQ(zncreatefile(d.handle()), 0); });
             t.model.clear();
             for (int n = 10; n <= 100; n += 10) t.save(t.rec("HINT", n, 30));
             t.both([](TestDb& d) { ASSERT_EQ(zncreatefile(d.handle()), 0); });
             t.model.clear();
         },
         false, true},
        {"TheFileClosedAndHeldAgain", Hint::Dropped,
         [](T& t) {
             t.both([](TestDb& d) {
                 ASSERT_EQ(znendquick(d.handle()), 0);
                 ASSERT_EQ(znbeginquickupdate(d.handle()), 0);
             });
         },
         true},
        {"AKeyChangedInPlace", Hint::Dropped,
         [](T& t) {
             t.both([](TestDb& d) { raiseKeyInPlace(d, 90); });
         },
         false, false, true},
        {"AnotherHandleChangedTheFile", Hint::Any,
         [](T& t) {
             t.both([&](TestDb& d) { changeThroughAnotherHandle(t, d); });
             t.model.erase(T::keyOf(t.rec("HINT", 50, 0)));
             Bytes r = t.db.record("HINT", objOf(45), filled(7, 3));
             t.model[T::keyOf(r)] = r;
         },
         false, false, false, false, true},
        {"TheHandleSwitchedToAnotherFileAndBack", Hint::Dropped,
         [](T& t) { t.both([&](TestDb& d) { saveInAnotherFile(t, d); }); }, false, false, false, false, true},
        {"AFailedCommitRolledBack", Hint::Dropped,
         [](T& t) {
             // The save is lost with the commit that fails; its hint must
             // not outlive the rollback.
             t.both([](TestDb& d) { ASSERT_EQ(znflush(d.handle()), 0); });
             Bytes lost = t.rec("HINT", 105, 20);
             t.both([&](TestDb& d) {
                 ASSERT_EQ(d.save(lost), 0);
                 vv::fault::Scope plan(vv::plat::FaultPoint::Write, 1, true);
                 ASSERT_EQ(znflush(d.handle()), ZN_E_IO);
             });
         },
         true},
    };
}

void runChange(SaveHintTest& t, const Change& c, bool inside) {
    fillAround(t, inside);
    if (::testing::Test::HasFatalFailure()) return;
    const Bytes next = t.rec("HINT", 200, 20);
    if (t.db.access() != Access::PerCall) {
        ASSERT_TRUE(t.hintHolds(next)) << "no hint after a run of rising saves";
    }
    c.apply(t);
    if (::testing::Test::HasFatalFailure()) return;
    if (c.hint == Hint::Dropped) {
        EXPECT_FALSE(t.hintHolds(next)) << "the hint outlived the change";
    } else if (c.hint == Hint::PathDropped) {
        EXPECT_FALSE(t.pathHolds(next)) << "the search down outlived a change of the index page";
    } else if (c.hint == Hint::Renewed && t.db.access() != Access::PerCall) {
        EXPECT_TRUE(t.hintNames(t.savedLast)) << "the hint does not name the entry saved last";
    }
    // The run goes on past splits and moves into the left neighbour.
    for (int n = 200; n <= 400; n += 5) {
        t.save(t.rec("HINT", n, static_cast<std::size_t>(10 + n % 23)));
        if (::testing::Test::HasFatalFailure()) return;
    }
    if (!c.damages) {
        t.expectLikeModel(t.db);
        t.expectLikeModel(t.twin);
    }
    t.expectTwinBytes();
}

TEST_P(SaveHintTest, AHintNeverOutlivesAChangeOfItsPage) {
    // Few data slots, and so many that the run's page stays cached while
    // others change.
    for (std::int16_t cache : {std::int16_t{2}, std::int16_t{18}})
    for (bool inside : {false, true}) {
        for (const Change& c : changes()) {
            if (c.fewSlots && cache > 2) continue;
            if (c.onDisk && GetParam() == Access::InMemory) continue;
            if (c.quickOnly && GetParam() != Access::QuickUpdate) continue;
            if (c.memoryOnly && GetParam() != Access::InMemory) continue;
            // Per call, a change in a slot does not outlive the call.
            if (c.damages && GetParam() == Access::PerCall) continue;
            SCOPED_TRACE(std::string(c.name) + (inside ? ", inside the tree" : ", at the end") + ", cache " +
                         std::to_string(cache));
            // A fresh pair of files for each change.
            db.close();
            twin.close();
            model.clear();
            std::remove(dir.file("hinted.vdz").c_str());
            std::remove(dir.file("twin.vdz").c_str());
            db.create(kLayout, kPage, GetParam(), dir.file("hinted.vdz"), 0, cache);
            twin.create(kLayout, kPage, GetParam(), dir.file("twin.vdz"), 0, cache);
            runChange(*this, c, inside);
            if (HasFatalFailure()) return;
        }
    }
    if (GetParam() != Access::PerCall) {
        EXPECT_GT(hintsTaken, 500);
        EXPECT_GT(pathsTaken, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveHintTest,
                         ::testing::Values(Access::PerCall, Access::QuickUpdate, Access::InMemory), accessParamName);

}  // namespace
}  // namespace vvtest
