// Long random runs of saves, deletes, attachment changes and navigation
// against an in-memory model, for every key case, two page sizes and the
// three ways a file is used.  After every batch the file must pass the
// structural check and hold exactly the model's records, read by key and
// by walks in both directions.
//
// VV_MODEL_OPS sets the number of operations per run (default 4000),
// VV_MODEL_SEED replays one seed (a failing run prints its seed).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "query/db_fixture.h"

namespace vvtest {
namespace {

// Applies random operations to one database file and to a std::map side by side and compares the
// two. run() seeds the generator, opens the file and fills the pool, then draws one operation at a
// time; the op functions change file and model together or compare a read with what the map's
// bounds predict. verify() compares the whole contents after a batch. The fatal assertions in
// these helpers return from the helper alone, so callers ask HasFatalFailure() before going on.
// The random choices come from one generator, so an added or removed draw changes what a given
// seed does from there on.
enum class KeyCase { Order1, Order2, Numeric };

// An aggregate: allParams() fills it by position, so the order of the members matters there.
struct ModelParam {
    KeyCase keys;
    std::int16_t pageSize;
    Access access;
};

// Gives names such as "Order1_512_" followed by the access name. GoogleTest accepts letters,
// digits and underscores here and needs a different name for each parameter.
std::string paramName(const ::testing::TestParamInfo<ModelParam>& info) {
    const char* k = info.param.keys == KeyCase::Order1 ? "Order1" : info.param.keys == KeyCase::Order2 ? "Order2" : "Numeric";
    return std::string(k) + "_" + std::to_string(info.param.pageSize) + "_" + accessName(info.param.access);
}

KeyLayout layoutFor(KeyCase k) {
    switch (k) {
        // Keys of the greatest length: few entries per index page, so a
        // 512-byte file is logically full after some hundred records.
        case KeyCase::Order1: return KeyLayout{0, 1, 4, 46};
        case KeyCase::Order2: return KeyLayout{0, 2, 3, 12};
        default: return KeyLayout{ZN_KEYTYPE_NUMERIC, 2, 2, 4};
    }
}

// Base 0 lets the value be decimal, hexadecimal with 0x or octal with a leading 0. An unset or
// empty variable gives the fallback, but a text without a number gives 0.
long envLong(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 0) : fallback;
}

// What the file should hold under one key. The record is complete, with its length and
// identifiers; an empty attachment means that there is none.
struct Stored {
    Bytes record;
    Bytes attachment;
};

class ModelTest : public RecordTest, public ::testing::WithParamInterface<ModelParam> {
protected:
    TestDb db;
    // The standard does not fix how the distributions turn its numbers into values, so a seed
    // repeats a run with the same standard library, not necessarily with another.
    std::mt19937_64 rng;
    // std::string compares its bytes as unsigned, so bytes from 0x80 up sort above the others, as
    // the file's keys do.
    std::map<std::string, Stored> model;  // by the key in file order
    std::vector<Bytes> pool;              // identifier sets the run draws from
    // Saves and attachment deletions refused with ZN_E_FILE_FULL; run() checks it for the file
    // that is expected to fill up.
    long fullCount = 0;

    // A number from 0 to n - 1. n must be at least 1: for 0 the bound would wrap to the largest
    // 64-bit value.
    std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // The key as a text that sorts as the file does.
    std::string orderKey(const Bytes& r) const {
        const vv::FileControl* f = db.fc();
        if (db.numeric()) {
            // A numeric key is stored with its low byte first, so the bytes are turned round to
            // compare from the highest down. 0x80000000 is stored as 00 00 00 80 and becomes 80 00
            // 00 00, which sorts after 7F FF FF FF.
            const std::uint8_t* k = r.data() + f->keyOffset;
            return std::string{static_cast<char>(k[3]), static_cast<char>(k[2]), static_cast<char>(k[1]),
                               static_cast<char>(k[0])};
        }
        return std::string(r.begin() + f->keyOffset, r.begin() + f->keyOffset + f->keyLength);
    }

