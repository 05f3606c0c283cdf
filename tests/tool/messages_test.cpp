// Each refusal names its cause: the lock of another process, a file of
// another kind, a dictionary that does not fit, the field of a dump header
// that is wrong, a full file, a damaged source; and usage errors exit 3.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fstream>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;

namespace vvtool {
namespace {

const std::string kDumpHead =
    "{\"vedaz\":\"dump\",\"version\":1,\"file\":{\"pageSize\":PS,\"keyOrder\":1,\"classIdLength\":4,"
    "\"objIdLength\":OL,\"objectIds\":\"text\"}}\n";

std::string dumpHead(int pageSize, int objIdLength) {
    std::string h = kDumpHead;
    h.replace(h.find("PS"), 2, std::to_string(pageSize));
    h.replace(h.find("OL"), 2, std::to_string(objIdLength));
    return h;
}

struct Messages : ::testing::Test {
    vvtest::TempDir dir;
    std::string path, stream, dict;

    void SetUp() override {
        path = dir.file("m.dat");
        stream = dir.file("m.stream");
        dict = dir.file("other.ddz");
        Db db;
        DbLayout l;
        l.pageSize = 512;
        db.create(path, l);
        ASSERT_FALSE(HasFatalFailure());
        void* r = db.record("PERS", "A");
        db.save(r, std::string(1200, 'a'));   // an attachment over three overflow pages
        db.close();
        ASSERT_EQ(vedaz({"export", path, stream}).status, 0);
        // A dictionary for object identifiers of 8 bytes, not 6.
        Bytes d;
        d.i32(12).text("OTHER").padTo(18).i16(12).i16(4).i16(8).i16(0).i16(512).i32(0).i16(1).padTo(64);
        d.i16(0).i16(0).i16(0);
        vvtest::writeFile(dict, d.b);
    }
};

TEST_F(Messages, EachRefusalNamesItsCause) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string message;
    } cases[] = {
        {{"dump", stream}, "", 2, stream + ": is a stream, not a data file: try 'vedaz info " + stream + "'"},
        {{"check", dict}, "", 2, dict + ": is a dictionary, not a data file: try 'vedaz info " + dict + "'"},
        {{"check", path, "--dict", dict}, "", 2,
         dict + ": Erroneous datafile (-20): the dictionary's key layout or page size differs from the data file's"},
        {{"load", dir.file("n.dat")}, dumpHead(32768, 6), 2,
         "line 1: the header's \"pageSize\" is 32768; it must be a number from 512 to 32767"},
        {{"load", dir.file("n.dat")}, dumpHead(1024, 60), 2,
         "line 1: the header's \"objIdLength\" is 60; it must be a number from 0 to 50"},
        {{"help", "nosuch"}, "", 3, "unknown command 'nosuch'"},
    };
    for (const auto& c : cases) {
        auto r = vedaz(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args[0] << " " << c.args[1];
    }
}

TEST_F(Messages, AFullFileNamesTheRemedy) {
    // Identifiers of 44 bytes leave room for eleven index pages in the root
    // of a 512-byte page, eleven data pages in each.
    std::string dump = dumpHead(512, 40);
    for (int i = 0; i < 2000; ++i)
        dump += "{\"class\":\"PERS\",\"object\":\"" + std::to_string(1000000 + i) + "\",\"attributes\":[{\"id\":1500,"
                "\"value\":\"" + std::string(100, 'x') + "\"}]}\n";
    dump += "{\"end\":true,\"records\":2000}\n";
    std::string full = dir.file("full.dat");
    auto r = vedaz({"load", full}, dump);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("File is logically full (-9): the file is full: at most 32767 pages of 512 bytes"));
    EXPECT_THAT(r.err, HasSubstr("load into a file with a larger page size ('vedaz load --page-size')"));
    // The records stored before it stay, and the remedy works.
    EXPECT_EQ(vedaz({"check", full}).status, 0);
    EXPECT_EQ(vedaz({"load", dir.file("larger.dat"), "--page-size", "4096"}, dump).status, 0);
}

TEST_F(Messages, ADamagedSourceIsBlamedNotTheStream) {
    auto bytes = vvtest::readFile(path);
    for (std::size_t p = 4; p * 512 < bytes.size(); ++p)
        if (bytes[p * 512] == 4) bytes[p * 512 + 1] = 2;   // overflow pages claim 2 bytes: below their head
    vvtest::writeFile(path, bytes);
    std::string out = dir.file("out.stream");
    auto r = vedaz({"export", path, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vedaz: " + path +
                         ": the attachment of record 1 (PERS A): Erroneous datafile (-20); no stream was written; "
                         "'vedaz recover' saves what can be read\n");
    EXPECT_FALSE(std::ifstream(out).good());
    EXPECT_FALSE(std::ifstream(out + ".partial").good());
}

#ifndef _WIN32
TEST_F(Messages, ALockedFileSaysWhoHoldsItAndHowLongVedazWaited) {
    Db db;
    db.open(path);
    ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
    auto r = vedaz({"dump", path});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vedaz: " + path + ": locked by another process (waited 2.5 s); try again when it has finished\n");
}
#endif

}  // namespace
}  // namespace vvtool
