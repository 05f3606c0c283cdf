// vedaz compact shrinks a file with many deleted records to full data pages
// and no free pages, keeping every record and header field; a damaged file
// is left as it was.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <regex>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;

namespace vvtool {
namespace {

constexpr int kPage = 512;

// The number after "name: " in info's output.
long long field(const std::string& info, const std::string& name) {
    std::smatch m;
    std::regex re("(^|\n)" + name + ": (-?[0-9]+)");
    return std::regex_search(info, m, re) ? std::stoll(m[2]) : -1;
}

long long dataPages(const std::string& info) {
    std::smatch m;
    return std::regex_search(info, m, std::regex("data ([0-9]+),")) ? std::stoll(m[1]) : -1;
}

struct Compact : ::testing::Test {
    vvtest::TempDir dir;
    std::string path;
    DbLayout layout;

    // 1500 records, every fifth with an attachment; then all but every
    // seventh deleted.
    void SetUp() override {
        path = dir.file("big.dat");
        layout.name = "compact";
        layout.pageSize = kPage;
        layout.userVersion = 42;
        layout.updateVersion = 7;
        layout.userTypes = {{1600, 6}};
        Db db;
        db.create(path, layout);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(znbeginquickupdate(db.handle()), 0);
        for (int i = 0; i < 1500; ++i) {
            void* r = db.record(i % 2 ? "PERS" : "ADDR", key(i));
            db.putText(r, 1500, "record number " + std::to_string(i) + std::string(i % 40, '.'));
            db.put<std::int32_t>(r, 1200, {i});
            db.putBytes(r, 1600, "sixby" + std::to_string(i % 10), 1);
            db.save(r, i % 5 == 0 ? std::string(300 + i % 900, static_cast<char>(i)) : std::string());
        }
        for (int i = 0; i < 1500; ++i) {
            if (i % 7 != 0) {
                ASSERT_EQ(zndeleterec(db.handle(), i % 2 ? "PERS" : "ADDR", key(i).c_str()), 0);
            }
        }
        ASSERT_EQ(znendquick(db.handle()), 0);
    }
    static std::string key(int i) {
        char obj[8];
        std::snprintf(obj, sizeof obj, "%06d", i);
        return obj;
    }
};

TEST_F(Compact, ShrinksToFullPagesKeepingRecordsAndHeader) {
    auto before = vedaz({"info", path});
    ASSERT_EQ(before.status, 0) << before.out;
    ASSERT_GT(field(before.out, "free pages"), 100);
    auto dumpBefore = vedaz({"dump", path, "--json"});
    ASSERT_EQ(dumpBefore.status, 0) << dumpBefore.err;
    std::vector<Stored> recordsBefore;
    {
        Db db;
        db.open(path);
        recordsBefore = storedRecords(db.handle());
    }
    ASSERT_EQ(recordsBefore.size(), 215u);

    auto r = vedaz({"compact", path});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    auto after = vedaz({"info", path});
    EXPECT_EQ(r.out, path + ": compacted: " + std::to_string(field(before.out, "page count")) + " pages to " +
                         std::to_string(field(after.out, "page count")) + ", 215 records\n");

    // Info's estimate of the saving was close: within the data pages that
    // records too large for the space left in a page begin afresh.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(before.out, m, std::regex("compact would save: about ([0-9]+) pages")));
    long long saved = field(before.out, "page count") - field(after.out, "page count");
    EXPECT_NEAR(std::stoll(m[1]), saved, saved / 10) << before.out;

    // Smaller, with no free pages, and the header fields as they were.
    EXPECT_LT(field(after.out, "page count"), field(before.out, "page count") / 3);
    EXPECT_EQ(static_cast<long long>(vvtest::readFile(path).size()), field(after.out, "page count") * kPage);
    EXPECT_EQ(field(after.out, "free pages"), 0);
    EXPECT_EQ(field(after.out, "free list head"), -1);
    for (const char* f : {"records", "user version", "update version", "page size", "user types"})
        EXPECT_EQ(field(after.out, f), field(before.out, f)) << f;
    EXPECT_THAT(after.out, HasSubstr("  1600: 6 bytes\n"));

    // Data pages full: each holds all but less than one entry's worth of
    // its data area, so no more pages than that leaves room for.  An entry
    // is its record, or with an attachment the record and 10 bytes of chain
    // fields (the attachment lives in a chain).
    long long entryBytes = 12, largest = 0;   // the end record
    for (const auto& s : recordsBefore) {
        long long entry = static_cast<long long>(s.record.size()) + (s.attachment.empty() ? 0 : 10);
        entryBytes += entry;
        largest = std::max(largest, entry);
    }
    long long room = kPage - 3 - largest + 1;
    EXPECT_LE(dataPages(after.out), (entryBytes + room - 1) / room) << after.out;
    EXPECT_LT(dataPages(after.out), dataPages(before.out));

    // The same records, attachments included, and the same dump.
    {
        Db db;
        db.open(path);
        EXPECT_EQ(storedRecords(db.handle()), recordsBefore);
    }
    EXPECT_EQ(vedaz({"dump", path, "--json"}).out, dumpBefore.out);
    EXPECT_EQ(vedaz({"check", path}).status, 0);
    EXPECT_TRUE(vvtest::readFile(path + ".compacting").empty());
}

TEST_F(Compact, ADamagedFileIsLeftAsItWas) {
    auto bytes = vvtest::readFile(path);
    bytes[22] ^= 1;   // the record count
    vvtest::writeFile(path, bytes);
    auto r = vedaz({"compact", path});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("vedaz: " + path + ": damaged, nothing changed (see 'vedaz check'): page 0: "));
    EXPECT_EQ(vvtest::readFile(path), bytes);
    EXPECT_TRUE(vvtest::readFile(path + ".compacting").empty());
}

}  // namespace
}  // namespace vvtool