    // The pool is small compared with a run's operations, so keys come up again and saves replace
    // records as well as add them. Two entries may even have the same key, which does no harm
    // because the model goes by key.
    void makePool(KeyCase k) {
        const char* classes[] = {"AB", "PERS", "X", "ZZZ"};
        for (int i = 0; i < 1500; ++i) {
            if (k == KeyCase::Numeric) {
                std::uint32_t n;
                // The fixed entries are the lowest number, the two on either side of the sign bit
                // and the highest the pool may hold. The random ones end at 0xFEFEFEFD too:
                // znlastrec looks below the key of four FE bytes, so the backward walk in verify()
                // would miss a record above it.
                switch (i) {
                    case 0: n = 0; break;
                    case 1: n = 0x7FFFFFFF; break;
                    case 2: n = 0x80000000u; break;
                    case 3: n = 0xFEFEFEFDu; break;
                    default: n = static_cast<std::uint32_t>(pick(0xFEFEFEFEu));
                }
                pool.push_back(db.record(n));
            } else {
                // Every third identifier gets a suffix, which varies the lengths and lets one
                // identifier be the beginning of another. The longest, such as "999999-x", has 8
                // characters and fits both text layouts.
                std::string obj = std::to_string(pick(1000000)) + (i % 3 ? "" : "-x");
                pool.push_back(db.record(classes[pick(4)], obj));
            }
        }
    }

    // Draws a body length from bands set around half a data area, so that records fall on both
    // sides of that size and close to it.
    Bytes randomBody() {
        const int half = db.dataArea() / 2;
        const int head = db.head();
        std::size_t n;
        double r = std::uniform_real_distribution<double>(0, 1)(rng);
        // Say half is 250 and head is 52. The second band then gives bodies of 60 to 197 bytes, so
        // records of 112 to 249; the third gives 196 to 200, so records of 248 to 252, two bytes
        // either side of half. The fourth starts at a record of 250 and adds up to three pages,
        // and the last goes up to one byte below ZN_MAX_RECORD_LEN. The std::max calls keep the
        // lengths valid when the head leaves little room.
        if (r < 0.5)
            n = pick(60);
        else if (r < 0.75)
            n = 60 + pick(static_cast<std::uint64_t>(std::max(1, half - head - 60)));
        else if (r < 0.85)
            n = static_cast<std::size_t>(std::max(0, half - head - 2 + static_cast<int>(pick(5))));
        else if (r < 0.98)
            n = static_cast<std::size_t>(half - head) + pick(3 * static_cast<std::uint64_t>(db.fc()->pageSize));
        else
            n = pick(static_cast<std::uint64_t>(ZN_MAX_RECORD_LEN - head));
        Bytes b(n);
        for (auto& c : b) c = static_cast<std::uint8_t>(pick(256));
        return b;
    }

    Bytes randomAttachment() {
        // The length is at least 1, since the model uses an empty attachment for "none". One in
        // five may span several pages.
        std::size_t n = chance(0.8) ? 1 + pick(300) : 1 + pick(4 * static_cast<std::uint64_t>(db.fc()->pageSize));
        Bytes b(n);
        for (auto& c : b) c = static_cast<std::uint8_t>(pick(256));
        return b;
    }

    // A record of the pool with a fresh body.
    Bytes withBody(const Bytes& ids, const Bytes& body) {
        // Only the head is taken over. The length in it still belongs to the old record, so it has
        // to be set again once the new body is in place.
        Bytes r(ids.begin(), ids.begin() + db.head());
        r.insert(r.end(), body.begin(), body.end());
        TestDb::setLength(r);
        return r;
    }

    // A record the model holds, or any pool entry when it holds none.
    Bytes someStored() {
        if (model.empty()) return pool[pick(pool.size())];
        auto it = model.begin();
        std::advance(it, static_cast<long>(pick(model.size())));
        // Returned as a copy, so the caller can go on using it after changing or erasing the
        // model's entry.
        return it->second.record;
    }

    // A full file may refuse a save. The model then stays as it was, so the next verify() also
    // proves that the refused save left the old record and attachment intact.
    void expectSaveResult(std::int16_t rc, const std::string& key, const Stored& now) {
        if (rc == ZN_E_FILE_FULL) {
            ++fullCount;
            return;
        }
        ASSERT_EQ(rc, 0) << "save";
        model[key] = now;
    }

