// VIrozi and records: fetching, walking, members, identifiers in both
// forms, creating, deleting, CZnRec copies and the attribute list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/classes_testing.h"

namespace {

class Records : public vvtest::ObjectsTest {
protected:
    void SetUp() override { ASSERT_TRUE(openNew()); }

    // Leaves the stored record current. A failing ASSERT returns from this helper only, and the
    // test goes on.
    void store(const char* cls, const char* obj, zn_long value = 0) {
        ASSERT_TRUE(db.createRec(cls, obj));
        ASSERT_TRUE(db.setLong(1200, value));
        ASSERT_TRUE(db.saveRec());
    }
    // Class and object identifier of the current record, as "CLS/OBJ".
    std::string key() {
        // getId writes four bytes of class identifier without a terminator; the fifth zero byte
        // makes it a string.
        char cls[5] = {};
        char obj[8] = {};
        if (!db.getId(cls, obj)) return "?";
        return std::string(cls) + "/" + obj;
    }
    // Keys met walking with the given step from the current record on.
    std::vector<std::string> walk(bool (VIrozi::*step)()) {
        // The record current at the start is listed first, before any step, so a fetch has to come
        // before the walk. Without a current record the list would begin with "?".
        std::vector<std::string> keys{key()};
        while ((db.*step)()) keys.push_back(key());
        // The step that fails keeps the last record current, so a walk back can start from there.
        return keys;
    }
    // The order of storing differs from the order of the keys, so the walks show that the file
    // sorts them.
    void storeSample() {
        store("PERS", "A2", 2);
        store("PERS", "A1", 1);
        store("CITY", "B1", 10);
        store("PERS", "A3", 3);
        store("TOWN", "C1", 20);
    }
};

using Keys = std::vector<std::string>;

TEST_F(Records, EmptyFile) {
    // False with code 0 means that nothing was found; a failure would set a code.
    EXPECT_FALSE(db.fetchFirstRec());
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_EQ(db.curRecPtr(), nullptr);
    EXPECT_FALSE(db.fetchLastRec());
    EXPECT_FALSE(db.fetchFirstMember("PERS"));
    EXPECT_EQ(db.getLastError(), 0);
}

TEST_F(Records, WalkInKeyOrderAndStopAtTheEnds) {
    storeSample();
    ASSERT_TRUE(db.fetchFirstRec());
    // The class is compared first, then the object identifier: CITY/B1 comes before PERS/A1
    // although B1 sorts after A1.
    EXPECT_EQ(walk(&VIrozi::fetchNextRec), (Keys{"CITY/B1", "PERS/A1", "PERS/A2", "PERS/A3", "TOWN/C1"}));
    // At the last record: false, code 0, and the record stays current.
    const unsigned char* last = db.curRecPtr();
    EXPECT_FALSE(db.fetchNextRec());
    EXPECT_EQ(db.getLastError(), 0);
    // The same pointer, not only the same key: the failed step did not replace the block.
    EXPECT_EQ(db.curRecPtr(), last);
    EXPECT_EQ(key(), "TOWN/C1");
    EXPECT_EQ(walk(&VIrozi::fetchPrevRec), (Keys{"TOWN/C1", "PERS/A3", "PERS/A2", "PERS/A1", "CITY/B1"}));
    ASSERT_TRUE(db.fetchLastRec());
    EXPECT_EQ(key(), "TOWN/C1");
}

TEST_F(Records, MembersOfAClass) {
    storeSample();
    ASSERT_TRUE(db.fetchFirstMember("PERS"));
    // The walk stops at the last member although TOWN/C1 follows in the file.
    EXPECT_EQ(walk(&VIrozi::fetchNextMember), (Keys{"PERS/A1", "PERS/A2", "PERS/A3"}));
    EXPECT_EQ(key(), "PERS/A3");  // kept at the end
    EXPECT_TRUE(db.isRecMember("PERS"));
    EXPECT_FALSE(db.isRecMember("CITY"));
    ASSERT_TRUE(db.fetchLastMember("PERS"));
    EXPECT_EQ(walk(&VIrozi::fetchPrevMember), (Keys{"PERS/A3", "PERS/A2", "PERS/A1"}));
    // Unlike a step past the end, a search for a first member that finds none leaves no current
    // record.
    EXPECT_FALSE(db.fetchFirstMember("NONE"));
    EXPECT_EQ(db.curRecPtr(), nullptr);
}

TEST_F(Records, ShortClassIdentifierIsPaddedLikeStoredOnes) {
    // "AB" is stored as "AB  "; the member functions compare 4 bytes.
    store("AB", "X1");
    // Begins with the same two letters. Comparing only the length of "AB" would count this record
    // as a member too.
    store("ABCD", "X2");
    ASSERT_TRUE(db.fetchFirstMember("AB"));
    EXPECT_EQ(key(), "AB  /X1");
    EXPECT_FALSE(db.fetchNextMember());
    EXPECT_TRUE(db.isRecMember("AB"));
    EXPECT_FALSE(db.isRecMember("ABCD"));
}

// A record made without a class holds four zero bytes there; the class
// that getClassId hands out finds it as a member again.
TEST_F(Records, ARecordWithoutAClassIsAMemberOfItsZeroBytes) {
    storeSample();
    store(nullptr, "Z1");
    ASSERT_TRUE(db.fetchFirstRec());  // zero bytes sort first
    // Filled with x so that the zeros must come from getClassId; the fifth byte is the terminator.
    char cls[5] = {'x', 'x', 'x', 'x', 0};
    ASSERT_TRUE(db.getClassId(cls));
    // Compared with memcmp, because a string comparison would stop at the first zero byte.
    ASSERT_EQ(std::memcmp(cls, "\0\0\0\0", 4), 0);
    EXPECT_TRUE(db.isRecMember(cls));
    EXPECT_FALSE(db.isRecMember("PERS"));
    ASSERT_TRUE(db.fetchFirstMember(cls));
    // The class has one member; the records of other classes that follow are not taken.
    EXPECT_FALSE(db.fetchNextMember());
    ASSERT_TRUE(db.fetchLastMember(cls));
    EXPECT_TRUE(db.isRecMember(""));
}

TEST_F(Records, FetchByKey) {
    storeSample();
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A2"));
    zn_long v = 0;
    ASSERT_TRUE(db.getLong(1200, v));
    EXPECT_EQ(v, 2);
    // An exact search that finds nothing is no failure, but it drops the record that was current.
    EXPECT_FALSE(db.fetchEqualRec("PERS", "A25"));
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_EQ(db.curRecPtr(), nullptr);
    // A25 sorts after A2 and before A3, so the next record is A3.
    ASSERT_TRUE(db.fetchEqualOrNextRec("PERS", "A25"));
    EXPECT_EQ(key(), "PERS/A3");
    // TOWN/C1 is the last key in the file, so nothing follows TOWN/C2.
    EXPECT_FALSE(db.fetchEqualOrNextRec("TOWN", "C2"));
}

TEST_F(Records, ExistCreateDelete) {
    store("PERS", "A1");
    EXPECT_TRUE(db.existRec("PERS", "A1"));
    EXPECT_FALSE(db.existRec("PERS", "A2"));
    EXPECT_EQ(db.getLastError(), 0);

    ASSERT_TRUE(db.createRec("PERS", "A9"));
    // A record without attributes has 12 bytes, 4 of them for the class and 6 for the object
    // identifier.
    EXPECT_EQ(db.curRecSize(), 2 + 4 + 6);
    const unsigned char* current = db.curRecPtr();
    EXPECT_TRUE(db.deleteRec("PERS", "A1"));
    EXPECT_FALSE(db.existRec("PERS", "A1"));
    EXPECT_TRUE(db.deleteRec("PERS", "A1"));  // no such record is not a failure
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_EQ(db.curRecPtr(), current);  // deleting leaves the current record alone
    zn_long n = -1;
    ASSERT_TRUE(db.getNmbOfRecs(n));
    // A9 was created but never saved, so it does not count.
    EXPECT_EQ(n, 0);
}

TEST_F(Records, SavedRecordStaysCurrentAndReadsBack) {
    ASSERT_TRUE(db.createRec("PERS", "A1"));
    ASSERT_TRUE(db.setSz(1500, "Ann"));
    const std::vector<std::uint8_t> bytes = recordBytes();
    ASSERT_TRUE(db.saveRec());
    // Saving leaves the bytes of the current record as they were, and the fetch below brings back
    // the same ones.
    EXPECT_EQ(recordBytes(), bytes);
    ASSERT_TRUE(db.fetchEqualRec("PERS", "A1"));
    EXPECT_EQ(recordBytes(), bytes);
}

TEST_F(Records, Identifiers) {
    ASSERT_TRUE(db.createRec("PERS", "A1"));
    // The class identifier comes as stored: 4 bytes, no terminator.
    char cls[6];
    // The fifth byte is still # after the call, which shows that getId wrote four bytes and no
    // more. The object identifier does get its terminator.
    std::memset(cls, '#', sizeof cls);
    char obj[8];
    ASSERT_TRUE(db.getId(cls, obj));
    EXPECT_EQ(std::string(cls, 5), "PERS#");
    EXPECT_STREQ(obj, "A1");

    ASSERT_TRUE(db.setId("CITY", "B7"));
    EXPECT_EQ(key(), "CITY/B7");
    // A null leaves that part of the identifier as it is, and the call still succeeds. The cast
    // picks the text form over the numeric one.
    EXPECT_TRUE(db.setId(nullptr, static_cast<const char*>(nullptr)));
    EXPECT_TRUE(db.setClassId(nullptr));
    EXPECT_TRUE(db.setObjId(static_cast<const char*>(nullptr)));
    EXPECT_EQ(key(), "CITY/B7");
    ASSERT_TRUE(db.setClassId("TOWN"));
    ASSERT_TRUE(db.setObjId("C3"));
    EXPECT_EQ(key(), "TOWN/C3");
    char only[5] = {};
    // The buffer was zeroed before, and that alone ends the string.
    ASSERT_TRUE(db.getClassId(only));
    EXPECT_STREQ(only, "TOWN");
    ASSERT_TRUE(db.getObjId(obj));
    EXPECT_STREQ(obj, "C3");
    EXPECT_TRUE(db.getId(nullptr, obj));  // either output may be left out
}

TEST_F(Records, NumericIdentifiers) {
    // Replaces the text file from SetUp with one that has numeric object identifiers.
    ASSERT_TRUE(openNew(true));
    for (zn_ulong id : {42u, 7u, 100000u}) {
        ASSERT_TRUE(db.createRec("PERS", id));
        ASSERT_TRUE(db.saveRec());
    }
    ASSERT_TRUE(db.fetchFirstRec());
    zn_ulong id = 0;
    ASSERT_TRUE(db.getObjId(id));
    // Numbers are sorted by value: 7 comes first, where as text 100000 would come before 42 and 7.
    EXPECT_EQ(id, 7u);
    char cls[5] = {};
    ASSERT_TRUE(db.fetchEqualRec("PERS", 100000u));
    ASSERT_TRUE(db.getId(cls, id));
    EXPECT_EQ(id, 100000u);
    EXPECT_STREQ(cls, "PERS");
    // Changes the key in the current record only; the save after it stores the record under 43.
    ASSERT_TRUE(db.setObjId(43u));
    ASSERT_TRUE(db.saveRec());
    EXPECT_TRUE(db.existRec("PERS", 43u));
    ASSERT_TRUE(db.fetchEqualOrNextRec("PERS", 8u));
    ASSERT_TRUE(db.getObjId(id));
    // The keys 42 and 43 both follow 8, and the nearer one is taken.
    EXPECT_EQ(id, 42u);
    EXPECT_TRUE(db.deleteRec("PERS", 42u));
    EXPECT_FALSE(db.existRec("PERS", 42u));
}

// The identifier form of the other kind of file is refused with -18 before
// the flat function could read a text as a number or a number as text.
TEST_F(Records, IdentifierOfTheOtherFormGives18) {
    VIrozi numeric;
    ASSERT_TRUE(openNew(numeric, dir, true));
    ASSERT_TRUE(numeric.createRec("PERS", 1u));
    ASSERT_TRUE(numeric.saveRec());
    ASSERT_TRUE(db.createRec("PERS", "A1"));
    ASSERT_TRUE(db.saveRec());
    char text[8];
    zn_ulong number = 0;
    struct Case {
        const char* name;
        std::function<bool(VIrozi&)> call;
        // Tells whether the refused call leaves the object without a current record. The calls
        // that would set a new one drop the old; questions, deletions and identifier calls keep
        // it.
        bool dropsRecord;
    } onText[] = {
        {"createRec", [&](VIrozi& o) { return o.createRec("PERS", 1u); }, true},
        {"fetchEqualRec", [&](VIrozi& o) { return o.fetchEqualRec("PERS", 1u); }, true},
        {"fetchEqualOrNextRec", [&](VIrozi& o) { return o.fetchEqualOrNextRec("PERS", 1u); }, true},
        {"existRec", [&](VIrozi& o) { return o.existRec("PERS", 1u); }, false},
        {"deleteRec", [&](VIrozi& o) { return o.deleteRec("PERS", 1u); }, false},
        {"setId", [&](VIrozi& o) { return o.setId("PERS", 1u); }, false},
        {"setObjId", [&](VIrozi& o) { return o.setObjId(1u); }, false},
        {"getId", [&](VIrozi& o) { return o.getId(text, number); }, false},
        {"getObjId", [&](VIrozi& o) { return o.getObjId(number); }, false},
    }, onNumeric[] = {
        {"createRec", [&](VIrozi& o) { return o.createRec("PERS", "A1"); }, true},
        {"fetchEqualRec", [&](VIrozi& o) { return o.fetchEqualRec("PERS", "1"); }, true},
        {"fetchEqualOrNextRec", [&](VIrozi& o) { return o.fetchEqualOrNextRec("PERS", "1"); }, true},
        {"existRec", [&](VIrozi& o) { return o.existRec("PERS", "1"); }, false},
        {"deleteRec", [&](VIrozi& o) { return o.deleteRec("PERS", "1"); }, false},
        {"setId", [&](VIrozi& o) { return o.setId("PERS", "1"); }, false},
        {"setObjId", [&](VIrozi& o) { return o.setObjId("1"); }, false},
        {"getId", [&](VIrozi& o) { return o.getId(text, text); }, false},
        {"getObjId", [&](VIrozi& o) { return o.getObjId(text); }, false},
    };
    // The type of obj follows the argument, text for db and a number for numeric, so one lambda
    // serves both tables.
    auto check = [](VIrozi& o, const char* file, const Case& c, const char* cls, auto obj) {
        // Fetched anew for each case in the form that fits the file, because the case before may
        // have dropped the record.
        ASSERT_TRUE(o.fetchEqualRec(cls, obj));
        EXPECT_FALSE(c.call(o)) << file << " " << c.name;
        EXPECT_EQ(o.getLastError(), ZN_E_TYPE_CONFLICT) << file << " " << c.name;
        EXPECT_EQ(o.curRecPtr() == nullptr, c.dropsRecord) << file << " " << c.name;
    };
    for (const Case& c : onText) check(db, "text", c, "PERS", "A1");
    for (const Case& c : onNumeric) check(numeric, "numeric", c, "PERS", 1u);
    // The refused deletions have removed nothing from either file.
    EXPECT_TRUE(db.existRec("PERS", "A1"));
    EXPECT_TRUE(numeric.existRec("PERS", 1u));
}

TEST_F(Records, NullIdentifiersAreRefused) {
    store("PERS", "A1");
    // With a record current, isRecMember, getClassId and getObjId can fail only for their null
    // argument. The fetches, which may drop the record, stand last in the table.
    ASSERT_TRUE(db.fetchFirstRec());
    const char* none = nullptr;
    struct Case {
        const char* name;
        std::function<bool()> call;
    } cases[] = {
        {"existRec", [&] { return db.existRec("PERS", none); }},
        {"deleteRec", [&] { return db.deleteRec("PERS", none); }},
        {"isRecMember", [&] { return db.isRecMember(none); }},
        {"getClassId", [&] { return db.getClassId(nullptr); }},
        {"getObjId", [&] { return db.getObjId(static_cast<char*>(nullptr)); }},
        {"fetchEqualRec", [&] { return db.fetchEqualRec("PERS", none); }},
        {"fetchFirstMember", [&] { return db.fetchFirstMember(none); }},
        {"fetchLastMember", [&] { return db.fetchLastMember(none); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(db.getLastError(), ZN_E_NULL_ATTRIBUTE) << c.name;
    }
    EXPECT_TRUE(db.existRec("PERS", "A1"));
    // A NULL class identifier stands for a blank one, as in the flat
    // functions, and a new record may leave its object identifier zero.
    EXPECT_FALSE(db.existRec(nullptr, "A1"));
    // Code 0: the question was answered with no and not refused, unlike a null object identifier.
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_TRUE(db.createRec("PERS", none));
}

TEST_F(Records, CZnRecCopiesAndComparisons) {
    store("PERS", "A1", 5);
    ASSERT_TRUE(db.fetchFirstRec());
    CZnRec a, b;
    EXPECT_FALSE(a.dataOk());
    // Comparing with an empty CZnRec gives false and needs no check by the caller.
    EXPECT_FALSE(db.isRecEqualTo(a));  // holds none
    ASSERT_TRUE(db.copyRecTo(a));
    ASSERT_TRUE(db.copyRecTo(b));
    EXPECT_TRUE(a.dataOk());
    EXPECT_TRUE(a.isEqualTo(b));
    EXPECT_TRUE(db.isRecEqualTo(a));

    // Changing the object's record makes it differ from the copies.
    ASSERT_TRUE(db.setLong(1200, 6));
    // The copy has its own bytes, so the change to the object's record does not reach it.
    EXPECT_FALSE(db.isRecEqualTo(a));
    ASSERT_TRUE(db.copyRecTo(b));
    // The second copyRecTo replaced what b held: it now has 6 in 1200, while a still has 5.
    EXPECT_FALSE(a.isEqualTo(b));

    // copyFrom: a new block of the same bytes; from an empty one: empty.
    CZnRec c;
    ASSERT_TRUE(c.copyFrom(a));
    EXPECT_TRUE(c.isEqualTo(a));
    CZnRec empty;
    EXPECT_FALSE(c.copyFrom(empty));
    EXPECT_FALSE(c.dataOk());
    c = a;  // assignment copies too
    EXPECT_TRUE(c.isEqualTo(a));
    const CZnRec& same = c;
    // Copying from itself must not free the old block before reading from it, or the bytes would
    // be lost.
    EXPECT_TRUE(c.copyFrom(same));  // from itself: kept
    EXPECT_TRUE(c.isEqualTo(a));

    // Moving hands the block over.
    CZnRec moved(std::move(c));
    EXPECT_TRUE(moved.isEqualTo(a));
    // The source of the move is empty afterwards and can be filled again.
    EXPECT_FALSE(c.dataOk());
    static_assert(!std::is_copy_constructible<CZnRec>::value, "copies are made with copyFrom");

    // Back into the object: the stored record again.
    ASSERT_TRUE(db.copyRecFrom(a));
    zn_long v = 0;
    ASSERT_TRUE(db.getLong(1200, v));
    // The value is 5, because a was copied before the change to 6, and that change was never
    // saved.
    EXPECT_EQ(v, 5);
    // An empty source gives false with code 0, yet the object loses its current record.
    EXPECT_FALSE(db.copyRecFrom(empty));
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_EQ(db.curRecPtr(), nullptr);
    // copyRecTo empties its target first, even when it then fails.
    EXPECT_FALSE(db.copyRecTo(a));
    EXPECT_EQ(db.getLastError(), ZN_E_RECORD_NOT_INIT);
    EXPECT_FALSE(a.dataOk());
}

TEST_F(Records, AttributeInfo) {
    ASSERT_TRUE(db.createRec("PERS", "A1"));
    CZnAttributeInfo info;
    ASSERT_TRUE(db.getAttributeInfo(info));
    // The class and object identifiers are not attributes and do not appear in the list.
    EXPECT_EQ(info.nmbOfAttributes(), 0);

    unsigned char plates[2][vvtest::kBinarySize] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    short shorts[3] = {1, 2, 3};
    ASSERT_TRUE(db.setLong(1200, 7));
    ASSERT_TRUE(db.setSz(1500, "abc"));
    ASSERT_TRUE(db.setBinaryArray(vvtest::kBinaryAtt, plates, 2));
    ASSERT_TRUE(db.setShortArray(1100, shorts, 3));
    ASSERT_TRUE(db.getAttributeInfo(info));
    struct Entry {
        // The size is that of one element and the count tells how many there are: "abc" gives size
        // 1 and count 3, without its terminator.
        short id, type, size, count;
    } expected[] = {{1200, ZN_DT_LONG, 4, 1},
                    {1500, ZN_DT_STRING, 1, 3},
                    {vvtest::kBinaryAtt, ZN_DT_STRUCT, vvtest::kBinarySize, 2},
                    {1100, ZN_DT_SHORT, 2, 3}};
    // The list follows the order in which the attributes were set, not their numbers: 1100 comes
    // last. Positions start at 0.
    ASSERT_EQ(info.nmbOfAttributes(), 4);
    for (int i = 0; i < 4; ++i) {
        Entry e{};
        ASSERT_TRUE(info.getAttInfoAt(i, e.id, e.type, e.size, e.count));
        EXPECT_EQ(e.id, expected[i].id) << i;
        EXPECT_EQ(e.type, expected[i].type) << i;
        EXPECT_EQ(e.size, expected[i].size) << i;
        EXPECT_EQ(e.count, expected[i].count) << i;
    }
    // Failing checks empty the list first.
    EXPECT_FALSE(db.fetchFirstRec());  // nothing was saved: no current record
    EXPECT_FALSE(db.getAttributeInfo(info));
    // The four entries from before are gone, so a failed call cannot leave an old list behind.
    EXPECT_EQ(info.nmbOfAttributes(), 0);
}

}  // namespace
