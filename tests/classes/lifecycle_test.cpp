// A whole life of a database through the object interface alone, then the
// same file as the flat interface sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classes/classes_testing.h"

namespace {

using Lifecycle = vvtest::ObjectsTest;

struct Person {
    const char* id;
    const char* name;
    zn_long age;
    ZnDataType::date born;
};

const Person kPeople[] = {
    {"P3", "Cid", 30, {3, 3, 1993}},
    {"P1", "Ann", 50, {1, 1, 1973}},
    {"P2", "Bob", 40, {2, 2, 1983}},
};

TEST_F(Lifecycle, ThroughTheClassesThenTheFlatInterface) {
    const std::string path = dir.file("life.dat");
    CZnStreamBuffer stream;
    {
        VIrozi o;
        // Create and fill.
        ASSERT_TRUE(o.openDatabase(dir.textDict().c_str(), path.c_str(), true));
        for (const Person& p : kPeople) {
            ASSERT_TRUE(o.createRec("PERS", p.id));
            ASSERT_TRUE(o.setSz(1500, p.name));
            ASSERT_TRUE(o.setLong(1200, p.age));
            ASSERT_TRUE(o.setDate(1250, p.born));
            const float where[3] = {1.0f, 2.0f, static_cast<float>(p.age)};
            ASSERT_TRUE(o.setPoint(1450, where));
            ASSERT_TRUE(o.setWsz(vvtest::kUtf8Att, L"Z\u00fcrich", ZN_CHARSET_OWN));
            ASSERT_TRUE(o.saveRec());
        }
        ASSERT_TRUE(o.createRec("CITY", "C1"));
        const unsigned char plate[vvtest::kBinarySize] = {'Z', 'H', '-', '0', '0', '1'};
        ASSERT_TRUE(o.setBinary(vvtest::kBinaryAtt, plate));
        ASSERT_TRUE(o.setAttachment("city map", 8));  // pending bytes
        ASSERT_TRUE(o.saveRec());

        // Fetch and change one record.
        ASSERT_TRUE(o.fetchEqualRec("PERS", "P2"));
        ASSERT_TRUE(o.setLong(1200, 41));
        ASSERT_TRUE(o.setAttachment("bob's notes", 11));
        ASSERT_TRUE(o.saveRec());

        // Walk everything, then the members of one class.
        std::vector<std::string> seen;
        for (bool ok = o.fetchFirstRec(); ok; ok = o.fetchNextRec()) {
            char cls[5] = {}, obj[8] = {};
            ASSERT_TRUE(o.getId(cls, obj));
            seen.push_back(std::string(cls) + obj);
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"CITYC1", "PERSP1", "PERSP2", "PERSP3"}));
        int members = 0;
        for (bool ok = o.fetchFirstMember("PERS"); ok; ok = o.fetchNextMember()) ++members;
        EXPECT_EQ(members, 3);

        // Filter: older than 35.
        ASSERT_TRUE(o.setFilter(1200, ">", static_cast<zn_long>(35)));
        int older = 0;
        for (bool ok = o.fetchFirstMember("PERS"); ok; ok = o.fetchNextMember()) ++older;
        EXPECT_EQ(older, 2);
        o.resetFilters();

        // A pending removal: the attachment of C1 goes, the record stays.
        ASSERT_TRUE(o.fetchEqualRec("CITY", "C1"));
        zn_ulong length = 0;
        ASSERT_TRUE(o.getAttachmentLength(length));
        EXPECT_EQ(length, 8u);
        ASSERT_TRUE(o.removeAttachment());
        ASSERT_TRUE(o.saveRec());
        ASSERT_TRUE(o.getAttachmentLength(length));
        EXPECT_EQ(length, 0u);

        // Delete one, and look at the attribute list of another.
        ASSERT_TRUE(o.deleteRec("PERS", "P3"));
        ASSERT_TRUE(o.fetchEqualRec("PERS", "P1"));
        CZnAttributeInfo info;
        ASSERT_TRUE(o.getAttributeInfo(info));
        EXPECT_EQ(info.nmbOfAttributes(), 5);

