// The command line: help for the tool and each command, usage errors, and
// progress only on a terminal.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/testkit.h"
#include "tool/tool_db.h"
#include "tool/tool_support.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace vvtool {
namespace {

// The help, manual page and completion tests all loop over this list, so a new command is covered
// by them once it is added here.
const char* const kCommands[] = {"info",    "check",   "dump", "load",  "export",
                                 "import",  "compact", "recover", "get", "delete"};

TEST(Cli, HelpForTheToolListsEveryCommandAndTheExitCodes) {
    for (const char* flag : {"--help", "-h", "help"}) {
        auto r = vedaz({flag});
        EXPECT_EQ(r.status, 0) << flag;
        // The line break and two spaces tie the name to the start of a line in the command list,
        // so a mention of it within other text does not count.
        for (const char* c : kCommands) EXPECT_THAT(r.out, HasSubstr(std::string("\n  ") + c + " ")) << c;
        EXPECT_THAT(r.out, HasSubstr("Exit status:\n  0  done; for check: the file is sound\n"));
        EXPECT_THAT(r.out, HasSubstr("  3  wrong usage\n"));
    }
}

TEST(Cli, HelpForEachCommand) {
    for (const char* c : kCommands) {
        auto r = vedaz({c, "--help"});
        EXPECT_EQ(r.status, 0) << c;
        EXPECT_THAT(r.out, StartsWith(std::string("Usage: vedaz ") + c + " ")) << c;
        EXPECT_THAT(r.out, HasSubstr("Exit status:")) << c;
        // Both ways of asking for a command's help must print the same text.
        EXPECT_EQ(vedaz({"help", c}).out, r.out) << c;
    }
    // dump documents its JSON lines.
    auto dump = vedaz({"dump", "--help"});
    for (const char* part : {"\"vedaz\":\"dump\"", "\"attributes\":[ATTRIBUTE...]", "\"end\":true", "\"hex\"",
                             "\"count\"", "\"symbol\"", "\"damaged\""})
        EXPECT_THAT(dump.out, HasSubstr(part));
}

TEST(Cli, VersionManualPageAndCompletion) {
    auto v = vedaz({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_THAT(v.out, StartsWith("vedaz 2008.11.0\nengine 2008110 "));
    EXPECT_THAT(v.out, HasSubstr("data file format 103, dictionary files 11 and 12, stream format 300\n"));
    // Both made from the command table: every command and its options.
    auto man = vedaz({"--man"});
    EXPECT_EQ(man.status, 0);
    EXPECT_THAT(man.out, StartsWith(".TH VEDAZ 1 "));
    auto completion = vedaz({"--bash-completion"});
    EXPECT_THAT(completion.out, HasSubstr("complete -o filenames -F _vedaz vedaz\n"));
    for (const char* c : kCommands) {
        // These are roff source: .SS opens a subsection and \(em is a dash. Hyphens in option
        // names are escaped there, so --no-replace is looked for as \-\-no\-replace.
        EXPECT_THAT(man.out, HasSubstr(std::string(".SS ") + c + " \\(em ")) << c;
        EXPECT_THAT(completion.out, HasSubstr(std::string("        ") + c + ") opts=\"--help")) << c;
    }
    EXPECT_THAT(man.out, HasSubstr("\\-\\-no\\-replace"));
    // Compares the options of load in their exact order, so adding or moving one before
    // --page-size changes this text.
    EXPECT_THAT(completion.out, HasSubstr("load) opts=\"--help --dict -f --no-replace --hex-text --page-size\""));
}

// The file names here are never created. The arguments must be refused before any file is opened,
// or the status would not be 3.
TEST(Cli, UsageErrorsGiveStatus3AndOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, ""},
        {{"frobnicate"}, "vedaz: unknown command 'frobnicate'; see 'vedaz --help'\n"},
        {{"info"}, "vedaz info: usage: vedaz info FILE; see 'vedaz info --help'\n"},
        {{"export", "a.dat"}, "vedaz export: usage: vedaz export FILE STREAM [--dict DICTIONARY] [--force]; see 'vedaz export --help'\n"},
        {{"dump", "a.dat", "--jsn"}, "vedaz dump: unknown option '--jsn'; see 'vedaz dump --help'\n"},
        {{"dump", "a.dat", "--dict"}, "vedaz dump: option '--dict' needs a value; see 'vedaz dump --help'\n"},
        {{"dump", "a.dat", "--json=yes"}, "vedaz dump: option '--json' takes no value; see 'vedaz dump --help'\n"},
    };
    for (const auto& c : cases) {
        auto r = vedaz(c.args);
        EXPECT_EQ(r.status, 3) << c.err;
        EXPECT_EQ(r.out, "");
        // A call without arguments prints the general usage, of which only one line is looked for;
        // the other cases compare the whole of standard error.
        if (!c.err.empty()) EXPECT_EQ(r.err, c.err);
        else EXPECT_THAT(r.err, HasSubstr("Usage: vedaz COMMAND"));
    }
}

TEST(Cli, ProgressGoesToATerminalOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "no pseudo-terminal for the child on Windows";
#endif
    vvtest::TempDir dir;
    std::string path = dir.file("p.dat");
    {
        // The inner block destroys db before the tool runs on the same file as a process of its
        // own.
        Db db;
        db.create(path, DbLayout{});
        for (int i = 0; i < 50; ++i) db.save(db.record("PERS", std::to_string(i)));
    }
    auto onTerminal = vedazOnTerminal({"dump", path});
    ASSERT_EQ(onTerminal.status, 0) << onTerminal.err;
    // The final state of the bar, with all 50 records saved above counted.
    EXPECT_THAT(onTerminal.err, HasSubstr("[##############################] 50/50 records, "));
    auto piped = vedaz({"dump", path});
    EXPECT_EQ(piped.err, "");
    // Progress goes to standard error alone, so the dump itself is the same with and without a
    // terminal.
    EXPECT_EQ(piped.out, onTerminal.out);

    auto check = vedazOnTerminal({"check", path});
    // check counts pages, not records. The 4 follows from the default layout and these 50 small
    // records, so changing either can change it.
    EXPECT_THAT(check.err, HasSubstr("4/4 pages, "));
}

}  // namespace
}  // namespace vvtool