    void opSave() {
        Bytes r = withBody(pool[pick(pool.size())], randomBody());
        std::string key = orderKey(r);
        auto it = model.find(key);
        // Saving a record without an attachment keeps the one already stored under its key, so the
        // model carries it over; saveWith replaces it.
        Stored now{r, it == model.end() ? Bytes{} : it->second.attachment};
        if (chance(0.2)) {
            now.attachment = randomAttachment();
            expectSaveResult(db.saveWith(r, now.attachment), key, now);
        } else {
            expectSaveResult(db.save(r), key, now);
        }
    }

    // Saves in rising key order, as a bulk load does: the pool's keys from a
    // random one on, each with a fresh body.
    void opRisingRun() {
        std::vector<const Bytes*> sorted;
        // Sorts pointers, which leaves the pool in its own order for the other operations and
        // avoids copying the records.
        sorted.reserve(pool.size());
        for (const Bytes& b : pool) sorted.push_back(&b);
        std::sort(sorted.begin(), sorted.end(),
                  [this](const Bytes* a, const Bytes* b) { return orderKey(*a) < orderKey(*b); });
        std::size_t at = pick(sorted.size());
        const std::size_t n = 1 + pick(40);
        // A run that starts near the end of the pool is cut short: from position 1490 of 1500 at
        // most 10 records are saved, even if n is 40.
        for (std::size_t i = 0; i < n && at + i < sorted.size(); ++i) {
            // Mostly short bodies of zero bytes, so that many neighbouring keys go into the same
            // page.
            Bytes r = withBody(*sorted[at + i], chance(0.9) ? Bytes(pick(60)) : randomBody());
            std::string key = orderKey(r);
            auto it = model.find(key);
            Stored now{r, it == model.end() ? Bytes{} : it->second.attachment};
            expectSaveResult(db.save(r), key, now);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    void opAttachment() {
        if (model.empty()) return;
        Bytes r = someStored();
        std::string key = orderKey(r);
        // The record drawn may have no attachment; deleting it must return 0 all the same.
        if (chance(0.3)) {
            // Without its attachment the record may take more room inline
            // than its long entry did, so a full file can refuse this too.
            std::int16_t rc = zndeleteahm(db.handle(), r.data());
            if (rc == ZN_E_FILE_FULL) {
                ++fullCount;
                return;
            }
            ASSERT_EQ(rc, 0);
            model[key].attachment.clear();
        } else {
            // The record itself is saved unchanged, so only its attachment differs afterwards.
            Stored now{r, randomAttachment()};
            expectSaveResult(db.saveWith(r, now.attachment), key, now);
        }
    }

    void opDelete() {
        // Most draws name a stored record. The rest come from the whole pool, so that deleting a
        // missing record is tried too: it must return 1 and change nothing.
        Bytes r = chance(0.85) ? someStored() : pool[pick(pool.size())];
        std::string key = orderKey(r);
        bool present = model.count(key) != 0;
        ASSERT_EQ(db.remove(r), present ? 0 : 1);
        model.erase(key);
    }

    // Compares a returned record with a model entry; model.end() stands for "no record". A null
    // result arrives here as empty bytes, which cannot be mistaken for a record because a record
    // has at least its head.
    void expectRecord(void* got, std::map<std::string, Stored>::const_iterator want, const char* what) {
        Bytes b = TestDb::take(got);
        if (want == model.end()) {
            ASSERT_TRUE(b.empty()) << what << ": a record where none is expected";
        } else {
            ASSERT_EQ(b, want->second.record) << what;
        }
    }

    void opNavigate() {
        Bytes probe = pool[pick(pool.size())];
        std::string key = orderKey(probe);
        // The map's bounds give the expected record: lower_bound is the first key not below the
        // probe, upper_bound the first one above it. With A and C stored and B probed, both give
        // C, and the entry before lower_bound is A. With C probed, lower_bound is C itself and
        // upper_bound is the end.
        switch (pick(6)) {
            case 0:
                expectRecord(db.find(probe, ZN_FIND_EXACT), model.find(key), "znfindrec exact");
                break;
            case 1:
                expectRecord(db.find(probe, ZN_FIND_EQUAL_OR_NEXT), model.lower_bound(key), "znfindrec equal or next");
                break;
            case 2:
                expectRecord(znnextrec(db.handle(), probe.data()), model.upper_bound(key), "znnextrec given a record");
                break;
            case 3: {
                auto it = model.lower_bound(key);
                expectRecord(znprevrec(db.handle(), probe.data()), it == model.begin() ? model.end() : std::prev(it),
                             "znprevrec given a record");
                break;
            }
            case 4: {
                // znseek, then a few steps without a record in either direction.
                std::string c = db.classOf(probe), o = db.objOf(probe);
                ASSERT_EQ(znseek(db.handle(), c.c_str(), o.data()), 0);
                bool forward = chance(0.5);
                // The sought key itself is not returned by the following step, whether or not it
                // is stored: forward starts above it, backward takes the entry before lower_bound.
                auto it = forward ? model.upper_bound(key) : model.lower_bound(key);
                for (int i = 0; i < 5; ++i) {
                    if (forward) {
                        expectRecord(znnextrec(db.handle(), nullptr), it, "znnextrec after znseek");
                        // The iterator must not move past the end, so the steps stop with the
                        // first one that finds nothing.
                        if (it == model.end()) break;
                        ++it;
                    } else {
                        auto want = it == model.begin() ? model.end() : std::prev(it);
                        expectRecord(znprevrec(db.handle(), nullptr), want, "znprevrec after znseek");
                        if (want == model.end()) break;
                        it = want;
                    }
                    if (::testing::Test::HasFatalFailure()) return;
                }
                break;
            }
            default:
                ASSERT_EQ(db.exists(probe), model.count(key) ? 1 : 0);
        }
    }

    void verify(int batch) {
        SCOPED_TRACE("after batch " + std::to_string(batch));
        // An empty text means that the structural check found nothing wrong. It comes first, as
        // the walks below rely on a sound structure.
        ASSERT_EQ(db.check(), "");
        ASSERT_EQ(zngetnrecs(db.handle()), static_cast<zn_long>(model.size()));
        // Forward and backward walks.
        auto it = model.begin();
        // The walk and the iterator move together. The check against the end comes before the
        // iterator is read, so a surplus record fails the test instead of reading past the map.
        for (void* r = znfirstrec(db.handle()); r; r = znnextrec(db.handle(), nullptr), ++it) {
            ASSERT_NE(it, model.end()) << "the forward walk returns more records than stored";
            ASSERT_EQ(TestDb::take(r), it->second.record) << "forward walk";
        }
        ASSERT_EQ(it, model.end()) << "the forward walk ends early";
        // The walk ends with a null pointer; the error code of 0 shows that it ended there without
        // an error.
        ASSERT_EQ(db.fc()->lastError, 0);
        auto back = model.rbegin();
        for (void* r = znlastrec(db.handle()); r; r = znprevrec(db.handle(), nullptr), ++back) {
            ASSERT_NE(back, model.rend()) << "the backward walk returns more records than stored";
            ASSERT_EQ(TestDb::take(r), back->second.record) << "backward walk";
        }
        ASSERT_EQ(back, model.rend()) << "the backward walk ends early";
        // Every record by its key, with its attachment.
        for (const auto& [key, s] : model) {
            ASSERT_EQ(TestDb::take(db.find(s.record)), s.record) << "znfindrec";
            // The length must be 0 for a record without an attachment. The cast is needed because
            // the function takes a pointer to non-const bytes.
            ASSERT_EQ(zngetahmlen(db.handle(), const_cast<std::uint8_t*>(s.record.data())),
                      static_cast<zn_long>(s.attachment.size()));
            // Lengths are compared after every batch, the bytes themselves after batches 0, 3, 6
            // and so on.
            if (batch % 3 == 0 && !s.attachment.empty()) {
                ASSERT_EQ(db.attachment(s.record), s.attachment);
            }
        }
    }

    void run(bool risingRuns);
};

TEST_P(ModelTest, FileEqualsModel) { run(false); }

// The same with runs of saves in rising key order between the operations
// (the walk of a data page then starts behind the entry saved last).
TEST_P(ModelTest, FileEqualsModelWithRisingRuns) { run(true); }

void ModelTest::run(bool risingRuns) {
    const ModelParam& p = GetParam();
    const long ops = envLong("VV_MODEL_OPS", 4000);
    const int batchSize = 250;
    std::uint64_t seed = static_cast<std::uint64_t>(envLong("VV_MODEL_SEED", 0));
    // Without a given seed, each parameter set has its own fixed one, so ordinary runs repeat.
    // Numeric keys with pages of 2048 give 0x5EED0000 + 32768 + 8 plus the access mode. Both tests
    // use the same seed for the same parameters.
    if (seed == 0)
        seed = 0x5EED0000u + static_cast<std::uint64_t>(p.pageSize) * 16 + static_cast<std::uint64_t>(p.keys) * 4 +
               static_cast<std::uint64_t>(p.access);
    rng.seed(seed);
    std::ostringstream replay;
    replay << "seed " << seed << " (replay: VV_MODEL_SEED=" << seed << " --gtest_filter="
           << ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() << "."
           << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ")";
    SCOPED_TRACE(replay.str());

    // The generator is seeded by now, so the pool belongs to what a seed replays. The pool is
    // built after opening, with records made by the open file's helper.
    open(db, layoutFor(p.keys), p.pageSize, p.access);
    if (HasFatalFailure()) return;
    makePool(p.keys);

    // Batches 0 to 3 of each six grow the file and 4 and 5 shrink it. The default of 4000
    // operations makes 16 batches, so the file grows again after shrinking twice.
    for (long done = 0, batch = 0; done < ops; ++batch) {
        // Phases of growth and of shrinking, so that pages both split and merge.
        bool growing = batch % 6 < 4;
        for (int i = 0; i < batchSize && done < ops; ++i, ++done) {
            // risingRuns is tested first, so the plain run draws no random number here. A whole
            // rising run counts as one operation, though it may save 40 records.
            if (risingRuns && chance(growing ? 0.03 : 0.01)) {
                opRisingRun();
                if (HasFatalFailure()) {
                    std::printf("model run failed at operation %ld: %s\n", done, replay.str().c_str());
                    return;
                }
                continue;
            }
            double r = std::uniform_real_distribution<double>(0, 1)(rng);
            // While growing, 60% of the operations save, 8% change an attachment, 10% delete and
            // 22% navigate. While shrinking the shares are 15, 8, 55 and 22.
            double saves = growing ? 0.6 : 0.15;
            if (r < saves)
                opSave();
            else if (r < saves + 0.08)
                opAttachment();
            else if (r < saves + 0.08 + (growing ? 0.1 : 0.55))
                opDelete();
            else
                opNavigate();
            if (HasFatalFailure()) {
                std::printf("model run failed at operation %ld: %s\n", done, replay.str().c_str());
                return;
            }
        }
        // Also runs after a last batch that is shorter than the others.
        verify(static_cast<int>(batch));
        if (HasFatalFailure()) {
            std::printf("model run failed after batch %ld: %s\n", batch, replay.str().c_str());
            return;
        }
    }
    // Long keys in small pages must have met a full file, otherwise the run did not test the
    // refusals at all.
    if (p.pageSize == 512 && p.keys == KeyCase::Order1) {
        EXPECT_GT(fullCount, 0) << "the run never filled the file";
    }
}

// Three key cases, two page sizes and three access modes make 18 parameter sets, run by both
// tests.
std::vector<ModelParam> allParams() {
    std::vector<ModelParam> v;
    for (KeyCase k : {KeyCase::Order1, KeyCase::Order2, KeyCase::Numeric})
        for (std::int16_t ps : {std::int16_t{512}, std::int16_t{2048}})
            for (Access a : {Access::PerCall, Access::QuickUpdate, Access::InMemory}) v.push_back({k, ps, a});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Runs, ModelTest, ::testing::ValuesIn(allParams()), paramName);

}  // namespace
}  // namespace vvtest
