// What vedaz does with the files around a database: compact keeps a
// file's mode, owner, symbolic link and hard links; no input or output
// blocks on a FIFO or replaces a directory, and each says why it refuses.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;

namespace vvtool {
namespace {

#ifndef _WIN32

struct Files : ::testing::Test {
    vvtest::TempDir dir;
    std::string path;

    // A file with free pages for compact to drop.
    void SetUp() override {
        path = dir.file("f.dat");
        Db db;
        DbLayout l;
        l.pageSize = 512;
        db.create(path, l);
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 300; ++i) {
            void* r = db.record("PERS", std::to_string(100000 + i));
            db.putText(r, 1500, std::string(40, 'x'));
            db.save(r);
        }
        for (int i = 0; i < 300; i += 2) {
            ASSERT_EQ(zndeleterec(db.handle(), "PERS", std::to_string(100000 + i).c_str()), 0);
        }
    }
    struct stat info(const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st;
    }
};

TEST_F(Files, CompactKeepsModeOwnerAndLinks) {
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    std::string link = dir.file("link.dat"), hard = dir.file("hard.dat");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    auto before = info(path);

    auto r = vedaz({"compact", link});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat l {};
    ASSERT_EQ(::lstat(link.c_str(), &l), 0);
    EXPECT_TRUE(S_ISLNK(l.st_mode));
    auto after = info(path);
    EXPECT_LT(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);

    // With a second name the file is compacted in place: one file still.
    ASSERT_EQ(::link(path.c_str(), hard.c_str()), 0);
    {
        Db db;
        db.open(path);
        for (int i = 1; i < 300; i += 4) {
            ASSERT_EQ(zndeleterec(db.handle(), "PERS", std::to_string(100000 + i).c_str()), 0);
        }
    }
    r = vedaz({"compact", hard});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(info(hard).st_ino, info(path).st_ino);
    EXPECT_EQ(info(path).st_nlink, 2u);
    EXPECT_EQ(vedaz({"check", path}).status, 0);
    EXPECT_FALSE(std::ifstream(path + ".compacting").good());
}

TEST_F(Files, AFileTheUserMayNotWriteIsRefusedAtOnce) {
    // As root the file must be another user's to be refused: the run is
    // then that of an unprivileged user, the file readable by all.
    bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    auto run = [&](const std::vector<std::string>& args) { return root ? vedazAsNobody(args) : vedaz(args); };
    std::string dump = dir.file("f.json");
    {
        std::ofstream(dump) << vedaz({"dump", path, "--json"}).out;
    }
    ASSERT_EQ(::chmod(dump.c_str(), 0644), 0);
    const auto before = vvtest::readFile(path);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"compact", path}, std::vector<std::string>{"delete", path, "PERS", "100001"},
          std::vector<std::string>{"load", path, "-f", dump}}) {
        auto r = run(args);
        const std::string& c = args[0];
        EXPECT_EQ(r.status, 2) << c << r.err;
        EXPECT_THAT(r.err, HasSubstr("vedaz: " + path + ": cannot be written (read-only for this user): Permission denied"))
            << c;
    }
    EXPECT_EQ(vvtest::readFile(path), before);
    // Reading is still allowed.
    EXPECT_EQ(run({"check", path}).status, 0);
}

// A FIFO or a directory where a file belongs: refused at once, by name.
TEST_F(Files, FifosAndDirectoriesAreRefusedWithoutWaiting) {
    std::string fifo = dir.file("pipe"), folder = dir.file("folder");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string special = "is not a regular file (a FIFO, device or socket)";
    const std::string directory = "is a directory";
    struct Case {
        std::vector<std::string> args;
        std::string where, message;
    } cases[] = {
        {{"info", fifo}, fifo, special},
        {{"check", fifo}, fifo, special},
        {{"dump", fifo}, fifo, special},
        {{"import", fifo, path}, fifo, special},
        {{"load", path, "-f", fifo}, fifo, special},
        {{"export", path, fifo}, fifo, special},
        {{"info", folder}, folder, directory},
        {{"check", folder}, folder, directory},
        {{"import", folder, path}, folder, directory},
        {{"export", path, folder}, folder, directory},
        {{"compact", folder}, folder, directory},
    };
    for (const auto& c : cases) {
        auto r = vedaz(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.where;
        EXPECT_THAT(r.err, HasSubstr("vedaz: " + c.where + ": " + c.message)) << c.args[0];
    }
}

#endif

}  // namespace
}  // namespace vvtool
