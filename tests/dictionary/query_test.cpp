// Queries on a loaded dictionary: symbols, attribute and member details,
// the key layout, the mask and the list controls.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/ddz_bytes.h"
#include "dictionary/dict_testing.h"
#include "dictionary/dictionary.h"

using namespace vv;

namespace {

// Checks the read-only queries of the dictionary API against the sample version 12 file. SetUp
// loads that file anew for every test in full mode, leaving its handle in h and an unused handle
// in bad, and TearDown releases h. The helpers turn the C-style output buffers into strings and
// Info values, so that a whole result can be compared at once. Some tests write into the loaded
// record through ddz_getdbptr, or open further dictionaries that they release themselves.
class QueryTest : public vvtest::DictFileTest {
protected:
    void SetUp() override {
        DictFileTest::SetUp();
        h = load(vvtest::sampleFile12(), ZN_DDZ_MODE_FULL);
        ASSERT_GE(h, 0);
        // Handles are slots of a table, so the one after h stays unused until a test opens or
        // creates another dictionary.
        bad = static_cast<std::int16_t>(h + 1);
    }
    void TearDown() override {
        ddz_releasedatabase(h);
        DictFileTest::TearDown();
    }
    // The buffer starts full of 'z' without a terminator, so the result is right only if the call
    // writes and terminates the string itself. The returned pointer must be the caller's buffer,
    // otherwise a text that matches no symbol comes back.
    std::string attSymbol(std::int16_t handle, std::int16_t id) {
        char out[22];
        std::memset(out, 'z', sizeof out);
        return ddz_attIDtosymbol(handle, id, out) == out ? out : "(other pointer)";
    }
    std::string classSymbol(std::int16_t handle, const char* id) {
        char out[22];
        return ddz_classIDtosymbol(handle, id, out) == out ? out : "(other pointer)";
    }
    std::int16_t h = -1;
    std::int16_t bad = -1;
};

struct Info {
    std::string symbol = "unset";
    // No expected row contains -99, so an output that the call leaves unwritten shows up as a
    // mismatch.
    std::int16_t type = -99, size = -99, length = -99, decimals = -99;
    // Compares all five fields, which lets one EXPECT_EQ check a whole row.
    bool operator==(const Info&) const = default;
};
// Lets GoogleTest print readable values when two Info objects differ.
std::ostream& operator<<(std::ostream& os, const Info& i) {
    return os << "{" << i.symbol << " " << i.type << " " << i.size << " " << i.length << " " << i.decimals << "}";
}

// Copies the symbol only after the call, and depends on the call terminating sym even when it
// fails: the failure cases expect an empty string, not the 'z' filling. The return code goes out
// through rc so that the caller can check it separately.
Info attInfo(std::int16_t h, std::int16_t id, std::int16_t* rc) {
    Info i;
    char sym[22];
    std::memset(sym, 'z', sizeof sym);
    *rc = ddz_getattinfo(h, id, sym, &i.type, &i.size, &i.length, &i.decimals);
    i.symbol = sym;
    return i;
}

Info memberInfo(std::int16_t h, std::int16_t id, std::int16_t n, std::int16_t* rc) {
    Info i;
    char sym[22];
    std::memset(sym, 'z', sizeof sym);
    *rc = ddz_getrecmemberinfo(h, id, n, sym, &i.type, &i.size, &i.length, &i.decimals);
    i.symbol = sym;
    return i;
}

TEST_F(QueryTest, AttributeSymbolsToIdentifiers) {
    // Letter case is ignored but the whole name must match: "Numbe" and "Numbers" both miss
    // "Number". Structure members such as Tag and X are not found by name, although X can be found
    // by its identifier 212.
    struct { const char* symbol; std::int16_t id; } cases[] = {
        {"Number", 1200}, {"NUMBER", 1200}, {"number", 1200}, {"rEMARK", 1510}, {"Pos", 1660},
        {"Tag", 0},  // a member
        {"Weight", 0}, {"X", 0}, {"Numbe", 0}, {"Numbers", 0}, {"", 0},
    };
    for (auto c : cases) EXPECT_EQ(ddz_attsymboltoID(h, c.symbol), c.id) << c.symbol;
    EXPECT_EQ(ddz_attsymboltoID(h, nullptr), 0);
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_EQ(ddz_attsymboltoID(bad, "Number"), 0);
    // Exactly one notice is expected, from the bad handle; the unknown names and the null pointer
    // before it give 0 silently.
    EXPECT_EQ(notices.texts, std::vector<std::wstring>{L"Erroneous databasehandle"});
}

TEST_F(QueryTest, IdentifiersToAttributeSymbols) {
    EXPECT_EQ(attSymbol(h, 1200), "Number");
    // The sign of the identifier is ignored in this lookup.
    EXPECT_EQ(attSymbol(h, -1200), "Number");
    EXPECT_EQ(attSymbol(h, 212), "X");  // any entry, members too: the first one
    EXPECT_EQ(attSymbol(h, 1201), "?");
    EXPECT_EQ(attSymbol(h, 0), "?");
    EXPECT_EQ(attSymbol(bad, 1200), "?");
    EXPECT_EQ(ddz_attIDtosymbol(h, 1200, nullptr), nullptr);
}

TEST_F(QueryTest, ClassesBothWays) {
    EXPECT_EQ(classSymbol(h, "CUST"), "Customer");
    EXPECT_EQ(classSymbol(h, "ARTI"), "Article");
    EXPECT_EQ(classSymbol(h, "CUSX"), "?");
    EXPECT_EQ(classSymbol(h, nullptr), "?");
    EXPECT_EQ(classSymbol(bad, "CUST"), "?");

    // Class identifiers are four bytes without a terminator, hence memcmp instead of a string
    // comparison. The 'q' filling shows which bytes a call has written.
    char id[4] = {'q', 'q', 'q', 'q'};
    EXPECT_EQ(ddz_classsymboltoID(h, "customer", id), id);
    EXPECT_EQ(std::memcmp(id, "CUST", 4), 0);
    std::memset(id, 'q', 4);
    EXPECT_EQ(ddz_classsymboltoID(h, "Nobody", id), nullptr);
    // A failed lookup returns null and also clears the first byte, so the old identifier does not
    // survive in the buffer.
    EXPECT_EQ(id[0], 0);
    std::memset(id, 'q', 4);
    EXPECT_EQ(ddz_classsymboltoID(bad, "Customer", id), nullptr);
    EXPECT_EQ(id[0], 0);

    // Only the first classIdLength bytes count, and only they are written.
    static_cast<Dictionary*>(ddz_getdbptr(h))->classIdLength = 3;
    // With three significant bytes, "CUSX" and "CUST" both compare as "CUS", so the identifier
    // that was unknown above now finds Customer.
    EXPECT_EQ(classSymbol(h, "CUSX"), "Customer");
    std::memset(id, 'q', 4);
    EXPECT_EQ(ddz_classsymboltoID(h, "Article", id), id);
    EXPECT_EQ(std::memcmp(id, "ARTq", 4), 0);
}

TEST_F(QueryTest, AttributeInfo) {
    // The type is the mapped one, for example 1200 gives 212 and 1300 gives 215. The 14 bytes of
    // Pos are X with 4, Y with 4 and Tag with 6.
    struct { std::int16_t id; Info info; } cases[] = {
        {1200, {"Number", 212, 4, 10, 0}},   // decimals only for floating types
        {-1200, {"Number", 212, 4, 10, 0}},
        {1300, {"Price", 215, 4, 12, 2}},
        {1500, {"Name", 200, 1, 30, 0}},
        {1650, {"Blob", 201, 16, 16, 0}},    // fixed-size binary: its size as length
        {1660, {"Pos", 220, 14, 0, 0}},      // structure: the sum of its members
        {212, {"X", 212, 4, 8, 0}},
    };
    for (auto& c : cases) {
        std::int16_t rc = 99;
        EXPECT_EQ(attInfo(h, c.id, &rc), c.info) << c.id;
        EXPECT_EQ(rc, 0) << c.id;
    }
    std::int16_t rc = 99;
    // A failed query still writes its outputs: an empty symbol and four zeros, together with the
    // return code -1.
    EXPECT_EQ(attInfo(h, 1201, &rc), (Info{"", 0, 0, 0, 0}));
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(attInfo(bad, 1200, &rc), (Info{"", 0, 0, 0, 0}));
    EXPECT_EQ(rc, -1);
    // Every output pointer is optional, and the call succeeds even when all are null.
    EXPECT_EQ(ddz_getattinfo(h, 1300, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(QueryTest, MembersOfAStructure) {
    // Members are counted from 0, and an index past the last one returns 1, not the error -1.
    // Index -1 describes the attribute with its identifier 1660 as type, where ddz_getattinfo
    // reports 220 for the same attribute.
    struct { std::int16_t n; std::int16_t rc; Info info; } cases[] = {
        {0, 0, {"X", 212, 4, 8, 0}},
        {1, 0, {"Y", 212, 4, 8, 0}},
        {2, 0, {"Tag", 201, 6, 6, 0}},
        {3, 1, {"", 0, 0, 0, 0}},         // as many as there are members: none
        {30000, 1, {"", 0, 0, 0, 0}},
        {-1, 0, {"Pos", 1660, 14, 0, 0}},  // the attribute itself
    };
    for (auto& c : cases) {
        std::int16_t rc = 99;
        EXPECT_EQ(memberInfo(h, 1660, c.n, &rc), c.info) << c.n;
        EXPECT_EQ(rc, c.rc) << c.n;
    }
    std::int16_t rc = 99;
    // 1650 is a fixed-size binary, 1200 a number, and 1670 is not among the sample's attributes.
    // All three give -1, which keeps them apart from the 1 for a missing member.
    for (std::int16_t notStructure : {std::int16_t(1650), std::int16_t(1200), std::int16_t(1670)}) {
        EXPECT_EQ(memberInfo(h, notStructure, 0, &rc), (Info{"", 0, 0, 0, 0})) << notStructure;
        EXPECT_EQ(rc, -1) << notStructure;
    }
    memberInfo(bad, 1660, 0, &rc);
    EXPECT_EQ(rc, -1);
}

TEST_F(QueryTest, MemberDecimalsAndTheEndOfTheTable) {
    vvtest::Bytes b = vvtest::header12({});
    // Three attributes followed by empty class and charset tables. B is the last entry, so no
    // further attribute follows to mark the end of the structure. B is stored with 3 decimals but
    // reports 0, because 210 is not a floating type.
    b.i16(3).attr(1660, "Pos", 0, 0).attr(216, "D", 10, 3).attr(210, "B", 1, 3).i16(0).i16(0);
    std::int16_t h2 = load(b.v, ZN_DDZ_MODE_FULL, "", "members.ddz");
    ASSERT_GE(h2, 0);
    std::int16_t rc = 99;
    EXPECT_EQ(memberInfo(h2, 1660, 0, &rc), (Info{"D", 216, 8, 10, 3}));
    EXPECT_EQ(memberInfo(h2, 1660, 1, &rc), (Info{"B", 210, 1, 1, 0}));
    EXPECT_EQ(rc, 0);
    memberInfo(h2, 1660, 2, &rc);  // the table ends
    EXPECT_EQ(rc, 1);
    ddz_releasedatabase(h2);
}

TEST_F(QueryTest, KeyLayoutAndMask) {
    std::int16_t kt = 0, ko = 0, cl = 0, ol = 0;
    EXPECT_EQ(ddz_getIDinfo(h, &kt, &ko, &cl, &ol), 0);
    EXPECT_EQ(kt, 20);
    EXPECT_EQ(ko, 1);
    EXPECT_EQ(cl, 4);
    EXPECT_EQ(ol, 16);
    EXPECT_EQ(ddz_getIDinfo(bad, &kt, &ko, &cl, &ol), -1);

    // Large enough for the longest mask: twice 13 letters and a bar, plus the terminator, makes 29
    // bytes.
    char mask[40];
    EXPECT_EQ(ddz_makemask(h, mask), 0);
    EXPECT_STREQ(mask, "SAMPLE|SAMPLE|");
    std::int16_t abc = ddz_createdatabase("ABC", 1024, -4, 2, 0, 4, 1);
    EXPECT_EQ(ddz_makemask(abc, mask), 0);
    EXPECT_STREQ(mask, "ABC|ABC|");
    // The name field has 14 bytes including the terminator, so these 16 letters are cut to 13
    // before the mask is built.
    std::int16_t longest = ddz_createdatabase("ABCDEFGHIJKLMNOP", 1024, -4, 2, 0, 4, 1);
    EXPECT_EQ(ddz_makemask(longest, mask), 0);
    EXPECT_STREQ(mask, "ABCDEFGHIJKLM|ABCDEFGHIJKLM|");
    // The two dictionaries created above have taken the slots after h, so bad itself is now in use
    // and a later slot is needed.
    EXPECT_EQ(ddz_makemask(bad + 2, mask), -1);
    ddz_releasedatabase(longest);
    ddz_releasedatabase(abc);
}

// A ZnListSink that records every message.
struct ListRecorder {
    std::vector<std::pair<unsigned, std::string>> rows;
    // The sink keeps the address of this recorder, so a recorder must not be copied or moved: the
    // sink of the copy would still add rows to the original.
    ZnListSink sink{this, &ListRecorder::message};
    static void message(void* ctx, unsigned msg, const char* text) {
        static_cast<ListRecorder*>(ctx)->rows.emplace_back(msg, text ? text : "(null)");
    }
};
using Rows = std::vector<std::pair<unsigned, std::string>>;

TEST_F(QueryTest, ListsAreResetThenFilled) {
    ListRecorder combo;
    // The result counts the entries without the reset message. Of the sample's nine attributes,
    // the members X, Y and Tag are left out, which gives 6.
    EXPECT_EQ(ddz_fillattlist(h, &combo.sink, 1), 6);
    EXPECT_EQ(combo.rows, (Rows{{331, "(null)"}, {323, "Number"}, {323, "Price"}, {323, "Name"}, {323, "Blob"},
                                {323, "Pos"}, {323, "Remark"}}));
    ListRecorder list;
    EXPECT_EQ(ddz_fillclasslist(h, &list.sink, 0), 2);
    EXPECT_EQ(list.rows, (Rows{{388, "(null)"}, {384, "Article"}, {384, "Customer"}}));
    ListRecorder classCombo;
    // Any nonzero last argument should act like 1, so 5 selects messages 331 and 323 instead of
    // 388 and 384.
    EXPECT_EQ(ddz_fillclasslist(h, &classCombo.sink, 5), 2);
    EXPECT_EQ(classCombo.rows[0].first, 331u);
    EXPECT_EQ(classCombo.rows[2].first, 323u);

    ListRecorder none;
    EXPECT_EQ(ddz_fillattlist(bad, &none.sink, 1), -1);
    EXPECT_EQ(ddz_fillclasslist(bad, &none.sink, 1), -1);
    // With a bad handle not even the reset is sent, so an existing list keeps its content.
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(QueryTest, BinaryModeHasNoSymbols) {
    std::int16_t b = load(vvtest::sampleFile12(), ZN_DDZ_MODE_BINARY, "", "binary.ddz");
    ASSERT_GE(b, 0);
    ListRecorder list;
    EXPECT_EQ(ddz_fillattlist(b, &list.sink, 0), 0);
    // The list is still reset when there is nothing to fill in.
    EXPECT_EQ(list.rows, (Rows{{388, "(null)"}}));
    EXPECT_EQ(ddz_fillclasslist(b, &list.sink, 0), 0);
    EXPECT_EQ(ddz_attsymboltoID(b, "Number"), 0);
    EXPECT_EQ(attSymbol(b, 1200), "?");
    EXPECT_EQ(classSymbol(b, "CUST"), "?");
    char id[4];
    EXPECT_EQ(ddz_classsymboltoID(b, "Customer", id), nullptr);
    std::int16_t rc = 99;
    attInfo(b, 1200, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ddz_datatypesize(b, 1660), 14);  // types stay known
    EXPECT_EQ(ddz_getcharset(b, 1500), 1);
    EXPECT_TRUE(notices.texts.empty());
    ddz_releasedatabase(b);
}

TEST_F(QueryTest, UnterminatedFieldsStayInsideTheirBytes) {
    // An application may write the record through ddz_getdbptr.
    auto* d = static_cast<Dictionary*>(ddz_getdbptr(h));
    // Fills all 22 bytes and leaves no terminator, so a reader that trusts the string to end would
    // run into the next field. Results are cut to 21 characters to leave room for the terminator.
    std::memset(d->attributes[0].symbol, 'S', 22);
    std::memset(d->classes[0].symbol, 'K', 22);
    std::memset(d->name, 'N', 14);
    EXPECT_EQ(attSymbol(h, 1200), std::string(21, 'S'));
    EXPECT_EQ(classSymbol(h, "ARTI"), std::string(21, 'K'));
    // The comparison covers the full 22-byte field: 22 letters match it, while 21 do not, even
    // though attSymbol returns only 21.
    EXPECT_EQ(ddz_attsymboltoID(h, std::string(22, 's').c_str()), 1200);
    EXPECT_EQ(ddz_attsymboltoID(h, std::string(21, 's').c_str()), 0);
    char mask[40];
    EXPECT_EQ(ddz_makemask(h, mask), 0);
    EXPECT_EQ(std::string(mask), std::string(13, 'N') + "|" + std::string(13, 'N') + "|");
    ListRecorder list;
    ddz_fillattlist(h, &list.sink, 0);
    EXPECT_EQ(list.rows[1].second, std::string(21, 'S'));
}

TEST_F(QueryTest, PointerToTheRecord) {
    EXPECT_EQ(ddz_getdbptr(h), engine().dictTable[h]);
    EXPECT_EQ(ddz_getdbptr(bad), nullptr);
    EXPECT_EQ(ddz_getdbptr(-1), nullptr);
}

}  // namespace
