// VIrozi's typed attribute accessors: every family through one table of
// cases, then texts, binary types, the order of the checks and bad input.
#include <gtest/gtest.h>

#include <array>
#include <cwchar>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "classes/classes_testing.h"

namespace {

// Every test starts on its own new database, in memory because openNew gets no file name, with a
// current record PERS A1 that has no attributes and was never saved. A failed ASSERT in SetUp
// keeps the test body from running.
class Accessors : public vvtest::ObjectsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(openNew());
        ASSERT_TRUE(db.createRec("PERS", "A1"));
        // Taken before any attribute is set, so later size checks can add the exact bytes of what
        // they stored. With this dictionary it is 12: a 2-byte length, the 4-byte class identifier
        // and the 6-byte object identifier.
        bare = db.curRecSize();
    }
    int bare = 0;  // length of the record without attributes
};

// Comparing bytes gives one test for numbers, dates and the array structs, which need no
// operator==. Floats must match bit for bit, so 0.0f and -0.0f would count as different.
template <class T>
bool same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A cleared value means all bytes 0, whatever T is; this is how the getters are expected to leave
// the output for an absent attribute.
template <class T>
bool zero(const T& a) {
    T z;
    std::memset(&z, 0, sizeof z);
    return same(a, z);
}

// Gives a recognisable pattern to put in an output first, so that a getter which clears it, or
// leaves it alone, can be told from one that does the opposite.
template <class T>
T filled(unsigned char byte) {
    T v;
    std::memset(&v, byte, sizeof v);
    return v;
}

// A bare array can be neither assigned nor returned by value, which exercise does with T. The
// struct allows both, and its size is the 12 bytes of one stored point.
struct P3 {
    float v[3];
};
// Its size has to equal the item size the dictionary registers for kBinaryAtt, because exercise
// works out record lengths from sizeof(T).
struct B6 {
    unsigned char b[vvtest::kBinarySize];
};

