// Merging a stream into an open data file of the same layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/check.h"
#include "stream/stream_db.h"
#include "stream/stream_testing.h"

using namespace vvtest;

namespace {

// Streams are written from one database and merged into another, which is then checked for its
// records, attachments and count. Databases opened with a path are closed and reopened before most
// of the content checks, so that these see what the file holds. A merge saves record by record and
// is not undone on failure: records saved before the error stay. Refusals for the layout, the mode
// or the handle, by contrast, come before the first record is saved.
const KeyLayout kLayout{1024, 12, 1, 4, 8, "class 4 + object 8"};

class MergeTest : public StreamTest {
protected:
    std::wstring wpath(const char* name) const { return dir.wfile(name); }
    // Writes a stream file of records `keys` (no attachments).
    void writeSource(const std::vector<int>& keys, const char* name) {
        // Without a path the source lives in memory, so the stream is the one file this leaves
        // behind.
        TestDb src(kLayout);
        ASSERT_GE(src.h, 0);
        for (int i : keys) src.save(i);
        ASSERT_EQ(znwritestream(src.h, dir.file(name).c_str()), 0);
    }
    // Gives the numbers in the order the database returns its records, so the caller can check
    // order as well as content. The file must not be open elsewhere in the test; the callers close
    // it by ending a scope first.
    std::vector<int> keysIn(const char* dataFile) {
        TestDb db(kLayout, wpath(dataFile), false);
        std::vector<int> out;
        for (const Stored& s : contents(db.h)) {
            // The 8 object bytes start at 6, behind the length word (2) and the class (4). The
            // first character is dropped and stoi stops at the padding, so "K100" padded to 8
            // gives 100.
            std::string obj(s.record.begin() + 6, s.record.begin() + 14);
            out.push_back(std::stoi(obj.substr(1)));
        }
        return out;
    }
};

TEST_F(MergeTest, ReplacesRecordsAndKeepsAttachmentsTheStreamDoesNotCarry) {
    TestDb target(kLayout, wpath("data.dat"));
    ASSERT_GE(target.h, 0);
    target.save(1, "old attachment of 1");
    target.save(2);
    target.save(3, "three");

    TestDb src(kLayout);
    ASSERT_GE(src.h, 0);
    void* changed = src.record(1);
    ASSERT_EQ(zninsertatt(src.h, &changed, kTextAtt, "changed", 7), 0);
    ASSERT_EQ(znsaverec(src.h, changed), 0);
    src.save(3, "new three");
    src.save(4);
    // The source holds 1, 3 and 4, so index 1 here is record 3 and index 2 is record 4. In the
    // merged file the same records stand at 2 and 3.
    std::vector<Stored> fromStream = contents(src.h);
    ASSERT_EQ(znwritestream(src.h, dir.file("s.str").c_str()), 0);
    // Must be taken before the merge, as the expected values for what it should leave alone.
    std::vector<Stored> before = contents(target.h);

    ASSERT_EQ(znreadstreamto(target.h, dir.file("s.str").c_str()), 0);
    target.close();

    TestDb again(kLayout, wpath("data.dat"), false);
    ASSERT_GE(again.h, 0);
    std::vector<Stored> after = contents(again.h);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0].record, bytesOf(changed));
    EXPECT_EQ(after[0].attachment, before[0].attachment);  // kept
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], fromStream[1]);  // replaced, with the stream's attachment
    EXPECT_EQ(after[3], fromStream[2]);
    // Records 1 and 3 replace their namesakes and 4 is new: 3 + 1 = 4, not 6.
    EXPECT_EQ(zngetnrecs(again.h), 4);
    // Kept until here because its bytes are the expected value of the first record.
    znreleaserec(changed);
}

