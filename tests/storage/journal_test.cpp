// The journal beside a data file: its bytes, the order of writes and syncs
// in a commit, the rollback of a hot journal (made by hand here, sound,
// torn and stale), by a writer, a reader and a reader in another process,
// recovery cut short and done again, and a failed commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/config.h"
#include "platform/fault.h"
#include "query/db_fixture.h"
#include "storage/journal.h"
#include "storage/page_store.h"
#include "storage/io_recorder.h"
#include "support/child_process.h"

namespace vvtest {
namespace {

constexpr int kPage = 512;

Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes part(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}
Bytes pageOf(const Bytes& file, int page) { return part(file, static_cast<std::size_t>(page) * kPage, kPage); }

// The journal's checksum as its format gives it: four lanes over 32-byte
// rounds (the rest zero-padded into one more), each word xored in,
// multiplied by the golden-ratio constant and xor-shifted by 29; then the
// length and the four lanes the same way, halved to 32 bits.
std::uint32_t checksum(std::uint32_t nonce, const Bytes& b) {
    const std::uint64_t mul = 0x9E3779B97F4A7C15ull;
    std::uint64_t lane[4] = {0x243F6A8885A308D3ull ^ nonce, 0x13198A2E03707344ull ^ nonce,
                             0xA4093822299F31D0ull ^ nonce, 0x082EFA98EC4E6C89ull ^ nonce};
    Bytes padded = b;
    padded.resize((b.size() + 31) / 32 * 32, 0);
    for (std::size_t i = 0; i < padded.size(); i += 32)
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w = 0;
            for (int j = 7; j >= 0; --j) w = (w << 8) | padded[i + 8 * static_cast<std::size_t>(k) + static_cast<std::size_t>(j)];
            lane[k] = (lane[k] ^ w) * mul;
            lane[k] ^= lane[k] >> 29;
        }
    std::uint64_t h = b.size();
    for (std::uint64_t v : lane) {
        h = (h ^ v) * mul;
        h ^= h >> 29;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

Bytes journalHeader(std::uint32_t nonce, std::uint32_t pages, const Bytes& headerImage) {
    Bytes h = Bytes{'V', 'V', 'J', 'O', 'U', 'R', 'N', 'L'} + le32(1) + le32(nonce) + le32(kPage) + le32(pages) +
              headerImage + Bytes(6, 0);
    return h + le32(checksum(nonce, h));
}
Bytes journalRecord(std::uint32_t nonce, std::uint32_t page, const Bytes& image) {
    Bytes r = le32(page) + image;
    return r + le32(checksum(nonce, r));
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override { vv::plat::setRetryDelayMs(0); }
    void TearDown() override {
        vv::setSyncMode(vv::SyncMode::Full);
        vv::setStoreBudgetPages(0);
        vv::fault::disarm();
        vv::plat::setRetryDelayMs(500);
    }
    std::string path() const { return dir.file("j.vdz"); }
    std::string journal() const { return path() + "-journal"; }

    // A file of six records over several pages, closed.
    void makeFile() {
        TestDb db;
        db.create(KeyLayout{0, 1, 4, 6}, kPage, Access::PerCall, path());
        for (int i = 0; i < 12; ++i) ASSERT_EQ(db.save(db.record("PERS", "R" + std::to_string(i), Bytes(150, static_cast<std::uint8_t>(i)))), 0);
    }
    Bytes recordOf(int i) {
        TestDb db;
        db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
        return db.record("PERS", "R" + std::to_string(i), Bytes(150, static_cast<std::uint8_t>(i)));
    }

    NoticeCapture notices;
    TempDir dir;
};

TEST_F(JournalTest, ACommitJournalsTheOriginalsFirstAndClearsTheHeaderLast) {
    makeFile();
    Bytes before = readFile(path());
    TestDb db;
    db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
    Recorder rec;
    // A new key: its data page (3, below the original end) and the counts.
    ASSERT_EQ(db.save(db.record("PERS", "R0a", Bytes(20, 0xAB))), 0);

    auto writes = rec.of(vv::plat::IoEvent::Write, true);
    ASSERT_EQ(writes.size(), 3u);
    const Bytes& j = writes[0].data;
    EXPECT_EQ(writes[0].offset, 0);
    ASSERT_GE(j.size(), 64u);
    std::uint32_t nonce = static_cast<std::uint32_t>(j[12] | (j[13] << 8) | (j[14] << 16) | (j[15] << 24));
    // One record for each page the save changed, in page order.
    const Bytes after = readFile(path());
    ASSERT_EQ(after.size(), before.size());
    std::vector<int> changed;
    Bytes expected = journalHeader(nonce, static_cast<std::uint32_t>(before.size() / kPage), part(before, 0, 30));
    for (int p = 1; p < static_cast<int>(before.size() / kPage); ++p)
        if (pageOf(before, p) != pageOf(after, p)) {
            changed.push_back(p);
            expected = expected + journalRecord(nonce, static_cast<std::uint32_t>(p), pageOf(before, p));
        }
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(j, expected);
    // The commit point: zeros over the header.
    EXPECT_EQ(writes[1].offset, 0);
    EXPECT_EQ(writes[1].data, Bytes(64, 0));
    // After its sync, one byte at the end makes the journal's size odd (the
    // new journal ended at an even size: nothing was added before the
    // pages were written in place).
    EXPECT_EQ(writes[2].offset, static_cast<std::int64_t>(j.size()));
    EXPECT_EQ(writes[2].data, Bytes(1, 0));

    int journalWrite = rec.first(vv::plat::IoEvent::Write, true);
    int firstInPlace = rec.first(vv::plat::IoEvent::Write, false);
    int journalSync = rec.first(vv::plat::IoEvent::Sync, true);
    int dataSync = rec.first(vv::plat::IoEvent::Sync, false);
    int cleared = rec.first(vv::plat::IoEvent::Write, true, journalWrite + 1);
    EXPECT_LT(journalWrite, journalSync);
    EXPECT_LT(journalSync, firstInPlace);
    EXPECT_LT(firstInPlace, dataSync);
    EXPECT_LT(dataSync, cleared);
    const int finalSync = rec.first(vv::plat::IoEvent::Sync, true, cleared);
    EXPECT_GT(finalSync, cleared);
    EXPECT_GT(rec.first(vv::plat::IoEvent::Write, true, cleared + 1), finalSync);
    // In place: the pages, then the counts (bytes 16..29).
    auto inPlace = rec.of(vv::plat::IoEvent::Write, false);
    ASSERT_EQ(inPlace.size(), changed.size() + 1);
    for (std::size_t i = 0; i < changed.size(); ++i) EXPECT_EQ(inPlace[i].offset, static_cast<std::int64_t>(changed[i]) * kPage);
    EXPECT_EQ(inPlace.back().offset, 16);
    EXPECT_EQ(inPlace.back().data, part(after, 16, 14));
    EXPECT_EQ(db.check(), "");
}

// A journal is judged by its size before its header: each commit point
// leaves the size odd, and the next commit makes it even again before its
// journal sync and before it writes in place.  The size is followed through
// the journal's writes and cuts, over commits of one record, of more (a new
// key that splits a page) and of one again after those.
TEST_F(JournalTest, TheSizeIsEvenWheneverAPageIsOverwritten) {
    makeFile();
    for (vv::SyncMode mode : {vv::SyncMode::Off, vv::SyncMode::Normal, vv::SyncMode::Full}) {
        SCOPED_TRACE(static_cast<int>(mode));
        vv::setSyncMode(mode);
        TestDb db;
        db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            std::int64_t size = static_cast<std::int64_t>(readFile(journal()).size());
            EXPECT_TRUE(size % 2 == 1 || size < 64);
            Recorder rec;
            const bool grow = i % 4 == 2;  // a new key of 200 bytes: a page splits now and then
            const std::string key = (grow ? "N" : "R") + std::to_string(grow ? 10 * static_cast<int>(mode) + i : i % 3);
            ASSERT_EQ(db.save(db.record("PERS", key, Bytes(grow ? 200 : 150, static_cast<std::uint8_t>(0x40 + i)))), 0);
            bool wroteInPlace = false, synced = false;
            for (const Event& e : rec.events) {
                if (e.journal && e.kind == vv::plat::IoEvent::Write)
                    size = std::max(size, e.offset + static_cast<std::int64_t>(e.data.size()));
                if (e.journal && e.kind == vv::plat::IoEvent::Truncate) size = e.offset;
                if (e.journal && e.kind == vv::plat::IoEvent::Sync && !synced) {
                    synced = true;
                    EXPECT_EQ(size % 2, 0) << "the journal's first sync carries an even size";
                }
                if (!e.journal && e.kind == vv::plat::IoEvent::Write && !wroteInPlace) {
                    wroteInPlace = true;
                    EXPECT_EQ(size % 2, 0);
                    EXPECT_GE(size, 64);
                    EXPECT_EQ(synced, mode != vv::SyncMode::Off);
                }
            }
            EXPECT_TRUE(wroteInPlace);
            EXPECT_TRUE(size % 2 == 1 || size < 64);
            EXPECT_EQ(static_cast<std::int64_t>(readFile(journal()).size()), size);
            EXPECT_FALSE(vv::hasHotJournal(dir.wfile("j.vdz").c_str()));
        }
        EXPECT_EQ(db.check(), "");
    }
}

// With Sync=Off a commit writes its journal once and marks it idle once:
// the header and the records, with zeros after them up to the size that
// makes the journal even, then (after the page in place) one byte more.  A
// journal left much longer than the commit needs (here by hand) gets the
// byte that makes it even on its own; after eight such commits in a row it
// is cut at the commit point to one byte short of the records, so that the
// next commit's write ends it again.
TEST_F(JournalTest, WithSyncOffACommitWritesTheJournalOnceAndMarksItIdleOnce) {
    makeFile();
    vv::setSyncMode(vv::SyncMode::Off);
    writeFile(journal(), Bytes(3001, 0x5A));
    TestDb db;
    db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
    const std::int64_t end = 64 + kPage + 8;  // header and one record
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        const Bytes before = readFile(path());
        const std::int64_t size = static_cast<std::int64_t>(readFile(journal()).size());
        Recorder rec;
        // A replacement of the same size: one page changes, no count.
        ASSERT_EQ(db.save(db.record("PERS", "R1", Bytes(150, static_cast<std::uint8_t>(0x60 + i)))), 0);
        const Bytes after = readFile(path());
        ASSERT_EQ(after.size(), before.size());
        int changed = -1;
        for (int p = 1; p < static_cast<int>(before.size() / kPage); ++p)
            if (pageOf(before, p) != pageOf(after, p)) {
                EXPECT_EQ(changed, -1);
                changed = p;
            }
        ASSERT_GT(changed, 0);
        std::vector<Event> journalEvents;
        for (const Event& e : rec.events)
            if (e.journal && (e.kind == vv::plat::IoEvent::Write || e.kind == vv::plat::IoEvent::Truncate))
                journalEvents.push_back(e);
        auto inPlace = rec.of(vv::plat::IoEvent::Write, false);
        ASSERT_EQ(inPlace.size(), 1u);
        EXPECT_EQ(inPlace[0].offset, static_cast<std::int64_t>(changed) * kPage);
        const int inPlaceAt = rec.first(vv::plat::IoEvent::Write, false);
        ASSERT_GE(journalEvents.size(), 2u);
        const Bytes& j = journalEvents[0].data;
        ASSERT_GE(j.size(), 64u);
        EXPECT_EQ(journalEvents[0].offset, 0);
        const std::uint32_t nonce = static_cast<std::uint32_t>(j[12] | (j[13] << 8) | (j[14] << 16) | (j[15] << 24));
        const Bytes records = journalHeader(nonce, static_cast<std::uint32_t>(before.size() / kPage), part(before, 0, 30)) +
                              journalRecord(nonce, static_cast<std::uint32_t>(changed), pageOf(before, changed));
        ASSERT_EQ(static_cast<std::int64_t>(records.size()), end);
        if (i < 8) {
            // 3001 bytes and more: too far to pad; one byte makes it even,
            // one more odd, and the eighth time the commit point cuts it to
            // 583 bytes (odd) instead.
            EXPECT_EQ(size, 3001 + 2 * i);
            ASSERT_EQ(journalEvents.size(), 3u);
            EXPECT_EQ(j, records);
            EXPECT_EQ(journalEvents[1].kind, vv::plat::IoEvent::Write);
            EXPECT_EQ(journalEvents[1].offset, size);
            EXPECT_EQ(journalEvents[1].data, Bytes(1, 0));
            if (i < 7) {
                EXPECT_EQ(journalEvents[2].kind, vv::plat::IoEvent::Write);
                EXPECT_EQ(journalEvents[2].offset, size + 1);
                EXPECT_EQ(journalEvents[2].data, Bytes(1, 0));
                EXPECT_EQ(static_cast<std::int64_t>(readFile(journal()).size()), size + 2);
            } else {
                EXPECT_EQ(journalEvents[2].kind, vv::plat::IoEvent::Truncate);
                EXPECT_EQ(journalEvents[2].offset, end - 1);
                EXPECT_EQ(readFile(journal()), part(records, 0, static_cast<std::size_t>(end - 1)));
            }
        } else {
            // 583, 585, 587 bytes: the write ends the journal one byte
            // further, at an even size; the commit point adds one byte.
            ASSERT_EQ(journalEvents.size(), 2u);
            EXPECT_EQ(size, end - 1 + 2 * (i - 8));
            EXPECT_EQ(j, records + Bytes(static_cast<std::size_t>(size + 1 - end), 0));
            EXPECT_EQ(journalEvents[1].kind, vv::plat::IoEvent::Write);
            EXPECT_EQ(journalEvents[1].offset, size + 1);
            EXPECT_EQ(journalEvents[1].data, Bytes(1, 0));
            EXPECT_EQ(readFile(journal()), records + Bytes(static_cast<std::size_t>(size + 2 - end), 0));
        }
        // The journal is written before the page, the idle mark after it.
        EXPECT_LT(rec.first(vv::plat::IoEvent::Write, true), inPlaceAt);
        int lastJournal = -1;
        for (int k = 0; k < static_cast<int>(rec.events.size()); ++k)
            if (rec.events[static_cast<std::size_t>(k)].journal) lastJournal = rec.events[static_cast<std::size_t>(k)].kind == vv::plat::IoEvent::Close ? lastJournal : k;
        EXPECT_GT(lastJournal, inPlaceAt);
        EXPECT_TRUE(rec.of(vv::plat::IoEvent::Sync, true).empty());
        EXPECT_FALSE(vv::hasHotJournal(dir.wfile("j.vdz").c_str()));
    }
    EXPECT_EQ(db.check(), "");
}

// A sound header in a journal of odd size is no journal: a commit leaves
// one so only before it writes anything in place.  At an even size the same
// journal is rolled back.
// A journal found beside the file may have been made by a process that died
// before its first commit: its name may not be on disk yet.  The first
// commit that syncs the journal syncs its directory too, before any page is
// written in place.
TEST_F(JournalTest, AJournalFoundEmptyHasItsDirectorySyncedBeforeThePagesGoInPlace) {
    for (vv::SyncMode mode : {vv::SyncMode::Normal, vv::SyncMode::Full}) {
        SCOPED_TRACE(static_cast<int>(mode));
        makeFile();
        writeFile(journal(), Bytes{});
        vv::setSyncMode(mode);
        TestDb db;
        db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
        Recorder rec;
        ASSERT_EQ(db.save(db.record("PERS", "R1", Bytes(90, 0x77))), 0);
        const int journalSync = rec.first(vv::plat::IoEvent::Sync, true);
        const int dirSync = rec.first(vv::plat::IoEvent::SyncDir, true);
        const int firstInPlace = rec.first(vv::plat::IoEvent::Write, false);
        ASSERT_GE(journalSync, 0);
        ASSERT_GE(firstInPlace, 0);
        EXPECT_GT(dirSync, journalSync);
        EXPECT_LT(dirSync, firstInPlace);
        db.close();
    }
}

TEST_F(JournalTest, AJournalOfOddSizeIsNotRolledBack) {
    makeFile();
    const Bytes before = readFile(path());
    const std::uint32_t pages = static_cast<std::uint32_t>(before.size() / kPage);
    const Bytes marked = journalHeader(9, pages, part(before, 0, 30)) + journalRecord(9, 3, Bytes(kPage, 0x99));
    for (bool odd : {true, false}) {
        SCOPED_TRACE(odd ? "odd" : "even");
        writeFile(path(), before);
        writeFile(journal(), odd ? marked + Bytes(1, 0) : marked);
        EXPECT_EQ(vv::hasHotJournal(dir.wfile("j.vdz").c_str()), !odd);
        TestDb db;
        db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
        (void)TestDb::take(db.find(recordOf(2)));
        Bytes expected = before;
        if (!odd) std::fill(expected.begin() + 3 * kPage, expected.begin() + 4 * kPage, 0x99);
        EXPECT_EQ(readFile(path()), expected);
    }
}

TEST_F(JournalTest, SyncsPerCommitFollowTheSetting) {
    makeFile();
    struct Case {
        vv::SyncMode mode;
        std::size_t journalSyncs, dataSyncs;
    };
    for (Case c : {Case{vv::SyncMode::Full, 2, 1}, Case{vv::SyncMode::Normal, 1, 1}, Case{vv::SyncMode::Off, 0, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        vv::setSyncMode(c.mode);
        TestDb db;
        db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
        Recorder rec;
        ASSERT_EQ(db.save(db.record("PERS", "R1", Bytes(90, 0x77))), 0);
        EXPECT_EQ(rec.of(vv::plat::IoEvent::Sync, true).size(), c.journalSyncs);
        EXPECT_EQ(rec.of(vv::plat::IoEvent::Sync, false).size(), c.dataSyncs);
        // Reading never syncs anything.
        rec.events.clear();
        EXPECT_FALSE(TestDb::take(db.find(db.record("PERS", "R1"))).empty());
        EXPECT_TRUE(rec.of(vv::plat::IoEvent::Sync, false).empty());
        EXPECT_TRUE(rec.of(vv::plat::IoEvent::Sync, true).empty());
        // A file let go leaves no journal behind.
        db.close();
        EXPECT_FALSE(vv::plat::fileExists(dir.wfile("j.vdz-journal").c_str()));
    }
}

// A file damaged the way a commit cut short leaves it, and a journal made
// by hand for it.
struct HotCase {
    const char* name;
    bool tornLast;       // the last record ends early
    bool staleSecond;    // the second record has another nonce
    bool badHeader;      // the header's checksum is wrong: no journal at all
    bool reader;         // opened for reading, else for update
};

class HotJournalTest : public JournalTest, public ::testing::WithParamInterface<HotCase> {};

TEST_P(HotJournalTest, IsRolledBackUpToItsLastSoundRecord) {
    const HotCase& c = GetParam();
    makeFile();
    const Bytes before = readFile(path());
    const std::uint32_t pages = static_cast<std::uint32_t>(before.size() / kPage);
    ASSERT_GE(pages, 6u);
    const std::uint32_t nonce = 0x5EEDF00D;

    // The commit cut short had overwritten pages 3 and 4 and the counts,
    // and added two pages.  Records: 3, 4 sound; then one for page 5 whose
    // image is garbage: applied only if the reading does not stop before
    // it (a stale or torn record must stop it, and such a page was never
    // overwritten).
    Bytes damaged = before;
    std::fill(damaged.begin() + 3 * kPage, damaged.begin() + 5 * kPage, 0xEE);
    damaged[16] = 0x7F;
    damaged[22] = 0x55;
    damaged.insert(damaged.end(), 2 * kPage, 0xCC);
    Bytes j = journalHeader(nonce, pages, part(before, 0, 30));
    if (c.badHeader) j[60] ^= 1;
    j = j + journalRecord(nonce, 3, pageOf(before, 3));
    j = j + journalRecord(c.staleSecond ? nonce + 1 : nonce, 4, pageOf(before, 4));
    if (c.staleSecond) damaged = [&] { Bytes d = damaged; std::copy_n(before.begin() + 4 * kPage, kPage, d.begin() + 4 * kPage); return d; }();
    Bytes garbage = journalRecord(nonce, 5, Bytes(kPage, 0x99));
    if (c.tornLast) garbage.resize(garbage.size() / 2);
    if (c.tornLast || c.staleSecond) j = j + garbage;
    writeFile(path(), c.badHeader ? before : damaged);
    writeFile(journal(), j);

    EXPECT_EQ(vv::hasHotJournal(dir.wfile("j.vdz").c_str()), !c.badHeader);
    TestDb db;
    db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
    if (c.reader) {
        EXPECT_EQ(TestDb::take(db.find(recordOf(2))), recordOf(2));
    } else {
        EXPECT_EQ(db.save(recordOf(2)), 0);  // the same bytes again: the file stays as it was
    }
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(db.check(), "");
    EXPECT_FALSE(vv::hasHotJournal(dir.wfile("j.vdz").c_str()));
    if (!c.badHeader) {
        EXPECT_EQ(part(readFile(journal()), 0, 64), Bytes(64, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotJournalTest,
    ::testing::Values(HotCase{"Sound", false, false, false, true}, HotCase{"SoundByAWriter", false, false, false, false},
                      HotCase{"TornLastRecord", true, false, false, true},
                      HotCase{"StaleSecondRecord", false, true, false, false},
                      HotCase{"NoSoundHeader", false, false, true, true}),
    [](const ::testing::TestParamInfo<HotCase>& i) { return std::string(i.param.name); });

TEST_F(JournalTest, RecoveryCutShortIsDoneAgainByTheNextOpening) {
    makeFile();
    const Bytes before = readFile(path());
    const std::uint32_t pages = static_cast<std::uint32_t>(before.size() / kPage);
    Bytes damaged = before;
    std::fill(damaged.begin() + kPage, damaged.end(), 0xEE);
    Bytes j = journalHeader(7, pages, part(before, 0, 30));
    for (std::uint32_t p = 1; p < pages; ++p) j = j + journalRecord(7, p, pageOf(before, p));
    writeFile(path(), damaged);
    writeFile(journal(), j);

    TestDb db;
    db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
    {
        // The rollback stops after its second page.
        vv::fault::Scope plan(vv::plat::FaultPoint::Write, 3, true);
        EXPECT_EQ(db.find(recordOf(0)), nullptr);
        EXPECT_NE(zngetlasterror(db.handle()), 0);
    }
    EXPECT_TRUE(vv::hasHotJournal(dir.wfile("j.vdz").c_str()));
    EXPECT_EQ(TestDb::take(db.find(recordOf(0))), recordOf(0));
    EXPECT_EQ(readFile(path()), before);
    // Rolled back once more (the same journal, as after a crash right after
    // the rollback), the file does not change.
    writeFile(journal(), j);
    EXPECT_EQ(TestDb::take(db.find(recordOf(5))), recordOf(5));
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(db.check(), "");
}

VVTEST_CHILD_ROLE(readAfterCrash) {
    // The database is opened from the file alone (its header gives the
    // dictionary), then one record is read.
    vv::plat::setRetryDelayMs(0);
    std::int16_t h = znopendatabase(nullptr, arg.c_str(), 0);
    if (h < 0) return 10;
    void* r = znfindrec(h, "PERS", "R3    ", 0);
    int rc = r ? 0 : 11;
    znreleaserec(r);
    znreleasefile(h);
    return rc;
}

TEST_F(JournalTest, AReaderInAnotherProcessRollsBackAHotJournal) {
    makeFile();
    const Bytes before = readFile(path());
    const std::uint32_t pages = static_cast<std::uint32_t>(before.size() / kPage);
    Bytes damaged = before;
    std::fill(damaged.begin() + kPage, damaged.end(), 0xEE);
    Bytes j = journalHeader(99, pages, part(before, 0, 30));
    for (std::uint32_t p = 1; p < pages; ++p) j = j + journalRecord(99, p, pageOf(before, p));
    writeFile(path(), damaged);
    writeFile(journal(), j);

    vvtest::ChildProcess child("readAfterCrash", path());
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(readFile(path()), before);
    EXPECT_FALSE(vv::hasHotJournal(dir.wfile("j.vdz").c_str()));
}

// What another process does to a data file and its journal between two
// saves of the test (arg: "what path").  It ends without letting its handle
// go (which would remove the journal), unless that is what it does.
//   saves        three saves of its own, each a commit through the journal
//   lets go      reads a record and lets its handle go: the idle journal goes
//   recreates    makes a new data file of the name (the journal goes) and
//                saves a record into it (a new journal is made)
//   rolls back   writes a hot journal of the file into the journal there,
//                damages the pages it holds, and reads: the read rolls back
//   puts hot     puts a hot journal in place of the journal by a rename and
//                damages the pages it holds, and does nothing more
//   replaces     puts a copy of the data file with one record more in its
//                place by a rename
VVTEST_CHILD_ROLE(journalNeighbour) {
    vv::plat::setRetryDelayMs(0);
    const std::size_t space = arg.find(' ');
    const std::string what = arg.substr(0, space), data = arg.substr(space + 1), jp = data + "-journal";
    const KeyLayout layout{0, 1, 4, 6};
    auto hotJournalFor = [&](const Bytes& file) {
        const std::uint32_t pages = static_cast<std::uint32_t>(file.size() / kPage);
        Bytes j = journalHeader(0xC0FFEE, pages, part(file, 0, 30));
        for (std::uint32_t p = 1; p < pages; ++p) j = j + journalRecord(0xC0FFEE, p, pageOf(file, p));
        Bytes damaged = file;
        std::fill(damaged.begin() + kPage, damaged.end(), 0xEE);
        return std::make_pair(j, damaged);
    };
    if (what == "saves" || what == "lets-go") {
        TestDb db;
        db.attach(layout, kPage, data);
        if (what == "saves") {
            for (int i = 0; i < 3; ++i)
                if (db.save(db.record("PERS", "S" + std::to_string(i), Bytes(60 + 90 * i, 0x5A))) != 0) return 1;
            std::_Exit(0);
        }
        if (db.find(db.record("PERS", "R1")) == nullptr) return 2;
        db.close();
        return vv::plat::fileExists(std::wstring(jp.begin(), jp.end()).c_str()) ? 3 : 0;
    }
    if (what == "recreates") {
        TestDb db;
        db.create(layout, kPage, Access::PerCall, data);
        if (db.save(db.record("PERS", "C1", Bytes(100, 0xC1))) != 0) return 4;
        std::_Exit(0);
    }
    if (what == "rolls-back") {
        const Bytes before = readFile(data);
        auto [j, damaged] = hotJournalFor(before);
        writeFile(jp, j);  // into the journal file there, not a new one
        writeFile(data, damaged);
        TestDb db;
        db.attach(layout, kPage, data);
        if (db.find(db.record("PERS", "R1")) == nullptr || readFile(data) != before) return 5;
        std::_Exit(0);
    }
    if (what == "puts-hot") {
        const Bytes before = readFile(data);
        auto [j, damaged] = hotJournalFor(before);
        writeFile(jp + ".new", j);
        std::filesystem::rename(jp + ".new", jp);
        writeFile(data, damaged);
        return 0;
    }
    if (what == "replaces") {
        const std::string copy = data + ".copy";
        writeFile(copy, readFile(data));
        {
            TestDb db;
            db.attach(layout, kPage, copy);
            if (db.save(db.record("PERS", "D1", Bytes(120, 0xD1))) != 0) return 6;
        }
        std::filesystem::rename(copy, data);
        return 0;
    }
    return 9;
}

// A per-call handle keeps its journal open from one call to the next; what
// other processes do to the journal and the data file in between must not
// mislead it.  After each thing another process does, the next save writes
// its journal into the file that is at the journal's name then (its records
// are found there), never overwrites a page while that file's size says it
// is idle, rolls back a hot journal put there, and goes into the data file
// at the name.
TEST_F(JournalTest, AJournalKeptOpenFollowsWhatOtherProcessesDoBetweenCalls) {
    struct Case {
        const char* what;
        const char* childKey;  // a record the other process left in the file, or ""
        bool oldRecordsStay;   // the records of makeFile are still there
    };
    for (vv::SyncMode mode : {vv::SyncMode::Off, vv::SyncMode::Full}) {
        for (Case c : {Case{"saves", "S2", true}, Case{"lets-go", "", true}, Case{"recreates", "C1", false},
                       Case{"rolls-back", "", true}, Case{"puts-hot", "", true}, Case{"replaces", "D1", true}}) {
            SCOPED_TRACE(std::string(c.what) + (mode == vv::SyncMode::Off ? ", Sync=Off" : ", Sync=Full"));
            makeFile();
            vv::setSyncMode(mode);
            TestDb db;
            db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
            ASSERT_EQ(db.save(db.record("PERS", "R1", Bytes(150, 0x71))), 0);
            ASSERT_TRUE(vv::plat::fileExists(dir.wfile("j.vdz-journal").c_str()));
            {
                vvtest::ChildProcess child("journalNeighbour", std::string(c.what) + " " + path());
                ASSERT_TRUE(child.started());
                ASSERT_EQ(child.wait(), 0);
            }
            std::int64_t size = static_cast<std::int64_t>(readFile(journal()).size());
            Recorder rec;
            ASSERT_EQ(db.save(db.record("PERS", "NEW", Bytes(150, 0x72))), 0);

            // The journal's size as the file at its name has it, followed
            // through this save's writes to the journal.
            bool wroteInPlace = false;
            const Bytes* first = nullptr;
            for (const Event& e : rec.events) {
                if (e.journal && e.kind == vv::plat::IoEvent::Write) {
                    size = std::max(size, e.offset + static_cast<std::int64_t>(e.data.size()));
                    if (!first && e.offset == 0 && e.data.size() > 64 && e.data != Bytes(64, 0)) first = &e.data;
                }
                if (e.journal && e.kind == vv::plat::IoEvent::Truncate) size = e.offset;
                if (e.journal && e.kind == vv::plat::IoEvent::Create) size = 0;
                if (!e.journal && e.kind == vv::plat::IoEvent::Write && first && !wroteInPlace) {
                    wroteInPlace = true;
                    EXPECT_EQ(size % 2, 0) << "a page overwritten while the journal looks idle";
                    EXPECT_GE(size, 64);
                }
            }
            ASSERT_NE(first, nullptr) << "no journal written";
            EXPECT_TRUE(wroteInPlace);
            // The records written are those of the file at the name.
            const Bytes atName = readFile(journal());
            EXPECT_EQ(static_cast<std::int64_t>(atName.size()), size);
            ASSERT_GE(atName.size(), first->size());
            EXPECT_EQ(part(atName, 64, first->size() - 64), part(*first, 64, first->size() - 64));
            EXPECT_FALSE(vv::hasHotJournal(dir.wfile("j.vdz").c_str()));

            EXPECT_EQ(db.check(), "");
            EXPECT_FALSE(TestDb::take(db.find(db.record("PERS", "NEW"))).empty());
            if (*c.childKey) {
                EXPECT_FALSE(TestDb::take(db.find(db.record("PERS", c.childKey))).empty());
            }
            EXPECT_EQ(TestDb::take(db.find(recordOf(5))).empty(), !c.oldRecordsStay);
            db.close();
            EXPECT_FALSE(vv::plat::fileExists(dir.wfile("j.vdz-journal").c_str()));
        }
    }
}

TEST_F(JournalTest, CreatingAFileRemovesAJournalLeftBesideIt) {
    makeFile();
    const Bytes old = readFile(path());
    // A hot journal of the old file: rolled back onto the new one it would
    // bring the old pages back.
    Bytes j = journalHeader(5, static_cast<std::uint32_t>(old.size() / kPage), part(old, 0, 30));
    for (std::uint32_t p = 1; p < old.size() / kPage; ++p) j = j + journalRecord(5, p, pageOf(old, p));
    writeFile(journal(), j);
    TestDb db;
    db.create(KeyLayout{0, 1, 4, 6}, kPage, Access::PerCall, path());
    EXPECT_FALSE(vv::plat::fileExists(dir.wfile("j.vdz-journal").c_str()));
    EXPECT_EQ(db.find(recordOf(1)), nullptr);
    EXPECT_EQ(readFile(path()).size(), 4u * kPage);
    EXPECT_EQ(db.check(), "");
}

TEST_F(JournalTest, QuickUpdateWritesNothingInPlaceBeforeItsCommitAndSpillsThroughTheJournal) {
    auto run = [&](std::int32_t budget, Recorder* rec) {
        vv::setStoreBudgetPages(budget);
        TestDb db;
        db.create(KeyLayout{0, 1, 4, 6}, kPage, Access::QuickUpdate, path());
        std::size_t start = rec ? rec->events.size() : 0;
        for (int i = 0; i < 40; ++i) EXPECT_EQ(db.save(db.record("PERS", "Q" + std::to_string(i), Bytes(120, static_cast<std::uint8_t>(i)))), 0);
        if (rec && budget == 0) {
            for (std::size_t e = start; e < rec->events.size(); ++e)
                EXPECT_FALSE(rec->events[e].kind == vv::plat::IoEvent::Write && !rec->events[e].journal)
                    << "a page of the batch reached the data file before the commit";
        }
        EXPECT_EQ(znflush(db.handle()), 0);
        EXPECT_EQ(db.check(), "");
        db.close();
        return readFile(path());
    };
    const Bytes whole = run(0, nullptr);
    Recorder quiet;
    EXPECT_EQ(run(0, &quiet), whole);

    // With room for 4 pages the batch spills; each spill writes the
    // originals to the journal and syncs it before the first page goes in
    // place, and the file after the commit is the same.
    Recorder rec;
    EXPECT_EQ(run(4, &rec), whole);
    int created = rec.first(vv::plat::IoEvent::Close, false);  // the new file written and closed
    int reopened = rec.first(vv::plat::IoEvent::Open, false, created + 1);
    int firstInPlace = rec.first(vv::plat::IoEvent::Write, false, reopened + 1);
    int flushAt = -1;
    for (int i = reopened + 1; i < static_cast<int>(rec.events.size()); ++i)
        if (rec.events[static_cast<std::size_t>(i)].kind == vv::plat::IoEvent::Write && !rec.events[static_cast<std::size_t>(i)].journal) flushAt = i;
    ASSERT_GT(firstInPlace, 0);
    int journalSync = rec.first(vv::plat::IoEvent::Sync, true, reopened + 1);
    EXPECT_LT(rec.first(vv::plat::IoEvent::Write, true, reopened + 1), journalSync);
    EXPECT_LT(journalSync, firstInPlace);
    EXPECT_LT(firstInPlace, flushAt);
}

TEST_F(JournalTest, AFailedCommitLeavesTheFileAsItWas) {
    makeFile();
    const Bytes before = readFile(path());
    struct Case {
        vv::plat::FaultPoint point;
        std::int64_t nth;
        bool persistent;
    };
    // Writes of a commit: the journal, the page in place, the counts, the
    // cleared header.  Syncs: the journal, the data file.
    for (Case c : {Case{vv::plat::FaultPoint::Write, 2, false}, Case{vv::plat::FaultPoint::Write, 3, false},
                   Case{vv::plat::FaultPoint::Write, 4, false}, Case{vv::plat::FaultPoint::Sync, 2, false},
                   Case{vv::plat::FaultPoint::Write, 2, true}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.point)) + ":" + std::to_string(c.nth) + (c.persistent ? "+" : ""));
        TestDb db;
        db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
        Bytes r = db.record("PERS", "NEW", Bytes(100, 0x42));
        {
            vv::fault::Scope plan(c.point, c.nth, c.persistent);
            EXPECT_EQ(db.save(r), ZN_E_IO);
        }
        // A rollback that failed too leaves the journal for the next
        // opening, which this find is.
        EXPECT_EQ(db.find(r), nullptr);
        EXPECT_EQ(readFile(path()), before);
        EXPECT_EQ(db.check(), "");
        EXPECT_FALSE(vv::hasHotJournal(dir.wfile("j.vdz").c_str()));
    }
}

// Per call the root is read into its slot alone, not kept in the store as
// the pages below it are: a save that changes it (an index page splits)
// has its original read from the file again for the journal.  A commit
// that fails after the journal is written puts the root back as it puts
// back every other page.
TEST_F(JournalTest, AFailedCommitThatChangesTheRootLeavesTheFileAsItWas) {
    Bytes before, next;
    {
        TestDb db;
        db.create(KeyLayout{0, 1, 4, 6}, kPage, Access::PerCall, path());
        for (int i = 0; next.empty(); ++i) {
            ASSERT_LT(i, 2000) << "no save changed the root";
            char obj[8];
            std::snprintf(obj, sizeof obj, "R%04d", i);
            Bytes r = db.record("PERS", obj, Bytes(150, static_cast<std::uint8_t>(i)));
            const Bytes was = readFile(path());
            ASSERT_EQ(db.save(r), 0);
            const int root = was[18] | was[19] << 8;
            if (pageOf(readFile(path()), root) != pageOf(was, root)) {
                before = was;
                next = r;
            }
        }
    }
    // The save fails at the fault; the file must be as it was, whole, with
    // no hot journal beside it once the find after (an opening, which
    // finishes a rollback that failed too) is done.
    auto failedSave = [&](vv::plat::FaultPoint point, std::int64_t nth, bool persistent) {
        SCOPED_TRACE(std::to_string(static_cast<int>(point)) + ":" + std::to_string(nth) + (persistent ? "+" : ""));
        writeFile(path(), before);
        TestDb db;
        db.attach(KeyLayout{0, 1, 4, 6}, kPage, path());
        {
            vv::fault::Scope plan(point, nth, persistent);
            EXPECT_EQ(db.save(next), ZN_E_IO);
        }
        EXPECT_EQ(TestDb::take(db.find(next)), Bytes{});
        EXPECT_EQ(readFile(path()), before) << "the root, page " << (before[18] | before[19] << 8);
        EXPECT_EQ(db.check(), "");
        EXPECT_FALSE(vv::hasHotJournal(dir.wfile("j.vdz").c_str()));
    };
    // Writes: the journal first, then the pages in place, the counts and
    // the cleared header; syncs: the journal's, the data file's.
    for (std::int64_t nth : {2, 3, 4, 5}) failedSave(vv::plat::FaultPoint::Write, nth, false);
    failedSave(vv::plat::FaultPoint::Sync, 2, false);
    failedSave(vv::plat::FaultPoint::Write, 3, true);
}

}  // namespace
}  // namespace vvtest