// One family: an attribute id of its type, one of another type, and its
// four methods (member pointers, or adapters where the value type is an
// array).
template <class T, class Get, class GetArray, class Set, class SetArray>
void exercise(VIrozi& db, int bare, const char* name, short id, short wrongId, Get get,
              GetArray getArray, Set set, SetArray setArray, const std::array<T, 5>& s) {
    // All families run inside one test, so the trace is what tells which of them a failure belongs
    // to.
    SCOPED_TRACE(name);
    const int item = static_cast<int>(sizeof(T));
    // Size checks below count from bare, so nothing of an earlier family may remain. A failed
    // ASSERT here leaves only this function; the test goes on with the next family.
    ASSERT_TRUE(db.removeAllAttributes());

    // Absent: false, code 0, the value cleared.
    T out = filled<T>(0xAB);
    EXPECT_FALSE(std::invoke(get, db, id, out));
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_TRUE(zero(out));
    // Any value but 0 would do: it shows that the array getter itself sets the count to 0 when the
    // attribute is absent.
    int count = 9;
    T buf[3];
    EXPECT_FALSE(std::invoke(getArray, db, id, buf, 3, count));
    EXPECT_EQ(count, 0);

    // Set and get; one item takes the short form (id, value).
    EXPECT_TRUE(std::invoke(set, db, id, s[0]));
    EXPECT_EQ(db.getLastError(), 0);
    // The short form costs a 2-byte id and the value. For a long that is 12 + 2 + 4 = 18 bytes.
    EXPECT_EQ(db.curRecSize(), bare + 2 + item);
    EXPECT_TRUE(std::invoke(get, db, id, out));
    EXPECT_TRUE(same(out, s[0]));

    // Another type's id: -18, output and record untouched.
    T kept = s[1];
    EXPECT_FALSE(std::invoke(get, db, wrongId, kept));
    EXPECT_EQ(db.getLastError(), ZN_E_TYPE_CONFLICT);
    EXPECT_TRUE(same(kept, s[1]));
    count = 9;
    EXPECT_FALSE(std::invoke(getArray, db, wrongId, buf, 3, count));
    // Unlike the absent case, where the count becomes 0, a type conflict leaves the caller's count
    // as it was.
    EXPECT_EQ(count, 9);
    EXPECT_FALSE(std::invoke(set, db, wrongId, s[1]));
    EXPECT_EQ(db.getLastError(), ZN_E_TYPE_CONFLICT);
    EXPECT_FALSE(std::invoke(setArray, db, wrongId, s.data(), 5));
    EXPECT_EQ(db.curRecSize(), bare + 2 + item);
    // Counting keeps the code of the failed call before it.
    EXPECT_TRUE(db.getNmbOfAttItems(id, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(db.getLastError(), ZN_E_TYPE_CONFLICT);

    // Five items, counted form (negated id, count, items); a smaller buffer
    // gets whole items only and the stored count.
    EXPECT_TRUE(std::invoke(setArray, db, id, s.data(), 5));
    // The counted form adds 2 bytes for the count to the 2 of the id. Five longs take 4 + 20 = 24
    // bytes, so the record grows from 12 to 36; the single item stored before is replaced, not
    // kept beside them.
    EXPECT_EQ(db.curRecSize(), bare + 4 + 5 * item);
    // With capacity 2, the third element lies past what the getter may fill; the pattern in it
    // proves that the copy stops there although five items are stored.
    const T sentinel = filled<T>(0x5A);
    buf[0] = buf[1] = buf[2] = sentinel;
    EXPECT_TRUE(std::invoke(getArray, db, id, buf, 2, count));
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(same(buf[0], s[0]));
    EXPECT_TRUE(same(buf[1], s[1]));
    EXPECT_TRUE(same(buf[2], sentinel));

    // Capacity 0 asks for the count, with or without a buffer.
    buf[0] = sentinel;
    // The count already holds 5 from the call before, so it is reset to show that this call writes
    // it.
    count = 0;
    EXPECT_TRUE(std::invoke(getArray, db, id, buf, 0, count));
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(same(buf[0], sentinel));
    count = 0;
    EXPECT_TRUE(std::invoke(getArray, db, id, nullptr, 0, count));
    EXPECT_EQ(count, 5);
    // A single getter reads the first item of an array.
    EXPECT_TRUE(std::invoke(get, db, id, out));
    EXPECT_TRUE(same(out, s[0]));

    // An array of one item is stored in the short form.
    EXPECT_TRUE(std::invoke(setArray, db, id, s.data() + 2, 1));
    EXPECT_EQ(db.curRecSize(), bare + 2 + item);
    EXPECT_TRUE(std::invoke(getArray, db, id, buf, 3, count));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(same(buf[0], s[2]));

    // Count 0 removes: false with 1 when it was there, true when not.
    EXPECT_FALSE(std::invoke(setArray, db, id, s.data(), 0));
    EXPECT_EQ(db.getLastError(), 1);
    EXPECT_EQ(db.curRecSize(), bare);
    EXPECT_TRUE(std::invoke(setArray, db, id, nullptr, 0));
    EXPECT_EQ(db.getLastError(), 0);
}

// Each row pairs an id with one of a different type, and the samples include the ends of the
// ranges, such as 255, -32768 and 2147483647, where a wrong sign or width would show.
TEST_F(Accessors, EveryFamilySetGetWrongTypeAbsentAndCounts) {
    using D = ZnDataType::date;
    exercise<unsigned char>(db, bare, "byte", 1010, 1100, &VIrozi::getByte, &VIrozi::getByteArray,
                            &VIrozi::setByte, &VIrozi::setByteArray, {1, 2, 200, 4, 255});
    exercise<short>(db, bare, "short", 1100, 1010, &VIrozi::getShort, &VIrozi::getShortArray,
                    &VIrozi::setShort, &VIrozi::setShortArray, {-7, 300, -32768, 32767, 0});
    exercise<zn_long>(db, bare, "long", 1200, 1100, &VIrozi::getLong, &VIrozi::getLongArray,
                      &VIrozi::setLong, &VIrozi::setLongArray, {7, -1, 100000, 2147483647, 5});
    // The samples include a leap day, 29 February 2000, and the years 1 and 9999, all of which
    // must come back unchanged.
    exercise<D>(db, bare, "date", 1250, 1200, &VIrozi::getDate, &VIrozi::getDateArray,
                &VIrozi::setDate, &VIrozi::setDateArray,
                {D{1, 2, 2008}, D{31, 1, 2008}, D{29, 2, 2000}, D{1, 1, 1}, D{31, 12, 9999}});
    exercise<float>(db, bare, "float", 1300, 1400, &VIrozi::getFloat, &VIrozi::getFloatArray,
                    &VIrozi::setFloat, &VIrozi::setFloatArray, {1.5f, -2.25f, 0.0f, 1e30f, -1e-30f});
    exercise<double>(db, bare, "double", 1400, 1300, &VIrozi::getDouble, &VIrozi::getDoubleArray,
                     &VIrozi::setDouble, &VIrozi::setDoubleArray, {3.25, -1e300, 0.0, 1e-300, 42.0});
    // Points are arrays of three floats: adapters give them a value type.
    exercise<P3>(
        db, bare, "point", 1450, 1300,
        [](VIrozi& d, short a, P3& p) { return d.getPoint(a, p.v); },
        [](VIrozi& d, short a, P3* p, int cap, int& n) {
            // exercise passes a null buffer with capacity 0. Taking the address of a member
            // through a null pointer is undefined, so null is handed on as null.
            return d.getPointArray(a, p ? &p->v : nullptr, cap, n);
        },
        [](VIrozi& d, short a, const P3& p) { return d.setPoint(a, p.v); },
        [](VIrozi& d, short a, const P3* p, int n) {
            // The same care for the removing call, which passes null items with count 0.
            return d.setPointArray(a, p ? &p->v : nullptr, n);
        },
        {P3{{1, 2, 3}}, P3{{-1, -2, -3}}, P3{{0.5f, 0, 0}}, P3{{9, 9, 9}}, P3{{0, 0, 1}}});
    // The binary methods also take a pointer for a single value, so the adapters turn the
    // reference into an address. Here the stored item size comes from the dictionary's entry for
    // kBinaryAtt, not from the C++ type.
    exercise<B6>(
        db, bare, "binary", vvtest::kBinaryAtt, 1200,
        [](VIrozi& d, short a, B6& b) { return d.getBinary(a, &b); },
        [](VIrozi& d, short a, B6* b, int cap, int& n) { return d.getBinaryArray(a, b, cap, n); },
        [](VIrozi& d, short a, const B6& b) { return d.setBinary(a, &b); },
        [](VIrozi& d, short a, const B6* b, int n) { return d.setBinaryArray(a, b, n); },
        {B6{{'A', 'B', '1', '2', '3', '4'}}, B6{{0, 1, 2, 3, 4, 5}}, B6{{'x'}}, B6{{255}},
         B6{{'Z', 'Z', 'Z', 'Z', 'Z', 'Z'}}});
}

TEST_F(Accessors, FixedTypeNumbersBelowOneThousandPass) {
    // Below 1000 the id is itself the data type.
    zn_long v = 0;
    EXPECT_TRUE(db.setLong(ZN_DT_LONG, 12));
    EXPECT_TRUE(db.getLong(ZN_DT_LONG, v));
    EXPECT_EQ(v, 12);
    // The same id is accepted by the binary getter, which gets only a pointer: v has to offer the
    // 4 bytes of the stored item.
    EXPECT_TRUE(db.getBinary(ZN_DT_LONG, &v));  // 212 is also its own type
    EXPECT_EQ(v, 12);
}

TEST_F(Accessors, RecordBytesOfALongAndAText) {
    // The record of class PERS, object A1 with long 7 under 1200 and the
    // text Bob under 1500.
    ASSERT_TRUE(db.setLong(1200, 7));
    ASSERT_TRUE(db.setSz(1500, "Bob"));
    // The first two bytes are the total length, low byte first: 0x19 is 25, made of 12 for the
    // bare record, 6 for the long and 7 for the text. A1 is padded with blanks to six characters.
    // The text has a 2-byte count, 3, but a positive id and no terminator.
    const std::vector<std::uint8_t> expected = {0x19, 0x00, 'P',  'E',  'R',  'S',  'A',
                                                '1',  ' ',  ' ',  ' ',  ' ',  0xB0, 0x04,
                                                0x07, 0x00, 0x00, 0x00, 0xDC, 0x05, 0x03,
                                                0x00, 'B',  'o',  'b'};
    EXPECT_EQ(recordBytes(), expected);
}

TEST_F(Accessors, NarrowText) {
    char buf[16];
    // No terminator is left in the buffer, so the empty string expected below has to be written by
    // the getter, even though it returns false.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_FALSE(db.getSz(1500, buf, sizeof buf));  // absent
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_STREQ(buf, "");

    ASSERT_TRUE(db.setSz(1500, "hello"));
    // The size includes the terminator: 4 bytes leave room for three characters. A cut text still
    // returns true.
    EXPECT_TRUE(db.getSz(1500, buf, 4));
    EXPECT_STREQ(buf, "hel");
    EXPECT_TRUE(db.getSz(1500, buf, sizeof buf));
    EXPECT_STREQ(buf, "hello");
    int n = 0;
    EXPECT_TRUE(db.getNmbOfAttItems(1500, n));
    // For a text the item count is its length in bytes, without a terminator.
    EXPECT_EQ(n, 5);
    std::memcpy(buf, "kept", 5);
    EXPECT_FALSE(db.getSz(1200, buf, sizeof buf));
    EXPECT_EQ(db.getLastError(), ZN_E_TYPE_CONFLICT);
    EXPECT_STREQ(buf, "kept");
    EXPECT_FALSE(db.setSz(1200, "x"));
    EXPECT_EQ(db.getLastError(), ZN_E_TYPE_CONFLICT);

    // The empty text removes the attribute.
    EXPECT_FALSE(db.setSz(1500, ""));
    EXPECT_EQ(db.getLastError(), 1);
    EXPECT_EQ(db.curRecSize(), bare);
    EXPECT_TRUE(db.setSz(1500, ""));
    EXPECT_EQ(db.getLastError(), 0);
}

TEST_F(Accessors, WideTextInCharacterSets) {
    // The size of wchar_t depends on the platform, commonly 2 or 4 bytes, so buffer sizes below
    // are multiples of it.
    const int wide = static_cast<int>(sizeof(wchar_t));
    wchar_t buf[8];
    char raw[8];
    struct Case {
        short attId;
        int charset;
        const char* stored;
    } cases[] = {
        {1500, ZN_CHARSET_UTF8, "\xC3\xA9"},
        {1500, ZN_CHARSET_WESTERN, "\xE9"},
        {1500, ZN_CHARSET_OWN, "\xE9"},              // no entry: Western
        {vvtest::kUtf8Att, ZN_CHARSET_OWN, "\xC3\xA9"},  // its own: UTF-8
    };
    // Each case writes one wide character, looks at the stored bytes through the narrow getter,
    // which shows the encoding, and then converts them back with the same character set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(db.setWsz(c.attId, L"\u00e9", c.charset));
        EXPECT_TRUE(db.getSz(c.attId, raw, sizeof raw));
        EXPECT_STREQ(raw, c.stored);
        EXPECT_TRUE(db.getWsz(c.attId, buf, sizeof buf, c.charset));
        EXPECT_STREQ(buf, L"\u00e9");
        ASSERT_TRUE(db.removeAttribute(c.attId));
    }

    // Sizes count bytes, sizeof(wchar_t) a character.
    ASSERT_TRUE(db.setWsz(1500, L"abc", ZN_CHARSET_WESTERN));
    buf[2] = L'#';
    // Two characters' worth of bytes hold one letter and the terminator, so abc is cut to a.
    EXPECT_TRUE(db.getWsz(1500, buf, 2 * wide, ZN_CHARSET_WESTERN));
    EXPECT_STREQ(buf, L"a");
    EXPECT_TRUE(db.getWsz(1500, buf, 4 * wide, ZN_CHARSET_WESTERN));
    EXPECT_STREQ(buf, L"abc");

    wcscpy(buf, L"kept");
    EXPECT_FALSE(db.getWsz(1200, buf, sizeof buf, 0));
    EXPECT_EQ(db.getLastError(), ZN_E_TYPE_CONFLICT);
    EXPECT_STREQ(buf, L"kept");
    EXPECT_FALSE(db.getWsz(1501, buf, sizeof buf, 0));  // absent
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_STREQ(buf, L"");

    EXPECT_FALSE(db.setWsz(1500, L"", 0));  // removes
    EXPECT_EQ(db.getLastError(), 1);
    EXPECT_TRUE(db.setWsz(1500, L"", 0));
}

// Getter and setter refuse such an id with different codes, and the failed set must add nothing to
// the record.
TEST_F(Accessors, BinaryTypeWithoutSize) {
    // 1651 is a binary id that the dictionary does not register.
    unsigned char b[8] = {1};
    EXPECT_FALSE(db.getBinary(1651, b));
    EXPECT_EQ(db.getLastError(), ZN_E_TYPE_CONFLICT);
    EXPECT_FALSE(db.setBinary(1651, b));
    EXPECT_EQ(db.getLastError(), -1);  // zninsertatt knows no size either
    EXPECT_EQ(db.curRecSize(), bare);
}

TEST_F(Accessors, LargeCapacityIsTakenAs32767Bytes) {
    zn_long v[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(db.setLongArray(1200, v, 5));
    zn_long out[5] = {};
    int count = 0;
    // The capacity stands for 400000 bytes, far more than out really has. The call stays within
    // out because just the five stored items are copied.
    EXPECT_TRUE(db.getLongArray(1200, out, 100000, count));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(out[4], 5);
}

TEST_F(Accessors, RecordTooLongIsRefusedAndKept) {
    // The count itself is well below 32767, so it is the length in bytes that has to cause the
    // refusal.
    std::vector<double> many(4001, 1.0);  // 32008 bytes of items
    ASSERT_TRUE(db.setLong(1200, 1));
    // The copy is taken with a long already in the record, so the comparison also shows that
    // existing attributes survive the refused call.
    auto before = recordBytes();
    EXPECT_FALSE(db.setDoubleArray(1400, many.data(), 4001));
    EXPECT_EQ(db.getLastError(), ZN_E_RECSIZE);
    EXPECT_EQ(recordBytes(), before);
}

// Which check comes first differs between families: the binary getters and
// the removers look at the file before the record.
TEST_F(Accessors, OrderOfChecks) {
    VIrozi none;  // no file, no record
    VIrozi fileOnly;
    ASSERT_TRUE(openNew(fileOnly, dir));
    unsigned char b[8];
    double d = 0;
    int n = 0;
    char text[8];
    wchar_t wtext[8];
    // Each call runs on both objects. The code is stored only for the one with neither file nor
    // record, since with a file open every call must report the missing record.
    struct Case {
        const char* name;
        std::function<bool(VIrozi&)> call;
        short withoutAnything;
    } cases[] = {
        {"getDouble", [&](VIrozi& o) { return o.getDouble(1400, d); }, ZN_E_RECORD_NOT_INIT},
        {"setDouble", [&](VIrozi& o) { return o.setDouble(1400, 1.0); }, ZN_E_RECORD_NOT_INIT},
        {"getSz", [&](VIrozi& o) { return o.getSz(1500, text, 8); }, ZN_E_RECORD_NOT_INIT},
        {"setWsz", [&](VIrozi& o) { return o.setWsz(1500, L"a", 0); }, ZN_E_RECORD_NOT_INIT},
        {"getWsz", [&](VIrozi& o) { return o.getWsz(1500, wtext, 8, 0); }, ZN_E_RECORD_NOT_INIT},
        {"setBinary", [&](VIrozi& o) { return o.setBinary(1650, b); }, ZN_E_RECORD_NOT_INIT},
        {"getNmbOfAttItems", [&](VIrozi& o) { return o.getNmbOfAttItems(1400, n); },
         ZN_E_RECORD_NOT_INIT},
        {"getBinary", [&](VIrozi& o) { return o.getBinary(1650, b); }, ZN_E_FILE_NOT_INIT},
        {"getBinaryArray", [&](VIrozi& o) { return o.getBinaryArray(1650, b, 1, n); },
         ZN_E_FILE_NOT_INIT},
        {"removeAttribute", [&](VIrozi& o) { return o.removeAttribute(1400); }, ZN_E_FILE_NOT_INIT},
        {"removeAllAttributes", [&](VIrozi& o) { return o.removeAllAttributes(); },
         ZN_E_FILE_NOT_INIT},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(none)) << c.name;
        EXPECT_EQ(none.getLastError(), c.withoutAnything) << c.name;
        EXPECT_FALSE(c.call(fileOnly)) << c.name;
        EXPECT_EQ(fileOnly.getLastError(), ZN_E_RECORD_NOT_INIT) << c.name;
    }
}

// Bad input is refused without reading or writing through it, and the
// record stays as it was.
TEST_F(Accessors, BadInputIsRefused) {
    ASSERT_TRUE(db.setLong(1200, 7));
    ASSERT_TRUE(db.setSz(1500, "abc"));
    const auto before = recordBytes();
    zn_long longs[4] = {};
    int count = 0;
    char text[4] = "xy";
    wchar_t wtext[4] = L"xy";
    // Longer than a signed 16-bit count can express: 40000 cut to 16 bits would turn into -25536.
    const std::string tooLong(40000, 'a');
    const std::wstring wideTooLong(40000, L'a');
    // The array has four elements, so a count of 40000 must be refused before any item is read.
    // The negative ids matter because the record marks the counted form by a negated id, which a
    // caller must not be able to name.
    struct Case {
        const char* name;
        std::function<bool()> call;
        short code;
    } cases[] = {
        {"count above 32767", [&] { return db.setLongArray(1200, longs, 40000); }, ZN_E_RECSIZE},
        {"negative count", [&] { return db.setLongArray(1200, longs, -1); }, ZN_E_RECSIZE},
        {"NULL items", [&] { return db.setLongArray(1200, nullptr, 3); }, ZN_E_NULL_ATTRIBUTE},
        {"NULL buffer", [&] { return db.getLongArray(1200, nullptr, 3, count); },
         ZN_E_NULL_ATTRIBUTE},
        {"negative capacity", [&] { return db.getLongArray(1200, longs, -1, count); },
         ZN_E_RECSIZE},
        {"setSz NULL", [&] { return db.setSz(1500, nullptr); }, ZN_E_NULL_ATTRIBUTE},
        {"setSz too long", [&] { return db.setSz(1500, tooLong.c_str()); }, ZN_E_RECSIZE},
        {"getSz NULL", [&] { return db.getSz(1500, nullptr, 10); }, ZN_E_NULL_ATTRIBUTE},
        {"getSz size 0", [&] { return db.getSz(1500, text, 0); }, ZN_E_RECSIZE},
        {"setWsz NULL", [&] { return db.setWsz(1500, nullptr, 0); }, ZN_E_NULL_ATTRIBUTE},
        {"setWsz too long", [&] { return db.setWsz(1500, wideTooLong.c_str(), 0); }, ZN_E_RECSIZE},
        {"getWsz NULL", [&] { return db.getWsz(1500, nullptr, 16, 0); }, ZN_E_NULL_ATTRIBUTE},
        {"getWsz under a character",
         [&] { return db.getWsz(1500, wtext, static_cast<int>(sizeof(wchar_t)) - 1, 0); },
         ZN_E_RECSIZE},
        {"getBinary NULL", [&] { return db.getBinary(vvtest::kBinaryAtt, nullptr); },
         ZN_E_NULL_ATTRIBUTE},
        {"setBinary NULL", [&] { return db.setBinary(vvtest::kBinaryAtt, nullptr); },
         ZN_E_NULL_ATTRIBUTE},
        {"getLong negative id", [&] { return db.getLong(-1200, longs[0]); },
         ZN_E_TYPE_CONFLICT},
        {"setLong id negative", [&] { return db.setLong(-1200, 1); }, ZN_E_TYPE_CONFLICT},
    };
    // The record is compared after each call, not once at the end, so a change is blamed on the
    // call that made it.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(db.getLastError(), c.code) << c.name;
        EXPECT_EQ(recordBytes(), before) << c.name;
    }
    // Checked after the loop: the refused getters were given these buffers and must not have
    // cleared them, as they would for an absent attribute.
    EXPECT_STREQ(text, "xy");
    EXPECT_STREQ(wtext, L"xy");
}

TEST_F(Accessors, RemovingAttributes) {
    ASSERT_TRUE(db.setLong(1200, 7));
    ASSERT_TRUE(db.setSz(1500, "abc"));
    EXPECT_TRUE(db.removeAttribute(1200));
    // Unlike the setters with count 0, this returns true both when it removes something and when
    // there is nothing to remove.
    EXPECT_TRUE(db.removeAttribute(1200));  // absent is fine
    zn_long v = 1;
    EXPECT_FALSE(db.getLong(1200, v));
    // The text under 1500 is still there, so this call has something to remove before the size
    // returns to bare.
    EXPECT_TRUE(db.removeAllAttributes());
    EXPECT_EQ(db.curRecSize(), bare);
    char obj[8];
    ASSERT_TRUE(db.getObjId(obj));  // identifiers stay
    // The identifier comes back without the blanks that pad it to six characters in the record.
    EXPECT_STREQ(obj, "A1");
}

}  // namespace
