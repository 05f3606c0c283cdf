// What load, import, dump and export must never do to data: lose records a
// file held when they are stopped, leave a damaged value out unmarked,
// store a text as something else, replace a database with a stream.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#ifndef _WIN32
#include <csignal>
#endif

#include <fstream>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;

namespace vvtool {
namespace {

constexpr int kPage = 512;

bool exists(const std::string& p) { return std::ifstream(p).good(); }
constexpr int kHeld = 1500;

std::string key(int i) {
    char b[8];
    std::snprintf(b, sizeof b, "%06d", i);
    return b;
}

struct Safety : ::testing::Test {
    vvtest::TempDir dir;
    std::string path;

    // Every even key of 0 .. 2*kHeld: the records of another file fall
    // between them, so that loading them splits the pages that hold these.
    void SetUp() override {
        path = dir.file("held.dat");
        make(path, 0);
    }
    void make(const std::string& p, int odd) {
        Db db;
        DbLayout l;
        l.pageSize = kPage;
        db.create(p, l);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
        for (int i = 0; i < kHeld; ++i) {
            void* r = db.record("PERS", key(2 * i + odd));
            db.putText(r, 1500, std::string(30 + i % 50, static_cast<char>('a' + i % 26)));
            db.save(r, i % 100 == 0 ? std::string(900, static_cast<char>(i)) : std::string());
        }
    }
    std::vector<Stored> stored(const std::string& p) {
        Db db;
        db.open(p);
        return storedRecords(db.handle());
    }
};

#ifndef _WIN32

// Every record the file held is there, byte for byte, besides a prefix of
// the new ones; and the file is sound.
void expectHeldAndSound(const std::string& path, const std::vector<Stored>& before, const std::vector<Stored>& after,
                        const Outcome& r, int sig) {
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_THAT(r.err, HasSubstr(sig == SIGINT ? "stopped by an interrupt after" : "stopped by a termination request after"));
    std::size_t held = 0, added = 0;
    for (const auto& s : after) (std::find(before.begin(), before.end(), s) != before.end() ? held : added)++;
    EXPECT_EQ(held, before.size());
    EXPECT_GT(added, 0u);
    EXPECT_EQ(after.size(), before.size() + added);
    auto c = vedaz({"check", path});
    EXPECT_EQ(c.status, 0) << c.out;
}

TEST_F(Safety, AnInterruptedLoadKeepsTheFileSoundWithEveryRecordItHeld) {
    std::string other = dir.file("odd.dat");
    make(other, 1);
    auto dump = vedaz({"dump", other, "--json"});
    ASSERT_EQ(dump.status, 0);
    auto lines = vvtool::lines(dump.out);
    auto before = stored(path);

    std::string records;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) records += lines[i] + "\n";
    Running load({"load", path});
    // All but the end line, more than a pipe holds: when this returns the
    // program has read and stored much of it and waits for the rest.
    ASSERT_TRUE(load.feed(records));
    ASSERT_TRUE(load.signalWhenCaught(SIGINT));
    auto r = load.finish();
    expectHeldAndSound(path, before, stored(path), r, SIGINT);
}

TEST_F(Safety, ATerminatedImportKeepsTheFileSoundWithEveryRecordItHeld) {
    std::string other = dir.file("odd.dat"), stream = dir.file("odd.stream");
    make(other, 1);
    ASSERT_EQ(vedaz({"export", other, stream}).status, 0);
    auto bytes = vvtest::readFile(stream);
    auto before = stored(path);

    Running import({"import", "-", path});
    // All but the end block, as above.
    ASSERT_TRUE(import.feed(std::string(bytes.begin(), bytes.end() - 6)));
    ASSERT_TRUE(import.signalWhenCaught(SIGTERM));
    auto r = import.finish();
    expectHeldAndSound(path, before, stored(path), r, SIGTERM);
}

#endif

TEST_F(Safety, ADamagedAttachmentIsMarkedInTheDump) {
    // Record 0 has an attachment of 900 bytes in a chain of overflow
    // pages: the second page of its chain claims more bytes than a page has.
    auto bytes = vvtest::readFile(path);
    int chained = 0;
    for (std::size_t p = 1; p * kPage < bytes.size(); ++p)
        if (bytes[p * kPage] == 4 && chained++ == 0) {
            bytes[p * kPage + 1] = 0xFF;
            bytes[p * kPage + 2] = 0x7F;
        }
    ASSERT_GT(chained, 0);
    vvtest::writeFile(path, bytes);
    auto r = vedaz({"dump", path, "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("\"damaged\":\"the attachment cannot be read: Erroneous datafile (-20)\"}"));
    EXPECT_THAT(r.err, HasSubstr("1 records with values that cannot be read (marked \"damaged\")"));
    // Loaded elsewhere the damage is named again, not passed over.
    auto l = vedaz({"load", dir.file("copy.dat")}, r.out);
    EXPECT_EQ(l.status, 1);
    EXPECT_THAT(l.err, HasSubstr("the record was damaged where it was dumped"));
}

TEST_F(Safety, LoadRefusesATextItsCharacterSetCannotHold) {
    const std::string header =
        "{\"vedaz\":\"dump\",\"version\":1,\"file\":{\"pageSize\":1024,\"keyOrder\":1,\"classIdLength\":4,"
        "\"objIdLength\":6,\"objectIds\":\"text\"}}\n";
    // Western (charset 0) holds the euro sign and e acute, not o double
    // acute or the CJK characters.
    const std::string text = "\xe2\x82\xac \xc5\x91 \xe6\x97\xa5\xe6\x9c\xac \xc3\xa9";
    const std::string dump = header + "{\"class\":\"PERS\",\"object\":\"OK\",\"attributes\":[]}\n" +
                             "{\"class\":\"PERS\",\"object\":\"T\",\"attributes\":[{\"id\":1500,\"value\":\"" + text +
                             "\"}]}\n{\"end\":true,\"records\":2}\n";
    std::string fresh = dir.file("t.dat");
    auto r = vedaz({"load", fresh}, dump);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("vedaz: standard input: line 3: attribute 1500: the text"));
    EXPECT_THAT(r.err, HasSubstr("has characters that character set 0 cannot hold"));

