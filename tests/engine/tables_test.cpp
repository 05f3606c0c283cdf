// The handle tables: allocation, reuse, shrinking, limits and validation.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/table.h"
#include "engine/state.h"
#include "storage/file_control.h"
#include "storage/file_table.h"
#include "support/testkit.h"
#include "vadevudez.h"

using namespace vv;

namespace {

// Exercises the file and dictionary tables, where a handle is the index of a slot. Allocation
// takes a free slot before it grows the table, release empties a slot and cuts off the free ones
// at the end, and lookup returns null and raises a notice for a handle without an entry. Both
// tables belong to the engine state that all tests share, so TearDown empties them and checks that
// nothing is left. Separate tests cover the version check and the release of files whose thread
// has ended.
class TablesTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Leave both tables empty for the next test.
        for (std::int32_t i = engine().fileCount - 1; i >= 0; --i) releaseFileEntry(static_cast<std::int16_t>(i));
        // Dictionaries come second because releasing a file also releases a dictionary it owns.
        // The start index is read once, so i can point past a table that has shrunk meanwhile;
        // release ignores such handles.
        for (std::int32_t i = engine().dictCount - 1; i >= 0; --i) releaseDictEntry(static_cast<std::int16_t>(i));
        ASSERT_EQ(engine().fileCount, 0);
        ASSERT_EQ(engine().dictCount, 0);
    }
    std::int16_t newFile() {
        FileControl* fc = nullptr;
        std::int16_t h = allocFileEntry(7, &fc);
        // A handle of 0 or more must come with an entry; only a negative error code may leave fc
        // null.
        EXPECT_TRUE(h < 0 || fc != nullptr);
        return h;
    }
    std::int16_t newDict() {
        Dictionary* d = nullptr;
        return allocDictEntry(&d);
    }
    vvtest::NoticeCapture notices;
};

TEST_F(TablesTest, FreedSlotsAreReusedAndTrailingSlotsDropped) {
    EXPECT_EQ(newFile(), 0);
    EXPECT_EQ(newFile(), 1);
    releaseFileEntry(0);
    EXPECT_EQ(engine().fileCount, 2);
    EXPECT_EQ(newFile(), 0);  // reuse before growth

    EXPECT_EQ(newFile(), 2);
    releaseFileEntry(0);
    releaseFileEntry(1);
    EXPECT_EQ(engine().fileCount, 3);  // handle 2 still holds the table open
    // Slots 0 and 1 are free already, so this release takes the count from 3 straight to 0, and
    // the table itself is given up.
    releaseFileEntry(2);
    EXPECT_EQ(engine().fileCount, 0);
    EXPECT_EQ(engine().fileTable, nullptr);
    EXPECT_EQ(newFile(), 0);
    EXPECT_EQ(zngetnzn(), 1);
}

TEST_F(TablesTest, ShrinkStopsAtHighestOccupiedSlot) {
    for (int i = 0; i < 5; ++i) newDict();
    releaseDictEntry(2);
    releaseDictEntry(3);
    EXPECT_EQ(engine().dictCount, 5);
    // Slots 2 and 3 were free but lay below the occupied slot 4. Once that is released, 4, 3 and 2
    // are dropped together and the table ends after slot 1.
    releaseDictEntry(4);
    EXPECT_EQ(engine().dictCount, 2);
}

