// dump --json | load gives back the same database: for each key layout,
// with every attribute type, arrays, awkward texts and identifiers, and
// attachments small and large.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace vvtool {
namespace {

// Builds a database in three key layouts, carries it to a new file by JSON dump and load or by
// stream export and import, and compares the records and header values on both sides. Each test
// calls make() for its source file, which holds five records with every attribute type used here,
// one with a long text and one with no attributes. A further test checks how the JSON spells the
// values. Floats with special bit patterns are written as raw bytes, low byte first, so that no
// conversion can alter them on the way in.
std::string floatBytes(std::initializer_list<std::uint32_t> bits) {
    std::string s;
    for (auto b : bits)
        for (int k = 0; k < 4; ++k) s += static_cast<char>(b >> (8 * k));
    return s;
}

// One record of every kind of attribute.
void fillEveryType(Db& db, void*& r, int seed) {
    // The record pointer is taken by reference, so a pointer changed while attributes are added is
    // the one the caller saves. Seeds run from 0 to 4, which keeps this value within a byte: 200
    // to 204.
    db.put<std::uint8_t>(r, 1010, {static_cast<std::uint8_t>(200 + seed)});
    db.put<std::uint8_t>(r, 1011, {0, 1, 255});
    db.put<std::int16_t>(r, 1100, {static_cast<std::int16_t>(-5 - seed)});
    db.put<std::int16_t>(r, 1101, {-32768, 0, 32767});
    db.put<std::int32_t>(r, 1200, {123456789 + seed});
    db.put<std::int32_t>(r, 1201, {INT32_MIN, -1, INT32_MAX});
    // A date is day, month and a two-byte year, low byte first: 05, 0b = 11, and d8 07 = 0x07d8 =
    // 2008.
    db.putBytes(r, 1250, std::string("\x05\x0b\xd8\x07", 4), 1);   // 5 November 2008
    // Two dates of 4 bytes at the limits: all zero, and day 31, month 12, year 0xffff = 65535. The
    // explicit length keeps the leading NULs.
    db.putBytes(r, 1251, std::string("\x00\x00\x00\x00\x1f\x0c\xff\xff", 8), 2);
    db.put<float>(r, 1300, {0.1f});
    // A NaN with a payload, -0, the largest float, a denormal, infinity.
    db.putBytes(r, 1301, floatBytes({0x7fc00123u}), 1);
    // The last pattern has the sign bit set, so it is minus infinity.
    db.putBytes(r, 1302, floatBytes({0x80000000u, 0x7f7fffffu, 0x00000001u, 0xff800000u}), 4);
    db.put<double>(r, 1400, {3.141592653589793 * (seed + 1)});
    // 1e-310 lies below the smallest normal double, so it tests a denormal here as well.
    db.put<double>(r, 1401, {1e-310, -2.5e300, 0.0});
    // An item of this type is a point of three floats, 12 bytes, and the count passed below is of
    // points: 24 bytes make 2.
    std::vector<float> point{1.5f, -2.25f, 1e-7f}, points{1, 2, 3, 4, 5, 6};
    db.putBytes(r, 1450, std::string(reinterpret_cast<const char*>(point.data()), 12), 1);
    db.putBytes(r, 1451, std::string(reinterpret_cast<const char*>(points.data()), 24), 2);
    db.putText(r, 1500, "plain text " + std::to_string(seed));
    // The size of the array less one drops the terminator but keeps the NUL before the final x,
    // where a plain conversion to a string would stop.
    static const char kAwkward[] = "quote\" back\\slash\nnew\x01\x7f end\0x";
    db.putText(r, 1501, std::string(kAwkward, sizeof kAwkward - 1));
    db.putText(r, 1502, "caf\xe9 \x80 \x81 \xff");                     // cp1252, with a byte it lacks
    db.putBytes(r, 1600, std::string("\x00\x01\x02\x03\x04", 5), 1);   // user type of 5 bytes
    // Ten bytes make two items because the layouts declare user type 1601 with 5 bytes.
    db.putBytes(r, 1601, "abcdefghij", 2);
}

struct RoundTrip : ::testing::TestWithParam<DbLayout> {
    vvtest::TempDir dir;

