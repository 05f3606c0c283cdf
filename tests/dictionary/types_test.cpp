// Data types: identifier mapping, item sizes, user type registration, and
// dictionaries made in memory.
#include <cstring>

#include "dictionary/dictionary.h"
#include "dictionary/dict_testing.h"

using namespace vv;

namespace {

// Checks how attribute identifiers map to data types and item sizes, and how user types, charsets
// and new dictionaries are kept in memory. No file is involved: a test creates a dictionary, calls
// the API and often inspects the record behind the handle through ddz_getdbptr. Notices collect in
// the fixture, so tests clear them before a step whose own notices they count.
class TypesTest : public vvtest::DictTest {};

TEST_F(TypesTest, IdentifierMapsToTypeByItsLastThreeDigits) {
    // From 1000 upwards the last three digits pick the range: 1212 and 31212 both leave 212, which
    // lies in 200 to 249 and gives type 212, while 1250 falls into the next range and gives 214.
    // Identifiers below 1000 are types already. Binary ones such as 1650 stand for themselves, and
    // those in an unknown range are returned unchanged with a warning. The sign is dropped, except
    // for -32768, which has no positive 16-bit counterpart.
    struct { std::int16_t id; std::int16_t type; bool warns; } cases[] = {
        {0, 0, false},        {215, 215, false},    {999, 999, false},    {-215, 215, false},
        {1000, 210, false},   {1049, 210, false},   {1050, 1050, true},   {1099, 1099, true},
        {1100, 211, false},   {1199, 211, false},   {1200, 212, false},   {1212, 212, false},
        {2212, 212, false},   {31212, 212, false},  {-1212, 212, false},  {1249, 212, false},
        {1250, 214, false},   {1299, 214, false},   {1300, 215, false},   {1399, 215, false},
        {1400, 216, false},   {1449, 216, false},   {1450, 217, false},   {1499, 217, false},
        {1500, 200, false},   {1599, 200, false},   {1600, 1600, false},  {1650, 1650, false},
        {1899, 1899, false},  {-1650, 1650, false}, {1900, 1900, true},   {1999, 1999, true},
        {-32768, -32768, false},  // 32768: last digits 768, a binary type; stays as given
    };
    for (auto c : cases) {
        forgetWarnings();
        EXPECT_EQ(ddz_getdatatype(c.id), c.type) << c.id;
        EXPECT_EQ(notices.texts.size(), c.warns ? 1u : 0u) << c.id;
    }
    forgetWarnings();
    ddz_getdatatype(-1050);
    // The notice names the identifier without its sign.
    EXPECT_TRUE(shown(L"Unknown attributetype (id=1050)"));
}

TEST_F(TypesTest, BuiltInSizesNeedNoDictionary) {
    struct { std::int16_t type; std::int16_t size; } cases[] = {
        {200, 1}, {210, 1}, {211, 2}, {212, 4}, {214, 4}, {215, 4}, {216, 8}, {217, 12}, {-216, 8},
    };
    // Handle -1 is never valid, so a lookup of the dictionary would have shown a notice.
    for (auto c : cases) EXPECT_EQ(ddz_datatypesize(-1, c.type), c.size) << c.type;
    EXPECT_TRUE(notices.texts.empty());  // the handle is not even looked at
}

TEST_F(TypesTest, UnknownSizesWarnAndGiveZero) {
    std::int16_t h = ddz_createdatabase("T", 1024, 20, 1, 4, 16, 1);
    ASSERT_GE(h, 0);
    // Types 201 and 220 have no fixed size of their own, and 1650 has not been registered in this
    // dictionary.
    for (std::int16_t t : {std::int16_t(201), std::int16_t(220), std::int16_t(1650), std::int16_t(-1650)}) {
        forgetWarnings();
        EXPECT_EQ(ddz_datatypesize(h, t), 0) << t;
        ASSERT_EQ(notices.texts.size(), 1u);
    }
    // This is the notice of the last pass, where -1650 was given and the sign was dropped.
    EXPECT_EQ(notices.texts[0], L"Unknown attributesize (id=1650)");

    forgetWarnings();
    EXPECT_EQ(ddz_attitemsize(h, 2650), 0);
    EXPECT_TRUE(shown(L"Unknown attributesize (id=2650)"));

    // A bad handle: the lookup's error, then the warning.
    forgetWarnings();
    EXPECT_EQ(ddz_datatypesize(static_cast<std::int16_t>(h + 1), 1650), 0);
    ASSERT_EQ(notices.texts.size(), 2u);
    EXPECT_EQ(notices.texts[0], L"Erroneous databasehandle");
    EXPECT_EQ(notices.texts[1], L"Unknown attributesize (id=1650)");
    ddz_releasedatabase(h);
}

TEST_F(TypesTest, RegisteringKeepsTheFirstSize) {
    std::int16_t h = ddz_createdatabase("T", 1024, 20, 1, 4, 16, 1);
    ASSERT_GE(h, 0);
    // The result is 0 for a new type, 1 for a repeat with the same size, and an error with a
    // notice for a different size. The conflicting 16 does not replace the registered 12.
    EXPECT_EQ(ddz_registerdatatype(h, 1650, 12), 0);
    EXPECT_EQ(ddz_registerdatatype(h, 1650, 12), 1);
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_EQ(ddz_registerdatatype(h, 1650, 16), ZN_E_USER_SIZES);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], L"Different user-record sizes\r\nAttId = 1650");
    EXPECT_EQ(ddz_datatypesize(h, 1650), 12);
    EXPECT_EQ(ddz_attitemsize(h, 1650), 12);
    EXPECT_EQ(ddz_attitemsize(h, -1650), 12);

    // Sizes are kept exactly as given: 3 is not rounded up, and 300 does not fit in a single byte.
    EXPECT_EQ(ddz_registerdatatype(h, 1651, 3), 0);
    EXPECT_EQ(ddz_registerdatatype(h, 1700, 300), 0);
    EXPECT_EQ(ddz_attitemsize(h, 1651), 3);
    EXPECT_EQ(ddz_attitemsize(h, 1700), 300);
    // 1212 maps to the built-in type 212 with 4 bytes, so it needs no registration.
    EXPECT_EQ(ddz_attitemsize(h, 1212), 4);

    auto* d = static_cast<Dictionary*>(ddz_getdbptr(h));
    ASSERT_NE(d, nullptr);
    // Neither the repeat nor the conflicting size has added an entry.
    ASSERT_EQ(d->userTypeCount, 3);
    EXPECT_EQ(d->userTypes[0].id, 1650);
    EXPECT_EQ(d->userTypes[0].size, 12);
    EXPECT_EQ(d->userTypes[2].id, 1700);
    ddz_releasedatabase(h);
}