        // Stream to a buffer and back into a second object.
        ASSERT_TRUE(o.writeStreamBuffer(stream));
        VIrozi back;
        ASSERT_TRUE(back.readStreamBuffer(stream));
        zn_long n = 0;
        ASSERT_TRUE(back.getNmbOfRecs(n));
        EXPECT_EQ(n, 3);
        ASSERT_TRUE(back.fetchEqualRec("PERS", "P2"));
        char notes[16] = {};
        zn_long got = 0;
        ASSERT_TRUE(back.getAttachment(notes, sizeof notes, got));
        EXPECT_EQ(std::string(notes, static_cast<std::size_t>(got)), "bob's notes");
        // A stream carries no character sets: in the copy the attribute has
        // none of its own, and UTF-8 is named.
        EXPECT_EQ(back.charsetId(vvtest::kUtf8Att), 0);
        wchar_t city[16];
        ASSERT_TRUE(back.getWsz(vvtest::kUtf8Att, city, sizeof city, ZN_CHARSET_UTF8));
        EXPECT_STREQ(city, L"Z\u00fcrich");
        ASSERT_TRUE(o.closeDatabase());
    }

    // The flat interface's view of the same file.
    std::int16_t fh = znopendatabase(dir.textDict().c_str(), path.c_str(), ZN_OPEN_EXISTING);
    ASSERT_GE(fh, 0);
    EXPECT_EQ(zngetnrecs(fh), 3);
    void* p2 = znfindrec(fh, "PERS", "P2", ZN_FIND_EXACT);
    ASSERT_NE(p2, nullptr);
    zn_long age = 0;
    ASSERT_NE(zncopyatt(fh, p2, 1200, nullptr, &age, sizeof age), nullptr);
    EXPECT_EQ(age, 41);
    char name[8];
    ASSERT_NE(zncopyatt(fh, p2, 1500, nullptr, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Bob");
    unsigned char born[4];
    ASSERT_NE(zncopyatt(fh, p2, 1250, nullptr, born, sizeof born), nullptr);
    const unsigned char bornBytes[4] = {2, 2, 1983 & 0xFF, 1983 >> 8};  // day, month, year LE
    EXPECT_EQ(std::memcmp(born, bornBytes, 4), 0);
    char utf8[16];
    ASSERT_NE(zncopyatt(fh, p2, vvtest::kUtf8Att, nullptr, utf8, sizeof utf8), nullptr);
    EXPECT_STREQ(utf8, "Z\xC3\xBCrich");
    EXPECT_EQ(zngetahmlen(fh, p2), 11);
    EXPECT_EQ(znexistrec(fh, "PERS", "P3"), 0);

    void* c1 = znfindrec(fh, "CITY", "C1", ZN_FIND_EXACT);
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(zngetahmlen(fh, c1), 0);
    unsigned char plate[vvtest::kBinarySize];
    ASSERT_NE(zncopyatt(fh, c1, vvtest::kBinaryAtt, nullptr, plate, sizeof plate), nullptr);
    EXPECT_EQ(std::memcmp(plate, "ZH-001", vvtest::kBinarySize), 0);

    // The stream holds the same records as the file.
    std::int16_t sh = znreadstreambuf(stream.data(), stream.length());
    ASSERT_GE(sh, 0);
    int compared = 0;
    void* a = znfirstrec(fh);
    while (a && compared < 10) {
        char cls[4], obj[6];
        ASSERT_EQ(zngetID(fh, a, cls, obj), 0);
        void* b = znfindrec(sh, std::string(cls, 4).c_str(), std::string(obj, 6).c_str(),
                            ZN_FIND_EXACT);
        EXPECT_EQ(znequalrecs(a, b), 1);
        znreleaserec(b);
        void* next = znnextrec(fh, a);
        znreleaserec(a);
        a = next;
        ++compared;
    }
    znreleaserec(a);
    EXPECT_EQ(compared, 3);
    znreleaserec(p2);
    znreleaserec(c1);
    EXPECT_EQ(znreleasefile(sh), 0);
    EXPECT_EQ(znreleasefile(fh), 0);
}

}  // namespace
