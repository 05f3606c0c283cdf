// vedaz check on a sound file and on files damaged in known ways: each
// damage gives its violation, with its page, and exit status 1.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>

#include "engine/le.h"
#include "platform/fault.h"
#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::Not;

namespace vvtool {
namespace {

constexpr int kPage = 512;

// Builds a fresh file for each test. The expected texts below depend on its exact contents, so a
// change to the records or the page size can move page numbers, counts and key positions.
struct CheckFiles : ::testing::Test {
    vvtest::TempDir dir;
    std::string sound;

    void SetUp() override {
        sound = dir.file("sound.dat");
        Db db;
        DbLayout l;
        l.name = "check";
        l.pageSize = kPage;
        db.create(sound, l);
        // A fatal failure inside create() returns only from create(), so it is tested here before
        // records go into a file that was not made.
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 120; ++i) {
            char obj[8];
            std::snprintf(obj, sizeof obj, "%05d", i);
            void* r = db.record("PERS", obj);
            // Texts run from 20 to 49 characters. Records 0, 40 and 80 also get 700 bytes, more
            // than one 512-byte page can hold; 40 and 80 survive the deletions below.
            db.putText(r, 1500, std::string(20 + i % 30, static_cast<char>('a' + i % 26)));
            db.save(r, i % 40 == 0 ? std::string(700, 'z') : std::string());
        }
        // Deletes 0, 3, ... 117, which is 40 of the 120 records and leaves the 80 that the tests
        // expect.
        for (int i = 0; i < 120; i += 3) {   // some free pages
            char obj[8];
            std::snprintf(obj, sizeof obj, "%05d", i);
            ASSERT_EQ(zndeleterec(db.handle(), "PERS", obj), 0);
        }
    }
    // Reads 16 bits at any byte offset, not only in the header: the damage test also follows child
    // links in index pages with it.
    std::int16_t header16(const Bytes& f, int at) { return vv::get16(f.b.data() + at); }
};

TEST_F(CheckFiles, SoundFile) {
    auto r = vedaz({"check", sound});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // (No character classes: GoogleTest's regular expressions on Windows have none.)
    EXPECT_THAT(r.out, AllOf(HasSubstr("sound.dat: sound: "), EndsWith(" pages, 80 records\n")));
    EXPECT_EQ(r.err, "");
}

struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    std::string violation;   // the line after "FILE: "
};

// Page n starts at n * kPage and opens with a kind byte and a 16-bit field, three bytes in all.
// That field is the fill of a data page, hence the limit 509 = 512 - 3, and the next link of a
// free page.
TEST_F(CheckFiles, EachDamageGivesItsViolation) {
    Bytes f;
    f.b = vvtest::readFile(sound);
    int pages = header16(f, 16);
    int freeHead = header16(f, 20);
    // With no free page, the loop damage would write into page 0 instead of a free page.
    ASSERT_GT(freeHead, 0);
    // The first data page: the child of the first entry of the first index page.
    int index = header16(f, kPage + 3 + 10);
    int data = header16(f, index * kPage + 3 + 10);
    std::vector<Damage> damages = {
        {"record count", [](Bytes& b) { b.put16(22, vv::get16(b.b.data() + 22) + 1); },
         "page 0: the header counts 81 records, the tree holds 80"},
        {"data page kind", [&](Bytes& b) { b.b[data * kPage] = 9; },
         "page " + std::to_string(data) + " (data page): kind 9, not a data page"},
        {"data page fill", [&](Bytes& b) { b.put16(data * kPage + 1, kPage); },
         "page " + std::to_string(data) + " (data page): fill 512 outside 1..509"},
        {"free list loop", [&](Bytes& b) { b.put16(freeHead * kPage + 1, freeHead); },
         "page " + std::to_string(freeHead) + ": the free list loops back to it from page " + std::to_string(freeHead)},
        {"page not reached", [&](Bytes& b) {
             // Pages count from 0, so the added page has the old count as its number. Count and
             // file size must grow together, or the engine refuses the file before the check can
             // look for unreached pages.
             b.put16(16, pages + 1);
             // The size is read after the three header bytes are appended, so padding to size +
             // 512 - 3 adds exactly one page.
             b.u8(2).i16(0).padTo(b.b.size() + kPage - 3);
         }, "page " + std::to_string(pages) + ": not reached from the tree, a chain or the free list"},
        // The engine refuses to open a file shorter than its page count.
        {"file cut short", [&](Bytes& b) { b.b.resize(b.b.size() - kPage); }, "page 0: Erroneous datafile (-20)"},
        {"index keys out of order", [&](Bytes& b) { b.b[index * kPage + 3] ^= 0x20; },
         "page " + std::to_string(index) + " (index page): keys do not ascend at position 12"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        // Each damage starts from the sound bytes, so that violations do not add up from one case
        // to the next.
        Bytes damaged = f;
        d.apply(damaged);
        std::string path = dir.file("damaged.dat");
        vvtest::writeFile(path, damaged.b);
        auto r = vedaz({"check", path});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // Comparing the whole output also proves that one damage gives one line, with no further
        // violations following from it.
        EXPECT_EQ(r.out, path + ": " + d.violation + "\n");
    }
}

TEST_F(CheckFiles, AHeaderTheEngineRefusesIsAViolationOfPage0) {
    Bytes f;
    f.b = vvtest::readFile(sound);
    // The file is still recognised as a data file, so this is a violation with status 1, unlike
    // the unreadable files in the next test, which give status 2.
    f.put16(10, 100);   // page size below the smallest
    std::string path = dir.file("header.dat");
    vvtest::writeFile(path, f.b);
    auto r = vedaz({"check", path});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, path + ": page 0: Erroneous datafile (-20)\n");
}

