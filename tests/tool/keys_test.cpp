// Records by key: get prints one record or writes its attachment, delete
// removes one, dump --from/--to gives a range, in text and numeric files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace vvtool {
namespace {

// Runs the get, dump and delete commands on two small databases and compares exit status, standard
// output and standard error with exact texts. The fixture builds a text-keyed file of nine records
// (three classes by three objects) and a numeric one of three, anew for each test, so a deletion
// in one test cannot disturb another. Dumps are reduced by heads() to their identifier lines, so
// the range tests depend on which records appear and in what order, not on their contents.
struct Keys : ::testing::Test {
    vvtest::TempDir dir;
    std::string path, numeric;

    void SetUp() override {
        path = dir.file("k.dat");
        numeric = dir.file("n.dat");
        Db db;
        db.create(path, DbLayout{});
        ASSERT_FALSE(HasFatalFailure());
        for (const char* cls : {"ADDR", "PERS", "ZONE"})
            for (const char* obj : {"A1", "B2", "C3"}) {
                void* r = db.record(cls, obj);
                db.putText(r, 1500, std::string(cls) + "-" + obj);
                // PERS B2 alone gets an attachment. Its length is given as 3 because the bytes
                // begin with NUL, and a string built from the literal without a length would be
                // empty.
                db.save(r, std::string(cls) == "PERS" && std::string(obj) == "B2" ? std::string("\x00\x01\xff", 3)
                                                                                   : std::string());
            }
        Db n;
        DbLayout l;
        l.numeric = true;
        l.keyOrder = 2;
        n.create(numeric, l);
        ASSERT_FALSE(HasFatalFailure());
        // As texts these keys would sort 4000000000, 5, 70000, and the largest exceeds a signed
        // 32-bit value, so text or signed ordering would show in the range test.
        for (std::uint32_t k : {5u, 70000u, 4000000000u}) n.save(n.record("NUM", "", k));
    }
    // The identifiers of dump's plain lines that start a record.
    static std::vector<std::string> heads(const std::string& out) {
        std::vector<std::string> v;
        for (const auto& l : lines(out))
            if (!l.empty() && l[0] != ' ') v.push_back(l);
        return v;
    }
};

TEST_F(Keys, GetPrintsOneRecordOrItsAttachment) {
    auto r = vedaz({"get", path, "PERS", "B2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PERS B2\n  1500 text: \"PERS-B2\"\n  attachment: 3 bytes\n");
    r = vedaz({"get", path, "PERS", "B2", "--attachment"});
    EXPECT_EQ(r.status, 0);
    // The attachment comes out raw, with no label and no newline added.
    EXPECT_EQ(r.out, std::string("\x00\x01\xff", 3));
    std::string out = dir.file("a.bin");
    EXPECT_EQ(vedaz({"get", path, "PERS", "B2", "--attachment", "-o", out}).status, 0);
    EXPECT_EQ(vvtest::readFile(out), (std::vector<std::uint8_t>{0, 1, 0xff}));
    r = vedaz({"get", path, "PERS", "B2", "--json"});
    EXPECT_EQ(r.out, "{\"class\":\"PERS\",\"object\":\"B2\",\"attributes\":[{\"id\":1500,\"type\":200,\"value\":\"PERS-B2\"}]}\n");

    r = vedaz({"get", path, "PERS", "Q9"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vedaz: " + path + ": no record PERS Q9\n");
    r = vedaz({"get", numeric, "NUM", "70000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "NUM 70000\n");
    // A key that is no number is a usage error, status 3, unlike the status 2 of a well-formed key
    // that has no record.
    EXPECT_EQ(vedaz({"get", numeric, "NUM", "x"}).status, 3);
}

TEST_F(Keys, DumpRanges) {
    // Both bounds are inclusive, and a class without an object stands for the whole class. ZONE/D
    // sorts after ZONE C3, so its range is empty, which is still status 0.
    struct Case {
        std::vector<std::string> bounds;
        std::vector<std::string> records;
    } cases[] = {
        {{"--from", "PERS/B2"}, {"PERS B2", "PERS C3", "ZONE A1", "ZONE B2", "ZONE C3"}},
        {{"--to", "ADDR/B2"}, {"ADDR A1", "ADDR B2"}},
        {{"--from", "PERS", "--to", "PERS"}, {"PERS A1", "PERS B2", "PERS C3"}},
        {{"--from", "ADDR/C3", "--to", "PERS/A1"}, {"ADDR C3", "PERS A1"}},
        {{"--from", "ZONE/D"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"dump", path};
        args.insert(args.end(), c.bounds.begin(), c.bounds.end());
        auto r = vedaz(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(heads(r.out), c.records) << c.bounds[1];
    }
    // The lower bound need not exist: from 6 the first record is 70000.
    auto r = vedaz({"dump", numeric, "--from", "6", "--to", "4000000000"});
    EXPECT_THAT(heads(r.out), ElementsAre("NUM 70000", "NUM 4000000000"));
    // A range loads as a dump of its own.
    r = vedaz({"dump", path, "--json", "--from", "PERS", "--to", "PERS"});
    std::string part = dir.file("part.dat");
    // The end line must count the three records of the range, not the nine of the file, or load
    // would refuse it.
    ASSERT_EQ(vedaz({"load", part}, r.out).status, 0);
    EXPECT_EQ(heads(vedaz({"dump", part}).out), (std::vector<std::string>{"PERS A1", "PERS B2", "PERS C3"}));
}

TEST_F(Keys, DeleteRemovesOneRecord) {
    auto r = vedaz({"delete", path, "PERS", "B2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path + ": deleted PERS B2\n");
    EXPECT_EQ(vedaz({"get", path, "PERS", "B2"}).status, 2);
    EXPECT_EQ(heads(vedaz({"dump", path}).out).size(), 8u);
    r = vedaz({"delete", path, "PERS", "B2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vedaz: " + path + ": no record PERS B2\n");
    // The object of a numeric file is given in decimal here too.
    EXPECT_EQ(vedaz({"delete", numeric, "NUM", "5"}).status, 0);
    EXPECT_EQ(vedaz({"check", path}).status, 0);
}

}  // namespace
}  // namespace vvtool
