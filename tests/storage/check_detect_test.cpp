// The structural check finds each kind of damage and names the page.
#include <cctype>
#include <functional>

#include "engine/le.h"
#include "query/db_fixture.h"

namespace vvtest {
namespace {

constexpr int kPage = 1024;
// The bytes of a record before its body: a 16-bit length word and the two identifiers, 2 + 4 + 6 =
// 12.
constexpr int kHead = 12;  // class 4, object 6, key order 1

// Pages of a file image as the tree orders them.
struct Layout {
    int root = 0;
    std::vector<int> index;
    std::vector<int> data;
    int chainOwnerPage = 0, chainOwnerPos = 0, chain = 0;  // a record with its body in a chain
    int freePage = 0;
};

std::uint8_t* pageAt(Bytes& f, int n) { return f.data() + static_cast<std::ptrdiff_t>(n) * kPage; }

// Walks from the root over the index pages to the data pages, so both lists come out in key order.
// It expects a sound file: a length word of 0 would hold the walk over a data page in place for
// ever.
Layout parse(Bytes& f) {
    Layout l;
    l.root = vv::get16(f.data() + 18);
    l.freePage = vv::get16(f.data() + 20);
    std::uint8_t* r = pageAt(f, l.root);
    // An entry is a 10-byte key and a 16-bit page number, 12 bytes in all. The entries start at
    // byte 3, behind the kind byte and the 16-bit fill.
    for (int pos = 0; pos < vv::get16(r + 1); pos += 12) l.index.push_back(vv::get16(r + 3 + pos + 10));
    for (int index : l.index) {
        std::uint8_t* ix = pageAt(f, index);
        for (int pos = 0; pos < vv::get16(ix + 1); pos += 12) l.data.push_back(vv::get16(ix + 3 + pos + 10));
    }
    for (int d : l.data) {
        std::uint8_t* p = pageAt(f, d);
        for (int pos = 0; pos < vv::get16(p + 1);) {
            int w = vv::get16(p + 3 + pos);
            // A negative word marks a record with its body in a chain. Four bytes follow its head,
            // the first chain page and a length, so the word is -16 and the walk steps on by 16.
            if (w == -(kHead + 4)) {
                l.chainOwnerPage = d;
                l.chainOwnerPos = pos;
                l.chain = vv::get16(p + 3 + pos + kHead);
            }
            pos += w < 0 ? -w : w;
        }
    }
    return l;
}

struct Damage {
    const char* name;
    std::function<int(Bytes&, const Layout&)> apply;  // returns the page the message must name
    const char* words;                                 // and a part of its text
};

// Whether the message names page n ("page 5", not "page 51").
bool namesPage(const std::string& msg, int n) {
    std::string want = "page " + std::to_string(n);
    for (std::size_t at = msg.find(want); at != std::string::npos; at = msg.find(want, at + 1)) {
        std::size_t end = at + want.size();
        if (end == msg.size() || !std::isdigit(static_cast<unsigned char>(msg[end]))) return true;
    }
    return false;
}

class CheckDetects : public RecordTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(CheckDetects, TheFirstViolationWithItsPage) {
    std::string path = dir.file("damaged.vdz");
    {
        TestDb db;
        db.create(KeyLayout{0, 1, 4, 6}, kPage, Access::PerCall, path);
        ASSERT_FALSE(HasFatalFailure());
        // Even identifiers leave room for 0011 and 0013 to be saved between them later. Each entry
        // takes 12 + 90 = 102 bytes, the size that swapEntries relies on.
        for (int i = 0; i < 40; ++i) {
            char obj[8];
            std::snprintf(obj, sizeof obj, "%04d", i * 2);
            ASSERT_EQ(db.save(db.record("PERS", obj, filled(90, static_cast<std::uint8_t>(i)))), 0);
        }
        // Enough large records after them for a second index page.
        ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
        // Entries of 412 bytes go two to a data area of 1021, so 200 records need about 100 data
        // pages, more than the 85 entries of 12 bytes that one index page can take.
        for (int i = 0; i < 200; ++i) {
            char obj[8];
            std::snprintf(obj, sizeof obj, "1%04d", i);
            ASSERT_EQ(db.save(db.record("PERS", obj, filled(400, static_cast<std::uint8_t>(i)))), 0);
        }
        ASSERT_EQ(znendquick(db.handle()), 0);
        ASSERT_EQ(db.save(db.record("PERS", "0011", filled(800, 1))), 0);  // a body chain
        // At 1019 bytes a chain page, 2000 bytes take two pages. The next save gives both back,
        // and FreeListLoops needs a free list of at least two pages.
        ASSERT_EQ(db.save(db.record("PERS", "0013", filled(2000, 2))), 0);
        ASSERT_EQ(db.save(db.record("PERS", "0013", filled(10, 2))), 0);  // frees two pages
        ASSERT_EQ(db.check(), "");
        db.close();
    }
    Bytes file = readFile(path);
    Layout l = parse(file);
    ASSERT_GE(l.index.size(), 2u);
    ASSERT_GE(l.data.size(), 3u);
    ASSERT_GT(l.chain, 0);
    ASSERT_GT(l.freePage, 0);
    int page = GetParam().apply(file, l);
    writeFile(path, file);