TEST_F(TablesTest, ReleasingBadHandlesDoesNothing) {
    newFile();
    // Slot 0 is the only one in use, so these are below the table, just past its end, far past it,
    // and the lowest 16-bit value. Release stays silent for them, where lookup raises a notice.
    for (std::int16_t h : {std::int16_t(-1), std::int16_t(1), std::int16_t(5000), std::int16_t(-32768)}) {
        releaseFileEntry(h);
        releaseDictEntry(h);
    }
    releaseFileEntry(0);
    releaseFileEntry(0);  // already released
    EXPECT_EQ(engine().fileCount, 0);
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(TablesTest, LookupRejectsBadHandlesAndReportsThem) {
    newFile();
    newDict();
    EXPECT_NE(lookupFile(0), nullptr);
    EXPECT_NE(lookupDictionary(0), nullptr);
    notices.clear();
    // Three handles and two lookups each make the six notices below, file first and dictionary
    // second. 0x8000 turns into -32768 as a 16-bit handle.
    for (std::int16_t h : {std::int16_t(-1), std::int16_t(1), std::int16_t(0x8000)}) {
        EXPECT_EQ(lookupFile(h), nullptr);
        EXPECT_EQ(lookupDictionary(h), nullptr);
    }
    ASSERT_EQ(notices.texts.size(), 6u);
    EXPECT_EQ(notices.texts[0], L"Erroneous filehandle");
    EXPECT_EQ(notices.texts[1], L"Erroneous databasehandle");
    EXPECT_EQ(zngetlasterror(1), ZN_E_BAD_FILE_HANDLE);
}

TEST_F(TablesTest, TableHoldsAt32000SlotsThenFails) {
    // ASSERT stops at the first wrong handle; EXPECT would go on and could print thousands of
    // failures.
    for (int i = 0; i < kMaxTableSlots; ++i) ASSERT_EQ(newDict(), i);
    notices.clear();
    EXPECT_EQ(newDict(), ZN_E_TOO_MANY_FILES);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"Too many files");
    EXPECT_EQ(engine().dictCount, kMaxTableSlots);
    releaseDictEntry(12345);
    // A full table accepts an entry again as soon as a slot is free, and the new entry gets just
    // that slot.
    EXPECT_EQ(newDict(), 12345);
}

TEST_F(TablesTest, FileEntryReleasesTheDictionaryItOwns) {
    std::int16_t d = newDict();
    std::int16_t keep = newDict();
    FileControl* fc = nullptr;
    std::int16_t h = allocFileEntry(7, &fc);
    fc->dictHandle = d;
    // With this flag set, releasing the file also releases slot d. The entry keep sits in a higher
    // slot and so holds the dictionary table open, which is why dictTable[d] can still be read
    // afterwards.
    fc->ownsDictionary = 1;
    releaseFileEntry(h);
    EXPECT_EQ(engine().dictTable[d], nullptr);
    EXPECT_NE(engine().dictTable[keep], nullptr);
}

TEST(EngineVersion, AcceptsCallersFrom2003040To2008110) {
    // The sign of the answer is the verdict: 2008110 for an accepted caller, -2008110 for a
    // refused one. The cases take both ends of the range and the numbers just outside them.
    struct { zn_long caller, answer; } cases[] = {
        {2003039, -2008110}, {2003040, 2008110}, {2008110, 2008110}, {2008111, -2008110}, {0, -2008110},
    };
    for (auto c : cases) EXPECT_EQ(doderavad_a64_direrer_oda(c.caller), c.answer) << c.caller;
    zn_reserved_67();
    zn_reserved_68();
}

// Runs last in this program: thread checking cannot be switched off again.
TEST(ThreadCheck, ReleasesOnlyFilesOfEndedThreads) {
    FileControl* fc = nullptr;
    zncheckthreads();  // off: nothing happens
    std::int16_t before = allocFileEntry(7, &fc);  // no owner recorded
    zncheckthreads();
    EXPECT_EQ(zngetnzn(), 1);

    znenablethreadcheck();
    std::int16_t mine = allocFileEntry(7, &fc);
    std::int16_t theirs = -1;
    std::thread t([&] {
        FileControl* other = nullptr;
        theirs = allocFileEntry(7, &other);
    });
    // The thread must have ended before zncheckthreads runs, or its file would still have a living
    // owner.
    t.join();
    EXPECT_EQ(zngetnzn(), 3);
    zncheckthreads();
    // Of three files only theirs goes: the owner of mine is this running thread, and before was
    // allocated before owners were recorded.
    EXPECT_EQ(zngetnzn(), 2);
    vvtest::NoticeCapture notices;
    EXPECT_EQ(lookupFile(theirs), nullptr);
    EXPECT_NE(lookupFile(mine), nullptr);
    EXPECT_NE(lookupFile(before), nullptr);
    releaseFileEntry(mine);
    releaseFileEntry(before);
    EXPECT_EQ(zngetnzn(), 0);
}

}  // namespace