TEST_F(MergeTest, AnotherLayoutIsRefusedAndChangesNothing) {
    writeSource({1, 2}, "s.str");
    // Each layout is valid in itself, for example 14 = 4 + 10, so the refusal comes from the
    // comparison with the stream's layout.
    const KeyLayout others[] = {
        {1024, 14, 1, 4, 10, "longer object identifier"},
        {2048, 12, 1, 4, 8, "other page size"},
        {1024, 8, 2, 4, 8, "key of the object identifier alone"},
        {1024, 11, 1, 3, 8, "shorter class identifier"},
        {1024, -4, 2, 4, 4, "numeric object identifiers"},
    };
    int n = 0;
    for (const KeyLayout& k : others) {
        std::string name = "other" + std::to_string(n++) + ".dat";
        TestDb target(k, dir.wfile(name));
        ASSERT_GE(target.h, 0) << k.name;
        void* r = zncreaterec(target.h, "CL", nullptr);
        std::int32_t num = 7;
        // Numeric layouts take the identifier as a pointer to a 32-bit number, the others as text,
        // so it is set here and not in zncreaterec.
        znsetID(target.h, r, nullptr, target.numeric() ? static_cast<const void*>(&num) : "K7");
        ASSERT_EQ(znsaverec(target.h, r), 0);
        znreleaserec(r);
        // Read after the save, so that the same bytes after the refusal show the merge wrote
        // nothing to the file.
        std::vector<std::uint8_t> bytes = readFile(dir.file(name));

        notices.clear();
        EXPECT_EQ(znreadstreamto(target.h, dir.file("s.str").c_str()), ZN_E_DIFFERENT_STRUCTURE) << k.name;
        ASSERT_EQ(notices.texts.size(), 1u) << k.name;
        EXPECT_EQ(notices.texts[0], L"Different file structures\r\n" + dir.wfile("s.str")) << k.name;
        EXPECT_EQ(readFile(dir.file(name)), bytes) << k.name;
        EXPECT_EQ(zngetnrecs(target.h), 1) << k.name;
    }
}

TEST_F(MergeTest, FailedMergeKeepsTheRecordsSavedBeforeIt) {
    {
        TestDb target(kLayout, wpath("data.dat"));
        ASSERT_GE(target.h, 0);
        target.save(100);
    }
    writeSource({1, 2, 3, 4, 5}, "s.str");
    std::vector<std::uint8_t> whole = readFile(dir.file("s.str"));

    // Cut inside the last record: the four before it are stored.
    std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 9);
    writeFile(dir.file("cut.str"), cut);
    {
        TestDb target(kLayout, wpath("data.dat"), false);
        EXPECT_EQ(znreadstreamtow(target.h, dir.wfile("cut.str").c_str()), ZN_E_IO);
        EXPECT_TRUE(shown(notices, L"I/O error\r\n" + dir.wfile("cut.str")));
    }
    // Keys sort as text, which puts 100 between 1 and 2.
    EXPECT_EQ(keysIn("data.dat"), (std::vector<int>{1, 100, 2, 3, 4}));

    // A block of an unknown kind where the end should be: all five stored.
    std::vector<std::uint8_t> damaged(whole.begin(), whole.end() - 6);
    Bytes tail;
    // The payload matters: an unknown block of length 0 would be skipped.
    tail.s16(77).s32(2).s16(0);
    damaged.insert(damaged.end(), tail.v.begin(), tail.v.end());
    writeFile(dir.file("damaged.str"), damaged);
    {
        TestDb target(kLayout, wpath("data.dat"), false);
        EXPECT_EQ(znreadstreamto(target.h, dir.file("damaged.str").c_str()), ZN_E_IO);
    }
    // The head of the unknown block releases record 5 before the block is refused. Records 1 to 4
    // were there from the first merge and are replaced, not doubled.
    EXPECT_EQ(keysIn("data.dat"), (std::vector<int>{1, 100, 2, 3, 4, 5}));
}