    r = vedaz({"load", fresh, "--hex-text"}, dump);
    ASSERT_EQ(r.status, 0) << r.err;
    Db db;
    db.open(fresh);
    auto all = storedRecords(db.handle());
    ASSERT_EQ(all.size(), 2u);
    std::string hex;
    for (unsigned char c : text) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    EXPECT_THAT(all[1].record, HasSubstr(hex));
}

TEST_F(Safety, AFirstRecordThatFailsLeavesNoNewFile) {
    const std::string dump =
        "{\"vedaz\":\"dump\",\"version\":1,\"file\":{\"pageSize\":1024,\"keyOrder\":1,\"classIdLength\":4,"
        "\"objIdLength\":6,\"objectIds\":\"text\"}}\n{\"class\":\"TOOLONG\",\"object\":\"X\"}\n";
    std::string fresh = dir.file("none.dat");
    auto r = vedaz({"load", fresh}, dump);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("line 2: \"class\" is not a text of at most 4 characters"));
    EXPECT_FALSE(exists(fresh));

    std::string stream = dir.file("cut.stream");
    ASSERT_EQ(vedaz({"export", path, stream}).status, 0);
    auto bytes = vvtest::readFile(stream);
    bytes.resize(40);
    vvtest::writeFile(stream, bytes);
    r = vedaz({"import", stream, fresh});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(exists(fresh));
}

TEST_F(Safety, ExportReplacesADataFileOrDictionaryOnlyWithForce) {
    std::string other = dir.file("other.dat"), dict = dir.file("d.ddz");
    make(other, 1);
    vvtest::writeFile(dict, Bytes().i32(12).text("PEOPLE").padTo(64).b);   // a dictionary's first bytes
    for (const auto& [target, kind] : {std::pair{other, "a data file"}, std::pair{dict, "a dictionary"}}) {
        const auto before = vvtest::readFile(target);
        auto r = vedaz({"export", path, target});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "vedaz: " + target + ": is " + kind + "; it is not replaced without --force\n");
        EXPECT_EQ(vvtest::readFile(target), before);
        r = vedaz({"export", path, target, "--force"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(zngetfiletype(target.c_str()), ZN_FILETYPE_STREAM);
    }
}

TEST_F(Safety, StandardStreamsCarryDumpsAndStreams) {
    // export - | import -, and dump | load -f -: the same records.
    std::string copy = dir.file("copy.dat"), again = dir.file("again.dat");
    auto e = vedaz({"export", path, "-"});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_THAT(e.err, HasSubstr("records written to standard output"));
    ASSERT_EQ(vedaz({"import", "-", copy}, e.out).status, 0);
    EXPECT_EQ(stored(copy), stored(path));
    auto d = vedaz({"dump", path, "--json"});
    auto l = vedaz({"load", again, "-f", "-"}, d.out);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(stored(again), stored(path));
}

TEST_F(Safety, LoadNoReplaceKeepsStoredRecords) {
    auto before = stored(path);
    auto d = vedaz({"dump", path, "--json"});
    ASSERT_EQ(d.status, 0);
    // The same keys with other texts, and one new key.
    std::string changed;
    for (const auto& line : vvtool::lines(d.out)) {
        std::string l = line;
        if (auto at = l.find("\"value\":\""); at != std::string::npos) l.insert(at + 9, "new ");
        if (l.rfind("{\"end\"", 0) == 0)
            changed += "{\"class\":\"PERS\",\"object\":\"ZZ\",\"attributes\":[]}\n"
                       "{\"end\":true,\"records\":" + std::to_string(kHeld + 1) + "}\n";
        else
            changed += l + "\n";
    }
    auto r = vedaz({"load", path, "--no-replace"}, changed);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(std::to_string(kHeld) + " records of the dump were stored already and kept"));
    auto after = stored(path);
    ASSERT_EQ(after.size(), before.size() + 1);
    after.pop_back();
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace vvtool
