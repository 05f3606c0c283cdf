// An address book kept with the object interface.
//
//   objects [dictionary [data file]]
//
// The dictionary people.ddz describes the database: class PERS (person)
// with 8-character object identifiers, and the attributes NAME (1500, text),
// CITY (1501, text stored as UTF-8), AGE (1200, long), BORN (1250, date) and
// BADGE (1650, 8 bytes). The program creates the data file (or opens it
// again), stores a few people, gives one a photo as an attachment, lists
// the people over 30 through a filter, backs the whole database up into a
// memory block and reads the backup into a second object.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "vadevudez.hpp"

namespace {

const short kName = 1500;
const short kCity = 1501;
const short kAge = 1200;
const short kBorn = 1250;
const short kBadge = 1650;

struct Person {
    const char* id;
    const char* name;
    const wchar_t* city;
    zn_long age;
    ZnDataType::date born;
};

const Person kPeople[] = {
    {"ADA", "Ada Byron", L"London", 36, {10, 12, 1815}},
    {"CARL", "Carl Gauss", L"G\u00f6ttingen", 77, {30, 4, 1777}},
    {"EMMY", "Emmy Noether", L"Erlangen", 53, {23, 3, 1882}},
    {"KID", "Young Kid", L"Z\u00fcrich", 12, {1, 6, 2012}},
};

int failed(const char* what, const VIrozi& db) {
    std::printf("%s failed: error %d\n", what, db.getLastError());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dictionary = argc > 1 ? argv[1] : OBJECTS_DICTIONARY;
    const char* dataFile = argc > 2 ? argv[2] : "people.dat";

    std::setlocale(LC_ALL, "");  // for printing wide text
    // This program reports failures itself; no message boxes.
    ZnEngine::disableWarningMessages();

    VIrozi db;
    if (!db.openDatabase(dictionary, dataFile, true)) return failed("opening the database", db);

    // Store the people; saving a key that exists replaces the record.
    for (const Person& p : kPeople) {
        char badge[8];
        std::memset(badge, ' ', sizeof badge);
        std::memcpy(badge, p.id, std::strlen(p.id));
        if (!db.createRec("PERS", p.id) || !db.setSz(kName, p.name) ||
            !db.setWsz(kCity, p.city, ZN_CHARSET_OWN) || !db.setLong(kAge, p.age) ||
            !db.setDate(kBorn, p.born) || !db.setBinary(kBadge, badge) || !db.saveRec()) {
            return failed("storing a person", db);
        }
    }

    // An attachment is stored with the next save of the record.
    const char photo[] = "\x89PNG...not really a photo";
    if (!db.fetchEqualRec("PERS", "ADA") || !db.setAttachment(photo, sizeof photo) ||
        !db.saveRec()) {
        return failed("attaching the photo", db);
    }

    // Everyone over 30, in key order.
    if (!db.setFilter(kAge, ">", static_cast<zn_long>(30))) return failed("setting the filter", db);
    std::printf("people over 30:\n");
    for (bool found = db.fetchFirstMember("PERS"); found; found = db.fetchNextMember()) {
        char name[41];
        wchar_t city[41];
        zn_long age = 0;
        ZnDataType::date born = {0, 0, 0};
        db.getSz(kName, name, sizeof name);
        db.getWsz(kCity, city, sizeof city, ZN_CHARSET_OWN);
        db.getLong(kAge, age);
        db.getDate(kBorn, born);
        std::printf("  %-14s %3ld  born %02u.%02u.%u  in %ls\n", name, static_cast<long>(age),
                    born.day, born.month, born.year, city);
    }
    if (db.getLastError() != 0) return failed("listing", db);
    db.resetFilters();

    zn_ulong photoLength = 0;
    if (!db.fetchEqualRec("PERS", "ADA") || !db.getAttachmentLength(photoLength)) {
        return failed("reading the photo's length", db);
    }
    std::printf("Ada's photo: %lu bytes\n", static_cast<unsigned long>(photoLength));

    // Back up the whole database into memory and open the backup as a
    // second, in-memory database.
    CZnStreamBuffer backup;
    if (!db.writeStreamBuffer(backup)) return failed("backing up", db);
    VIrozi copy;
    zn_long inCopy = 0;
    if (!copy.readStreamBuffer(backup) || !copy.getNmbOfRecs(inCopy)) {
        return failed("reading the backup", copy);
    }
    std::printf("backup: %ld bytes, %ld records\n", static_cast<long>(backup.length()),
                static_cast<long>(inCopy));

    // The kid moves out; the backup keeps them.
    if (!db.deleteRec("PERS", "KID")) return failed("deleting", db);
    zn_long left = 0;
    db.getNmbOfRecs(left);
    std::printf("records now: %ld (backup still %ld)\n", static_cast<long>(left),
                static_cast<long>(inCopy));
    if (left != inCopy - 1) return 1;

    // Both objects close their databases when they go.
    return 0;
}