TEST_F(TypesTest, RegisteringOnABadHandleGivesMinus21AndShowsMinus27) {
    // The returned code and the notice differ: the caller gets ZN_E_BAD_FILE_HANDLE, while the
    // notice is the one for a bad database handle.
    EXPECT_EQ(ddz_registerdatatype(-1, 1650, 12), ZN_E_BAD_FILE_HANDLE);
    EXPECT_EQ(ddz_registerdatatype(0, 1650, 12), ZN_E_BAD_FILE_HANDLE);
    ASSERT_EQ(notices.texts.size(), 2u);
    EXPECT_EQ(notices.texts[0], L"Erroneous databasehandle");
}

TEST_F(TypesTest, CreatedDictionaryHoldsItsNumbersAndIsEmpty) {
    // The 20-letter name is cut to 13, because its 14-byte field includes the terminator.
    std::int16_t h = ddz_createdatabase("ABCDEFGHIJKLMNOPQRST", 2048, -4, 2, 3, 4, 77);
    ASSERT_EQ(h, 0);
    auto* d = static_cast<Dictionary*>(ddz_getdbptr(h));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "ABCDEFGHIJKLM");
    EXPECT_EQ(d->pageSize, 2048);
    EXPECT_EQ(d->keyType, -4);
    EXPECT_EQ(d->keyOrder, 2);
    EXPECT_EQ(d->classIdLength, 3);
    EXPECT_EQ(d->objIdLength, 4);
    EXPECT_EQ(std::int32_t{d->userVersionId}, 77);  // packed: read by value
    EXPECT_EQ(d->mode, 0);
    EXPECT_EQ(d->userTypeCount, 0);
    EXPECT_EQ(d->attributeCount, 0);
    EXPECT_EQ(d->classCount, 0);
    EXPECT_EQ(d->charsetCount, 0);
    const std::uint8_t zero[10] = {};
    EXPECT_EQ(std::memcmp(d->password, zero, 10), 0);

    // A null name is accepted and gives an empty one. Slot 0 is still taken, so the handle is 1.
    std::int16_t h2 = ddz_createdatabase(nullptr, 512, 10, 1, 4, 6, 0);
    ASSERT_EQ(h2, 1);
    EXPECT_STREQ(static_cast<Dictionary*>(ddz_getdbptr(h2))->name, "");

    EXPECT_EQ(ddz_releasedatabase(h), 0);
    EXPECT_EQ(ddz_createdatabase("again", 512, 10, 1, 4, 6, 0), 0);  // the freed slot is reused
    EXPECT_EQ(ddz_releasedatabase(0), 0);
    EXPECT_EQ(ddz_releasedatabase(h2), 0);
    // Releasing is harmless for a handle that is already free or out of range; it returns 0 and
    // shows no notice.
    EXPECT_EQ(ddz_releasedatabase(h2), 0);  // already gone: still 0
    EXPECT_EQ(ddz_releasedatabase(-5), 0);
    EXPECT_TRUE(notices.texts.empty());
}

TEST_F(TypesTest, CharsetIsLookedUpByExactIdentifier) {
    std::int16_t h = ddz_createdatabase("T", 1024, 20, 1, 4, 16, 1);
    ASSERT_GE(h, 0);
    auto* d = static_cast<Dictionary*>(ddz_getdbptr(h));
    // A created dictionary starts without charsets, so the test attaches a table by hand.
    // charsetCount must match the number of entries filled in, as it tells the lookup where to
    // stop.
    d->charsets = static_cast<CharsetEntry*>(zn_alloc_mem(3 * sizeof(CharsetEntry), 0));
    d->charsets[0] = CharsetEntry{1500, 1, {}};
    d->charsets[1] = CharsetEntry{1501, 8, {}};
    d->charsets[2] = CharsetEntry{1501, 2, {}};  // a second entry is never reached
    d->charsetCount = 3;
    EXPECT_EQ(ddz_getcharset(h, 1500), 1);
    EXPECT_EQ(ddz_getcharset(h, 1501), 8);
    // The sign counts here, unlike in the type and size queries: -1500 does not find the entry for
    // 1500.
    EXPECT_EQ(ddz_getcharset(h, -1500), 0);
    EXPECT_EQ(ddz_getcharset(h, 1502), 0);
    EXPECT_TRUE(notices.texts.empty());
    // A bad handle gives 0 just like an unknown identifier, so only the notice tells the two
    // apart.
    EXPECT_EQ(ddz_getcharset(static_cast<std::int16_t>(h + 1), 1500), 0);
    EXPECT_EQ(notices.texts.size(), 1u);
    ddz_releasedatabase(h);
}

}  // namespace