    // A file of the layout with a handful of records, attachments included.
    void make(const std::string& path) {
        Db db;
        db.create(path, GetParam());
        ASSERT_FALSE(HasFatalFailure());
        // The names include a byte above 0x7f, a leading blank and both letter cases, which
        // padding, trimming or recoding could spoil.
        const char* objects[] = {"A1", "zz", "caf\xe9", " lead", "B2"};
        for (int i = 0; i < 5; ++i) {
            // The numbers are 0, 7, 14, 21 and 4294967294, and the two records below use 99 and
            // 100. Names and numbers are all distinct, so no record replaces another, whether the
            // layout identifies objects by text or by number.
            void* r = db.record(i % 2 ? "AB" : "PERS", objects[i], i == 4 ? 0xFFFFFFFEu : static_cast<std::uint32_t>(i * 7));
            fillEveryType(db, r, i);
            ASSERT_FALSE(HasFatalFailure());
            std::string attachment;
            if (i == 1) attachment = "small attachment";
            // 5000 bytes exceed even the largest page size used here, 2048.
            if (i == 3) attachment.assign(5000, '\x5a');   // a chain of several pages
            db.save(r, attachment);
        }
        void* big = db.record("BIG", "big", 99);   // a body in an overflow chain
        db.putText(big, 1503, std::string(1500, 'x'));
        db.save(big);
        void* empty = db.record("NONE", "empty", 100);   // no attributes at all
        db.save(empty);
    }
};

TEST_P(RoundTrip, DumpJsonThenLoadGivesTheSameRecordsAndHeader) {
    std::string a = dir.file("a.dat"), b = dir.file("b.dat");
    make(a);
    // A failed assertion inside make() returns from make() alone, so the test must stop itself or
    // it would go on with an incomplete file.
    ASSERT_FALSE(HasFatalFailure());
    Outcome dump = vedaz({"dump", a, "--json"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.err, "");
    auto ls = lines(dump.out);
    ASSERT_EQ(ls.size(), 9u);   // header, 7 records, end
    EXPECT_THAT(ls[0], StartsWith("{\"vedaz\":\"dump\",\"version\":1,\"file\":{\"formatVersion\":103,"));
    EXPECT_EQ(ls.back(), "{\"end\":true,\"records\":7}");

    // The target does not exist yet, so its layout, user types and versions can come from the
    // dump's header line alone.
    Outcome load = vedaz({"load", b}, dump.out);
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.err, "");

    Db da, db;
    da.open(a);
    db.open(b);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(storedRecords(db.handle()), storedRecords(da.handle()));
    EXPECT_EQ(zngetnrecs(db.handle()), 7);
    EXPECT_EQ(zngetuserversID(db.handle()), GetParam().userVersion);
    // One layout uses 0xFFFFFFFF, so the value is compared as unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(zngetupdatevernmb(db.handle())), GetParam().updateVersion);
    // Both handles are closed before the commands below open the new file.
    da.close();
    db.close();
    // And the new file dumps to the same lines.
    Outcome again = vedaz({"dump", b, "--json"});
    // Equal text also covers header fields that the comparison of records leaves out, such as the
    // page size.
    EXPECT_EQ(again.out, dump.out);
    Outcome check = vedaz({"check", b});
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST_P(RoundTrip, JsonLinesDecodeTheValues) {
    std::string a = dir.file("a.dat");
    make(a);
    ASSERT_FALSE(HasFatalFailure());
    Outcome dump = vedaz({"dump", a, "--json"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const std::string& out = dump.out;
    // The expected texts are the same for all layouts, since values do not depend on the key.
    // Where a value varies with the seed, this is the one of seed 0.
    EXPECT_THAT(out, HasSubstr("{\"id\":1010,\"type\":210,\"value\":200}"));
    EXPECT_THAT(out, HasSubstr("{\"id\":1011,\"type\":210,\"count\":3,\"value\":[0,1,255]}"));
    EXPECT_THAT(out, HasSubstr("{\"id\":1101,\"type\":211,\"count\":3,\"value\":[-32768,0,32767]}"));
    EXPECT_THAT(out, HasSubstr("{\"id\":1201,\"type\":212,\"count\":3,\"value\":[-2147483648,-1,2147483647]}"));
    EXPECT_THAT(out, HasSubstr("{\"id\":1250,\"type\":214,\"value\":\"2008-11-05\"}"));
    EXPECT_THAT(out, HasSubstr("{\"id\":1251,\"type\":214,\"count\":2,\"value\":[\"0000-00-00\",\"65535-12-31\"]}"));
    // Nine significant digits are enough to give a 32-bit float back exactly.
    EXPECT_THAT(out, HasSubstr("{\"id\":1300,\"type\":215,\"value\":0.100000001}"));
    // JSON has no number for NaN, and the word alone would lose the payload, so the bytes follow:
    // 0x7fc00123, low byte first, is 23 01 c0 7f.
    EXPECT_THAT(out, HasSubstr("{\"id\":1301,\"type\":215,\"value\":\"NaN\",\"hex\":\"2301c07f\"}"));
    EXPECT_THAT(out, HasSubstr("\"value\":[-0,3.40282347e+38,1.40129846e-45,\"-Infinity\"]}"));
    EXPECT_THAT(out, HasSubstr("{\"id\":1450,\"type\":217,\"value\":[1.5,-2.25,1.00000001e-07]}"));
    EXPECT_THAT(out, HasSubstr("{\"id\":1451,\"type\":217,\"count\":2,\"value\":[[1,2,3],[4,5,6]]}"));
    // The x after the escaped NUL shows that the text was not cut there.
    EXPECT_THAT(out, HasSubstr("{\"id\":1501,\"type\":200,\"value\":\"quote\\\" back\\\\slash\\nnew\\u0001\\u007f end\\u0000x\"}"));
    // cp1252 text in UTF-8; the byte 0x81 has no character, so the bytes come too.
    EXPECT_THAT(out, HasSubstr("{\"id\":1502,\"type\":200,\"value\":\"caf\xc3\xa9 \xe2\x82\xac \xef\xbf\xbd \xc3\xbf\","
                               "\"hex\":\"636166e92080208120ff\"}"));
    // Values of user types are written as hex, two digits a byte, so 5 bytes give 10 digits.
    EXPECT_THAT(out, HasSubstr("{\"id\":1600,\"type\":1600,\"value\":\"0001020304\"}"));
    EXPECT_THAT(out, HasSubstr("{\"id\":1601,\"type\":1601,\"count\":2,\"value\":[\"6162636465\",\"666768696a\"]}"));
    EXPECT_THAT(out, HasSubstr("\"attachment\":{\"length\":16,\"hex\":\"736d616c6c206174746163686d656e74\"}"));
}

TEST_P(RoundTrip, ExportThenImportGivesTheSameRecordsTypesAndUpdateVersion) {
    std::string a = dir.file("a.dat"), s = dir.file("a.stream"), b = dir.file("b.dat");
    make(a);
    ASSERT_FALSE(HasFatalFailure());
    Outcome ex = vedaz({"export", a, s});
    ASSERT_EQ(ex.status, 0) << ex.err;
    EXPECT_THAT(ex.out, HasSubstr(a + ": 7 records written to " + s));
    Outcome im = vedaz({"import", s, b});
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(im.out, b + ": imported " + s + " (" + std::to_string(vvtest::readFile(s).size()) +
                          " bytes), the file holds 7 records\n");
    // Importing the same stream again replaces every record.
    ASSERT_EQ(vedaz({"import", s, b}).status, 0);

    Db da, db;
    da.open(a);
    db.open(b);
    ASSERT_FALSE(HasFatalFailure());
    // The second import met the same keys, so the comparison also shows that nothing was doubled.
    EXPECT_EQ(storedRecords(db.handle()), storedRecords(da.handle()));
    EXPECT_EQ(zngetupdatevernmb(db.handle()), zngetupdatevernmb(da.handle()));
    // The stream carries no user version: the new file has none.
    EXPECT_EQ(zngetuserversID(db.handle()), 0u);
    db.close();
    Outcome info = vedaz({"info", b});
    EXPECT_THAT(info.out, HasSubstr("user types: 2\n  1600: 5 bytes\n  1601: 5 bytes\n"));
}

// The last two layouts include version numbers with the top bit set, which a signed conversion
// would turn negative. An object length of 4 fits the 32-bit number of the numeric layout. Any
// layout added here must declare types 1600 and 1601 with 5 bytes, because fillEveryType() writes
// items of that size.
const DbLayout kLayouts[] = {
    {"ClassThenObject", 1, 4, 6, false, 1024, 42, 7, {{1600, 5}, {1601, 5}}},
    {"ObjectAlone", 2, 3, 8, false, 512, 0, 0xFFFFFFFFu, {{1600, 5}, {1601, 5}}},
    {"NumericObject", 2, 4, 4, true, 2048, 0x80000000u, 1, {{1600, 5}, {1601, 5}}},
};

// The layout's name becomes part of the test name, so it must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(KeyLayouts, RoundTrip, ::testing::ValuesIn(kLayouts),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vvtool