    TestDb db;
    db.attach(KeyLayout{0, 1, 4, 6}, kPage, path);
    std::string msg = db.check();
    EXPECT_TRUE(namesPage(msg, page)) << msg;
    EXPECT_NE(msg.find(GetParam().words), std::string::npos) << msg;
}

// Swaps the first two entries of the first data page (both normal, 102 bytes).
int swapEntries(Bytes& f, const Layout& l) {
    // Both entries have the same length, so the fill and the entry bounds stay right and only the
    // order of the keys is wrong.
    std::uint8_t* p = pageAt(f, l.data[0]) + 3;
    Bytes first(p, p + 102);
    std::memmove(p, p + 102, 102);
    std::memcpy(p + 102, first.data(), 102);
    return l.data[0];
}

const Damage kDamages[] = {
    {"KeysOutOfOrder", swapEntries, "does not ascend"},
    {"IndexKeyNotTheGreatest",
     [](Bytes& f, const Layout& l) {
         // The message has to name the data page below the entry, not the index page that was
         // changed.
         pageAt(f, l.index[0])[3 + 9] ^= 1;  // the first index key's last byte
         return l.data[0];
     },
     "differs from the index key"},
    {"RootKeyNotTheGreatest",
     [](Bytes& f, const Layout& l) {
         pageAt(f, l.root)[3 + 9] += 1;  // the first root key's last byte, raised: still below the next
         return l.index[0];
     },
     "differs from the root's key"},
    {"ChainShorterThanStated",
     [](Bytes& f, const Layout& l) {
         std::uint8_t* e = pageAt(f, l.chainOwnerPage) + 3 + l.chainOwnerPos;
         vv::put16(e + kHead + 2, static_cast<std::int16_t>(vv::get16(e + kHead + 2) + 1));
         return l.chain;
     },
     "chain holds"},
    {"FreeListLoops",
     [](Bytes& f, const Layout& l) {
         int second = vv::get16(pageAt(f, l.freePage) + 1);
         vv::put16(pageAt(f, second) + 1, static_cast<std::int16_t>(l.freePage));
         return l.freePage;
     },
     "loops"},
    {"PageReachedByNothing",
     [](Bytes& f, const Layout&) {
         // Pages count from 0, so the appended page gets the old page count as its number. The
         // count is raised to match the new file size, which leaves the page without a reference
         // as the only damage.
         int n = vv::get16(f.data() + 16);
         f.resize(f.size() + kPage, 0);
         pageAt(f, n)[0] = 3;
         vv::put16(f.data() + 16, static_cast<std::int16_t>(n + 1));
         return n;
     },
     "not reached"},
    {"RecordCountWrong",
     [](Bytes& f, const Layout&) {
         vv::put32(f.data() + 22, vv::get32(f.data() + 22) + 1);
         return 0;
     },
     "counts"},
    {"EndRecordMissing",
     [](Bytes& f, const Layout& l) {
         // The end record is the last entry and has no body, so the last byte of the fill is also
         // the last byte of its key.
         std::uint8_t* p = pageAt(f, l.data.back());
         int fill = vv::get16(p + 1);
         p[3 + fill - 1] = 0xFE;  // the end record's key becomes an ordinary one
         return l.data.back();
     },
     "index key"},
    {"FillPastTheDataArea",
     [](Bytes& f, const Layout& l) {
         // The data area is kPage - 3 = 1021 bytes, so 1022 is the smallest fill that is too
         // large.
         vv::put16(pageAt(f, l.data[1]) + 1, kPage - 2);
         return l.data[1];
     },
     "fill"},
    {"WrongPageKind",
     [](Bytes& f, const Layout& l) {
         pageAt(f, l.data[1])[0] = 4;
         return l.data[1];
     },
     "not a data page"},
    {"ChainSharedByTwoEntries",
     [](Bytes& f, const Layout& l) {
         // Point the free list at the chain's page: met twice.
         vv::put16(f.data() + 20, static_cast<std::int16_t>(l.chain));
         return l.chain;
     },
     "reached as"},
    {"StaleBytesAfterTheFill",
     [](Bytes& f, const Layout& l) {
         std::uint8_t* p = pageAt(f, l.data[0]);
         // This changes the sixth byte after the fill, so the page must have at least six unused
         // bytes.
         p[3 + vv::get16(p + 1) + 5] = 1;
         return l.data[0];
     },
     "after the fill"},
};

std::string damageName(const ::testing::TestParamInfo<Damage>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(Damages, CheckDetects, ::testing::ValuesIn(kDamages),
                         damageName);

TEST_F(RecordTest, CheckOfASoundFileInEveryMode) {
    for (Access a : {Access::PerCall, Access::QuickUpdate, Access::InMemory}) {
        TestDb db;
        open(db, KeyLayout{0, 2, 3, 8}, 512, a, std::string("sound") + accessName(a) + ".vdz");
        EXPECT_EQ(db.check(), "") << accessName(a);
        for (int i = 0; i < 300; ++i) {
            char obj[12];
            // 7919 shares no factor with 1000, so the 300 identifiers all differ, and they come
            // out of order: 0, 919, 838 and so on.
            std::snprintf(obj, sizeof obj, "%07d", (i * 7919) % 1000);
            ASSERT_EQ(db.save(db.record("ABC", obj, filled(static_cast<std::size_t>(i % 300), 4))), 0);
        }
        EXPECT_EQ(db.check(), "") << accessName(a);
    }
}

}  // namespace
}  // namespace vvtest