TEST_F(CheckFiles, FilesThatCannotBeReadGiveStatus2) {
    vvtest::writeFile(dir.file("text.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    struct Case {
        std::string path, message;
    } cases[] = {
        {dir.file("missing.dat"), "File not found (-7)"},
        {dir.file("text.txt"), "File is not Vedaz compatible (-3)"},
    };
    for (const auto& c : cases) {
        auto r = vedaz({"check", c.path});
        EXPECT_EQ(r.status, 2) << c.path;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vedaz: " + c.path + ": " + c.message + "\n");
    }
}

}  // namespace
}  // namespace vvtool

namespace vvtool {
namespace {

// A save whose commit failed and could not be rolled back either (every
// write failing from its third on: the journal and one page went out)
// leaves the journal hot.
TEST_F(CheckFiles, AHotJournalIsNamedAndTheCheckSeesTheFileRolledBack) {
    const Bytes before{vvtest::readFile(sound)};
    // Retries after the failing writes then cost no waiting time; the delay is set back to 500 ms
    // below.
    vv::plat::setRetryDelayMs(0);
    std::int16_t h = znopendatabase(nullptr, sound.c_str(), 0);
    ASSERT_GE(h, 0);
    void* r = zncreaterec(h, "PERS", "NEW01");
    ASSERT_NE(r, nullptr);
    {
        // The plan ends with this block, so releasing the record and closing the file run without
        // injected write failures.
        vv::fault::Scope plan(vv::plat::FaultPoint::Write, 3, true);
        EXPECT_EQ(znsaverec(h, r), ZN_E_IO);
    }
    znreleaserec(r);
    znreleasefile(h);
    vv::plat::setRetryDelayMs(500);
    // Shows that the failed save really changed the file. Otherwise the comparison after the check
    // would hold even if nothing had been rolled back.
    ASSERT_NE(vvtest::readFile(sound), before.b);

    // This must come before check: info reports the hot journal and leaves it in place, while
    // check rolls the file back and so removes what info has to show.
    auto info = vedaz({"info", sound});
    EXPECT_THAT(info.out, HasSubstr("journal: hot: the last commit did not finish; opening the file rolls it back"));
    auto check = vedaz({"check", sound});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_THAT(check.out, HasSubstr("sound.dat: journal: hot: "));
    EXPECT_THAT(check.out, HasSubstr("sound.dat: sound: "));
    // The file is byte for byte as before the save, and the last info no longer mentions a
    // journal.
    EXPECT_EQ(vvtest::readFile(sound), before.b);
    EXPECT_THAT(vedaz({"info", sound}).out, Not(HasSubstr("journal")));
}

}  // namespace
}  // namespace vvtool
