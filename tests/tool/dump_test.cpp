// vedaz dump: the plain and JSON forms, symbols and character sets from a
// dictionary, and what it reports of damaged records and files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace vvtool {
namespace {

// A dictionary file: key order 1, class 4, object 6, page size 1024, user
// version 5; attributes AGE (long) and NOTE (text, UTF-8); class PERS.
Bytes dictionaryFile() {
    // The file is a 64-byte header followed by three counted tables: attributes, classes and
    // character sets. The tables follow each other without offsets, so a wrong entry length shifts
    // everything after it.
    Bytes d;
    // The version takes bytes 0 to 3 and the name runs to 18. Five shorts then reach 28, the user
    // version 32 and the key order 34; padding fills the rest up to 64, where the attribute count
    // must stand.
    d.i32(12).text("PEOPLE").padTo(18).i16(10).i16(4).i16(6).i16(0).i16(1024).i32(5).i16(1).padTo(64);
    // An entry takes 26 bytes: id and symbol padded to 24, then one byte each for length and
    // decimals. The start is read before the first write, so the padding is relative to this entry
    // and not to the file.
    auto attr = [&](int id, const std::string& sym) {
        std::size_t at = d.b.size();
        d.i16(id).text(sym).padTo(at + 24).u8(10).u8(0);
    };
    d.i16(2);
    attr(1200, "AGE");
    attr(1501, "NOTE");
    d.i16(1).text("PERS").text("PERSON").padTo(d.b.size() + 16);
    // One character set entry: it ties attribute 1501 to set 1, which the JSON dump later shows as
    // "charset":1.
    d.i16(1).i16(1501).u8(1).fill(3);
    return d;
}

// The literal is split before the "e" because a hex escape takes in every hex digit that follows:
// "\x9fe" would be read as one value too large for a char.
const std::string kUtf8Note = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac";   // "Grüße €"

// Each helper's Db is a local, gone by the time the path is returned, so vedaz and the raw byte
// edits work on a file this process no longer holds open through it.
struct DumpFiles : ::testing::Test {
    vvtest::TempDir dir;

    // A file of 512-byte pages with `count` records made by `make`.
    std::string paged(const char* name, int count, const std::function<void(Db&, int)>& make) {
        std::string path = dir.file(name);
        Db db;
        DbLayout l;
        l.pageSize = 512;
        db.create(path, l);
        // Nothing is saved here: make has to call save itself, or its record never reaches the
        // file.
        for (int i = 0; i < count; ++i) make(db, i);
        return path;
    }

