// load and import into files that exist already, and what they refuse.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;

namespace vvtool {
namespace {

// Loads dumps and imports streams into a file that already holds records, then reads the file back
// through the library to see what changed. One test follows a merge that succeeds; the others
// follow refusals, checking the exact error text and what stays in the file afterwards. Records
// are stored as they are read, so a failure late in the input leaves the earlier ones in place.
// This header states the key layout of the fixture's file, which lets a dump pass the layout check
// and reach the record lines under test.
const std::string kHeader =
    "{\"vedaz\":\"dump\",\"version\":1,\"file\":{\"formatVersion\":103,\"pageSize\":1024,\"keyOrder\":1,"
    "\"classIdLength\":4,\"objIdLength\":6,\"objectIds\":\"text\",\"userVersion\":0,\"updateVersion\":0,"
    "\"records\":2,\"userTypes\":[]}}\n";

struct Merge : ::testing::Test {
    vvtest::TempDir dir;
    std::string path;

    // A file with A (and an attachment) and B.
    void SetUp() override {
        path = dir.file("m.dat");
        Db db;
        db.create(path, DbLayout{});
        void* a = db.record("PERS", "A");
        db.putText(a, 1500, "old A");
        // The replacement for A brings no attachment, so this one must be gone after the load.
        db.save(a, "old attachment");
        void* b = db.record("PERS", "B");
        db.putText(b, 1500, "old B");
        db.save(b);
    }
    std::vector<Stored> stored() {
        // The Db is local, so its handle does not outlive the call and the next command does not
        // find the file open here.
        Db db;
        db.open(path);
        return storedRecords(db.handle());
    }
};

TEST_F(Merge, LoadReplacesRecordsWithTheirAttachmentsAndKeepsTheRest) {
    std::string dump = kHeader +
                       "{\"class\":\"PERS\",\"object\":\"A\",\"attributes\":[{\"id\":1500,\"value\":\"new A\"}]}\n"
                       "{\"class\":\"PERS\",\"object\":\"C\",\"attributes\":[],"
                       "\"attachment\":{\"length\":2,\"hex\":\"0102\"}}\n"
                       "{\"end\":true,\"records\":2}\n";
    auto r = vedaz({"load", path}, dump);
    ASSERT_EQ(r.status, 0) << r.err;
    auto all = stored();
    // Two records held plus two loaded, less the key A they share, makes three. They come back in
    // key order: A, B, C.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_THAT(all[0].record, HasSubstr("new A"));
    EXPECT_EQ(all[0].attachment, "");   // the dump's A has none
    EXPECT_THAT(all[1].record, HasSubstr("old B"));
    EXPECT_EQ(all[2].attachment, std::string("\x01\x02", 2));
}

TEST_F(Merge, LoadRefusesWhatDoesNotMakeRecordsOfTheFile) {
    // This record is valid by itself, so in the cases that use it the fault lies in the header or
    // in the end line.
    const std::string rec = "{\"class\":\"PERS\",\"object\":\"Z\",\"attributes\":[]}\n";
    const std::string end = "{\"end\":true,\"records\":1}\n";
    struct Case {
        const char* name;
        std::string input;
        std::string error;   // standard error
    } cases[] = {
        {"empty input", "", "vedaz: standard input: empty: no dump to load\n"},
        {"not a dump", "{\"hello\":1}\n",
         "vedaz: standard input: line 1: the first line is not the header of a 'vedaz dump --json' (version 1)\n"},
        {"not JSON", kHeader + "{\"class\":\n" + end, "vedaz: standard input: line 2: a missing value at column 10\n"},
        {"other key layout",
         "{\"vedaz\":\"dump\",\"version\":1,\"file\":{\"pageSize\":1024,\"keyOrder\":1,\"classIdLength\":4,"
         "\"objIdLength\":8,\"objectIds\":\"text\"}}\n" + rec + end,
         "vedaz: " + path + ": Different file structures (-30): the dump's key layout is not the file's\n"},
        {"a value of the wrong type",
         kHeader + "{\"class\":\"PERS\",\"object\":\"Z\",\"attributes\":[{\"id\":1200,\"value\":\"x\"}]}\n" + end,
         "vedaz: standard input: line 2: attribute 1200: \"x\" is not a value of data type 212\n"},
        {"a long out of range",
         kHeader + "{\"class\":\"PERS\",\"object\":\"Z\",\"attributes\":[{\"id\":1200,\"value\":2147483648}]}\n" + end,
         "vedaz: standard input: line 2: attribute 1200: 2147483648 is not a value of data type 212\n"},
        {"an identifier too long",
         kHeader + "{\"class\":\"PERSON\",\"object\":\"Z\",\"attributes\":[]}\n" + end,
         "vedaz: standard input: line 2: \"class\" is not a text of at most 4 characters from U+0000 to U+00FF\n"},
        {"a record too long",
         kHeader + "{\"class\":\"PERS\",\"object\":\"Z\",\"attributes\":[{\"id\":1500,\"value\":\"" +
             std::string(32000, 'x') + "\"}]}\n" + end,
         "vedaz: standard input: line 2: attribute 1500: Erroneous recsize (-4)\n"},
        {"a count that is not the list",
         kHeader + "{\"class\":\"PERS\",\"object\":\"Z\",\"attributes\":[{\"id\":1200,\"count\":3,\"value\":[1,2]}]}\n" + end,
         "vedaz: standard input: line 2: attribute 1200: \"value\" is not a list of \"count\" items\n"},
        {"an end line that counts otherwise", kHeader + rec + "{\"end\":true,\"records\":5}\n",
         "vedaz: standard input: line 3: the end line counts 5 records, the dump held 1\n"},
    };
    // The cases run one after another on the same file, so a record let in by any of them would
    // show in the final count.
    const auto before = stored();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = vedaz({"load", path}, c.input);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.error);
    }
    // Only the record of the case whose end line was wrong came in.
    auto after = stored();
    // The end line can be compared with the number of records only after they have been read, and
    // by then Z is stored: 2 + 1 = 3. The other cases fail before a record is stored.
    EXPECT_EQ(after.size(), before.size() + 1);
}

