// vedaz recover reads the data pages of a damaged file one by one and
// saves every record outside the damaged pages into a new file.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <set>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;

namespace vvtool {
namespace {

constexpr int kPage = 512;
constexpr int kKey = 10;   // class 4 + object 6, from record offset 2

struct Recover : ::testing::Test {
    vvtest::TempDir dir;
    std::string path;
    std::vector<Stored> all;

    // 800 records, every tenth with a small attachment.
    void SetUp() override {
        path = dir.file("r.dat");
        Db db;
        DbLayout l;
        l.pageSize = kPage;
        db.create(path, l);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
        for (int i = 0; i < 800; ++i) {
            char obj[8];
            std::snprintf(obj, sizeof obj, "%06d", i);
            void* r = db.record("PERS", obj);
            db.putText(r, 1500, std::string(20 + i % 40, static_cast<char>('a' + i % 26)));
            db.save(r, i % 10 == 0 ? std::string(600, static_cast<char>(i)) : std::string());
        }
        ASSERT_EQ(znendquick(db.handle()), 0);
        all = storedRecords(db.handle());
    }

    // The keys of the entries of data page p, read from the page's bytes:
    // each entry begins with its length word (negative for the extended
    // forms), then the identifiers.
    static std::set<std::string> keysOn(const std::vector<std::uint8_t>& file, std::size_t p) {
        std::set<std::string> keys;
        const std::uint8_t* page = file.data() + p * kPage;
        int fill = page[1] | (page[2] << 8);
        for (int at = 3; at < 3 + fill;) {
            auto word = static_cast<std::int16_t>(page[at] | (page[at + 1] << 8));
            std::string key(reinterpret_cast<const char*>(page + at + 2), kKey);
            if (key != std::string(kKey, '\xff')) keys.insert(key);
            at += word < 0 ? -word : word;
        }
        return keys;
    }
    std::vector<std::size_t> pagesOfKind(const std::vector<std::uint8_t>& file, std::uint8_t kind) {
        std::vector<std::size_t> v;
        for (std::size_t p = 1; (p + 1) * kPage <= file.size(); ++p)
            if (file[p * kPage] == kind) v.push_back(p);
        return v;
    }
    // The records recovered from `damaged`, compared by their bytes with
    // the original ones whose keys are not in `lost`.
    void expectRecovered(const std::vector<std::uint8_t>& damaged, const std::set<std::string>& lost) {
        std::string bad = dir.file("bad.dat"), out = dir.file("out.dat");
        vvtest::writeFile(bad, damaged);
        auto r = vedaz({"recover", bad, out});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("skipped:"));
        EXPECT_EQ(vedaz({"check", out}).status, 0);
        std::vector<std::string> expected, got;
        for (const auto& s : all)
            if (!lost.count(s.record.substr(2, kKey))) expected.push_back(s.record);
        Db db;
        db.open(out);
        for (const auto& s : storedRecords(db.handle())) got.push_back(s.record);
        EXPECT_EQ(got, expected);
        EXPECT_GT(got.size(), all.size() / 3);
    }
};

TEST_F(Recover, ASoundFileIsCopiedWhole) {
    std::string out = dir.file("copy.dat");
    auto r = vedaz({"recover", path, out});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("800 records (80 with attachments) recovered"));
    Db db;
    db.open(out);
    EXPECT_EQ(storedRecords(db.handle()), all);
    EXPECT_EQ(vedaz({"recover", path, out}).status, 2);   // never onto an existing file
}

TEST_F(Recover, DamagedPagesLoseOnlyTheirRecords) {
    auto file = vvtest::readFile(path);
    auto index = pagesOfKind(file, 1), data = pagesOfKind(file, 2);
    ASSERT_GT(index.size(), 2u);
    ASSERT_GT(data.size(), 10u);
    std::set<std::string> lost;
    // An index page and two data pages overwritten; byte flips in a third.
    std::fill(file.begin() + index[1] * kPage, file.begin() + (index[1] + 1) * kPage, 0x77);
    for (std::size_t p : {data[3], data[7]}) {
        auto keys = keysOn(file, p);
        lost.insert(keys.begin(), keys.end());
        std::fill(file.begin() + p * kPage + 1, file.begin() + (p + 1) * kPage, 0xA5);
    }
    // A length word that runs past the fill: the page's entries from there on go.
    std::size_t p = data[5];
    auto before = keysOn(file, p);
    int first = file[p * kPage + 3] | (file[p * kPage + 4] << 8);
    std::size_t second = p * kPage + 3 + static_cast<std::size_t>(first < 0 ? -first : first);
    file[second] = 0xFF;
    file[second + 1] = 0x7F;
    auto kept = *before.begin();
    for (const auto& k : before)
        if (k != kept) lost.insert(k);
    expectRecovered(file, lost);
}

TEST_F(Recover, ACutFileLosesOnlyThePagesItLacks) {
    auto file = vvtest::readFile(path);
    std::size_t pages = file.size() / kPage, keep = pages / 2;
    std::set<std::string> lost;
    for (std::size_t p = keep; p < pages; ++p)
        if (file[p * kPage] == 2) {
            auto keys = keysOn(file, p);
            lost.insert(keys.begin(), keys.end());
        }
    file.resize(keep * kPage + 100);
    expectRecovered(file, lost);
}

}  // namespace
}  // namespace vvtool