TEST_F(MergeTest, RefusedBeforeAnythingIsRead) {
    writeSource({1}, "s.str");
    TestDb target(kLayout, wpath("data.dat"));
    ASSERT_GE(target.h, 0);

    ASSERT_EQ(znbeginquickread(target.h), 0);
    EXPECT_EQ(znreadstreamto(target.h, dir.file("s.str").c_str()), ZN_E_READ_ONLY);
    // The quick read has to end here, or the calls below would be refused as read-only and not for
    // their own reasons.
    EXPECT_EQ(znendquick(target.h), 0);

    EXPECT_EQ(znreadstreamto(-3, dir.file("s.str").c_str()), ZN_E_BAD_FILE_HANDLE);

    notices.clear();
    EXPECT_EQ(znreadstreamto(target.h, dir.file("missing.str").c_str()), ZN_E_IO);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"I/O error\r\n" + dir.wfile("missing.str"));

    writeFile(dir.file("text.str"), Bytes{}.text("just some text, not a stream").v);
    notices.clear();
    // The wrong signature comes back as ZN_E_IO at this level, as the missing file does; the
    // notice tells them apart.
    EXPECT_EQ(znreadstreamto(target.h, dir.file("text.str").c_str()), ZN_E_IO);
    EXPECT_TRUE(shown(notices, L"File is not Vedaz compatible"));
    EXPECT_EQ(zngetnrecs(target.h), 0);
}

TEST_F(MergeTest, IntoAnInMemoryFile) {
    writeSource({5, 6}, "s.str");
    TestDb target(kLayout);
    ASSERT_GE(target.h, 0);
    target.save(1);
    ASSERT_EQ(znreadstreamto(target.h, dir.file("s.str").c_str()), 0);
    EXPECT_EQ(zngetnrecs(target.h), 3);
}

}  // namespace

namespace {

// Small pages, long keys: the root has room for nine index pages, so a few
// hundred long records fill the file and the next save fails with -9.
const KeyLayout kSmall{512, 50, 1, 4, 46, "small pages"};

// Returns the result of the save and releases the record on failure too, since the callers go on
// until a save fails.
std::int16_t saveLong(std::int16_t h, const std::string& key) {
    void* r = zncreaterec(h, "CL", key.c_str());
    std::string text(200, 'x');
    zninsertatt(h, &r, kTextAtt, text.c_str(), 200);
    std::int16_t rc = znsaverec(h, r);
    znreleaserec(r);
    return rc;
}

TEST_F(MergeTest, FailedSaveKeepsTheRecordsSavedBeforeIt) {
    // How many such records a file takes.
    int capacity = 0;
    {
        TestDb probe(kSmall);
        ASSERT_GE(probe.h, 0);
        while (saveLong(probe.h, "P" + std::to_string(100000 + capacity)) == 0) ++capacity;
        ASSERT_GT(capacity, 20);
    }
    // Two thirds, in spite of the name. Either set fits alone, but both together do not: with a
    // capacity of 30 each has 20, and 40 are too many.
    int half = capacity * 2 / 3;
    {
        TestDb src(kSmall);
        for (int i = 0; i < half; ++i) ASSERT_EQ(saveLong(src.h, "B" + std::to_string(100000 + i)), 0);
        ASSERT_EQ(znwritestream(src.h, dir.file("s.str").c_str()), 0);
    }
    {
        TestDb target(kSmall, wpath("data.dat"));
        // The letter A keeps these keys apart from the stream's B keys, so the merge has to add
        // records and cannot merely replace them.
        for (int i = 0; i < half; ++i) ASSERT_EQ(saveLong(target.h, "A" + std::to_string(100000 + i)), 0);
        EXPECT_EQ(znreadstreamto(target.h, dir.file("s.str").c_str()), ZN_E_FILE_FULL);
        EXPECT_EQ(zngetlasterror(target.h), ZN_E_FILE_FULL);
        // The notice names the stream being read, not the data file that is full.
        EXPECT_TRUE(shown(notices, L"File is logically full\r\n" + dir.wfile("s.str")));
    }
    TestDb again(kSmall, wpath("data.dat"), false);
    ASSERT_GE(again.h, 0);
    std::vector<Stored> after = contents(again.h);
    EXPECT_GT(static_cast<int>(after.size()), half);  // some of the stream's records stayed
    // The stored count must agree with the records actually found, even though the merge broke off
    // at a failed save.
    EXPECT_EQ(zngetnrecs(again.h), static_cast<zn_long>(after.size()));
    EXPECT_EQ(vv::checkDataFile(vv::lookupFile(again.h)), "");
}

}  // namespace