TEST_F(Merge, ImportRefusesAnotherLayoutAndNamesADamagedStream) {
    std::string other = dir.file("other.dat"), s = dir.file("o.stream");
    {
        Db db;
        DbLayout l;
        // Object identifiers of 8 bytes against the 6 of the fixture's file make the key layouts
        // differ.
        l.objIdLength = 8;
        l.userTypes = {{1600, 5}};   // must not reach the other file's header
        db.create(other, l);
        db.save(db.record("PERS", "X"));
    }
    ASSERT_EQ(vedaz({"export", other, s}).status, 0);
    // The whole file is compared byte by byte, so that a change to its header alone, such as an
    // added user type, would be seen.
    const auto before = vvtest::readFile(path);
    auto r = vedaz({"import", s, path});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vedaz: " + path +
                         ": Different file structures (-30): the stream's key layout or page size is not the "
                         "file's (see 'vedaz info')\n");
    EXPECT_EQ(vvtest::readFile(path), before);

    // A stream cut short: the records before the cut stay in the file.
    ASSERT_EQ(vedaz({"export", path, s}).status, 0);
    auto bytes = vvtest::readFile(s);
    // The end block takes 6 bytes, so cutting 10 also removes the last 4 bytes of record B. A is
    // then the one complete record in the stream.
    bytes.resize(bytes.size() - 10);
    vvtest::writeFile(s, bytes);
    std::string fresh = dir.file("fresh.dat");
    r = vedaz({"import", s, fresh});
    EXPECT_EQ(r.status, 2);
    // The reported offset is the shortened length, the point where reading found no more bytes.
    EXPECT_EQ(r.err, "vedaz: " + s + ": the stream ends at offset " + std::to_string(bytes.size()) +
                         " before its end block (I/O error (-1))\n");
    Db db;
    db.open(fresh);
    // The import failed, yet the new file exists and can be opened with A in it.
    EXPECT_EQ(zngetnrecs(db.handle()), 1);

    // The source is recognised by its kind, so a data file is named as such and not reported as a
    // damaged stream.
    r = vedaz({"import", path, dir.file("x.dat")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vedaz: " + path + ": is a data file, not a stream: try 'vedaz info " + path + "'\n");
}

}  // namespace
}  // namespace vvtool