    // PERS is saved before AB, and 1101 is put after the higher ids, so the expected dumps show
    // which orders are kept and which are not.
    std::string small() {
        std::string path = dir.file("small.dat");
        Db db;
        db.create(path, DbLayout{});
        void* r = db.record("PERS", "A1");
        db.put<std::int32_t>(r, 1200, {7});
        db.putText(r, 1500, "Bob");
        db.put<std::int16_t>(r, 1101, {1, 2});
        db.save(r, "abc");
        db.save(db.record("AB", "X"));
        return path;
    }
    // Hands the dictionary's path back through dict, since tests need it again for --dict and for
    // opening the file.
    std::string withDictionary(std::string& dict) {
        dict = dir.file("people.ddz");
        vvtest::writeFile(dict, dictionaryFile().b);
        std::string path = dir.file("people.dat");
        Db db;
        db.createWith(path, dict);
        void* r = db.record("PERS", "P1");
        db.put<std::int32_t>(r, 1200, {33});
        db.putText(r, 1501, kUtf8Note);
        db.save(r);
        return path;
    }
};

// Records come in key order, so AB precedes PERS although it was saved later, while attributes
// keep the order in which they were put. A single value stands bare; two values get a count and
// brackets.
TEST_F(DumpFiles, PlainLines) {
    auto r = vedaz({"dump", small()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "AB X\n"
              "PERS A1\n"
              "  1200 long: 7\n"
              "  1500 text: \"Bob\"\n"
              "  1101 short[2]: [1,2]\n"
              "  attachment: 3 bytes\n");
    EXPECT_EQ(r.err, "");
}

// The first line describes the file, then comes one line per record, and the end line repeats the
// record count so that a reader can tell a whole dump. "count" appears for the two shorts but not
// for single values.
TEST_F(DumpFiles, JsonLines) {
    auto r = vedaz({"dump", small(), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"vedaz\":\"dump\",\"version\":1,\"file\":{\"formatVersion\":103,\"pageSize\":1024,\"keyOrder\":1,"
              "\"classIdLength\":4,\"objIdLength\":6,\"objectIds\":\"text\",\"userVersion\":0,\"updateVersion\":0,"
              "\"records\":2,\"userTypes\":[]}}\n"
              "{\"class\":\"AB\",\"object\":\"X\",\"attributes\":[]}\n"
              "{\"class\":\"PERS\",\"object\":\"A1\",\"attributes\":[{\"id\":1200,\"type\":212,\"value\":7},"
              "{\"id\":1500,\"type\":200,\"value\":\"Bob\"},{\"id\":1101,\"type\":211,\"count\":2,\"value\":[1,2]}],"
              "\"attachment\":{\"length\":3,\"hex\":\"616263\"}}\n"
              "{\"end\":true,\"records\":2}\n");
}

TEST_F(DumpFiles, DictionaryGivesSymbolsAndCharacterSets) {
    std::string dict;
    std::string path = withDictionary(dict);
    auto plain = vedaz({"dump", path, "--dict", dict});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "PERS P1\n  1200 AGE long: 33\n  1501 NOTE text: \"" + kUtf8Note + "\"\n");
    auto json = vedaz({"dump", path, "--dict", dict, "--json"});
    EXPECT_THAT(json.out, HasSubstr("{\"id\":1501,\"symbol\":\"NOTE\",\"type\":200,\"charset\":1,\"value\":\"" +
                                    kUtf8Note + "\"}"));
    // No test code sets this 5; it reaches the data file from the dictionary given to createWith.
    EXPECT_THAT(json.out, HasSubstr("\"userVersion\":5,"));

    // Loaded with or without the dictionary, the text keeps its bytes.
    for (bool withDict : {true, false}) {
        std::string copy = dir.file(withDict ? "with.dat" : "without.dat");
        std::vector<std::string> args{"load", copy};
        if (withDict) args.insert(args.end(), {"--dict", dict});
        auto load = vedaz(args, json.out);
        ASSERT_EQ(load.status, 0) << load.err;
        Db a, b;
        a.open(path, dict);
        b.open(copy, withDict ? dict : "");
        // Stored bytes are compared, not dumps, so a load that converted the text would be caught
        // even if both files dumped alike.
        EXPECT_EQ(storedRecords(b.handle()), storedRecords(a.handle())) << withDict;
    }
}

// The stored bytes of the record with this marker text, changed in place.
void patchRecord(const std::string& path, const std::string& marker, const std::function<void(std::uint8_t*)>& edit) {
    // The first match is used, so the marker must not occur earlier in the file. edit may index
    // backwards from it to reach the item's id and count, but cannot change the file's size. A
    // failed ASSERT leaves only this helper, not the calling test.
    auto bytes = vvtest::readFile(path);
    auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    edit(&*at);
    vvtest::writeFile(path, bytes);
}

// Offset 18 follows from the record: 2 bytes of length, 10 of key, then 6 for attribute 1200 with
// its long. An item of unknown type has no known length, so 1101 behind it is lost too, but the
// attachment is stored apart and still appears.
TEST_F(DumpFiles, ARecordWithAnUnreadableAttributeIsDumpedAsFarAsItGoes) {
    std::string path = small();
    // "Bob" is preceded by its id (1500) and count: make the id 1650, a
    // user type the file does not know.
    patchRecord(path, "Bob", [](std::uint8_t* bob) {
        // Ids are stored low byte first: 1650 is 0x0672, so 0x72 goes four bytes before the text
        // and 0x06 three before. The count in the two bytes between stays as it was.
        bob[-4] = 1650 & 0xFF;
        bob[-3] = 1650 >> 8;
    });
    auto r = vedaz({"dump", path, "--json"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr("{\"class\":\"PERS\",\"object\":\"A1\",\"attributes\":[{\"id\":1200,\"type\":212,"
                                 "\"value\":7}],\"attachment\":{\"length\":3,\"hex\":\"616263\"},"
                                 "\"damaged\":\"the attribute item at offset 18 (id 1650) cannot be read\"}\n"));
    EXPECT_EQ(r.err, "vedaz: " + path +
                         ": 1 records with values that cannot be read (marked \"damaged\"), the first: the attribute item at offset 18 (id "
                         "1650) cannot be read\n");
}

TEST_F(DumpFiles, ADamagedPageEndsTheDumpWithItsErrorAndNoEndLine) {
    // A record needs at least 52 bytes (12 of length and key, 40 of text), so at most 9 fit in a
    // page's 509 and 100 records fill a dozen pages or more. Losing the last one still leaves
    // plenty to dump.
    std::string path = paged("many.dat", 100, [](Db& db, int i) {
        void* r = db.record("PERS", std::to_string(1000 + i));
        db.putText(r, 1500, std::string(40, 'q'));
        db.save(r);
    });
    auto bytes = vvtest::readFile(path);
    // The last data page: the child of the last entry of the first index page.
    int index = bytes[512 + 3 + 10] | bytes[512 + 3 + 11] << 8;
    // A page starts with a kind byte and a two-byte fill, and its entries begin at offset 3. An
    // index entry is a 10-byte key and a two-byte child page, so the last child is in the final
    // two bytes that the fill covers.
    int fill = bytes[index * 512 + 1] | bytes[index * 512 + 2] << 8;
    int last = bytes[index * 512 + 3 + fill - 2] | bytes[index * 512 + 3 + fill - 1] << 8;
    // Only the kind byte changes. Header and index stay intact, so the error comes up when the
    // dump reaches this page, after the earlier records are already written.
    bytes[static_cast<std::size_t>(last) * 512] = 7;
    vvtest::writeFile(path, bytes);

    auto r = vedaz({"dump", path, "--json"});
    EXPECT_EQ(r.status, 1) << r.err;
    auto ls = lines(r.out);
    EXPECT_GT(ls.size(), 10u);   // what could be read
    EXPECT_THAT(r.out, Not(HasSubstr("\"end\"")));
    EXPECT_THAT(r.err, HasSubstr("vedaz: " + path + ": Erroneous datafile (-20) after "));
    // load takes what there is and says the dump is not whole.
    auto load = vedaz({"load", dir.file("salvage.dat")}, r.out);
    EXPECT_EQ(load.status, 2);
    // One is subtracted for the line describing the file; with no end line, every other line is a
    // record.
    EXPECT_THAT(load.err, EndsWith("the dump ends without its end line; " + std::to_string(ls.size() - 1) +
                                   " records were stored\n"));
}

// Whatever bytes of a data file are damaged, dump and check end (no crash,
// no hang) with a documented status.
TEST_F(DumpFiles, RandomDamageNeverCrashesOrHangs) {
    // The records vary so that damage can hit different structures: two classes, texts of 10 to 69
    // bytes, and seven attachments of 900 bytes, each too large for one 512-byte page.
    std::string path = paged("fuzz.dat", 60, [](Db& db, int i) {
        void* r = db.record(i % 3 ? "PERS" : "ADDR", std::to_string(500 + i));
        db.putText(r, 1500, std::string(10 + i, 'w'));
        db.put<std::int32_t>(r, 1201, {i, -i, i * i});
        db.save(r, i % 9 == 0 ? std::string(900, 'k') : std::string());
    });
    const auto sound = vvtest::readFile(path);
    // A fixed seed gives the same damage on each run, so the round number in a failure message is
    // enough to reproduce it. The unsigned arithmetic wraps by definition.
    std::uint32_t seed = 4242;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::string damaged = dir.file("damaged.dat");
    for (int round = 0; round < 60; ++round) {
        auto bytes = sound;
        // One to four bytes are hit per round. The XOR value is 1 to 255 and never 0, so a single
        // hit always changes its byte.
        for (int k = 0; k < 1 + round % 4; ++k) bytes[next() % bytes.size()] ^= static_cast<std::uint8_t>(1 + next() % 255);
        vvtest::writeFile(damaged, bytes);
        for (std::vector<std::string> args : {std::vector<std::string>{"dump", damaged, "--json"},
                                              {"check", damaged}, {"info", damaged}}) {
            auto r = vedaz(args);
            // Status 0 is accepted too, because a changed byte may lie where a command does not
            // look, such as the unused end of a page.
            ASSERT_TRUE(r.status >= 0 && r.status <= 2) << args[0] << " round " << round << ": " << r.status << r.err;
        }
    }
}

}  // namespace
}  // namespace vvtool
