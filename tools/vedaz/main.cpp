// vedaz: look inside, check, dump, load, export, import and compact the
// files of the engine from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "manual.h"
#include "vadevudez.h"

namespace vedaz {

namespace {


}  // namespace

// Turns the command line into one call of a command function and its result into the exit status.
// The table in commands() drives this: run() finds the entry named by the first argument, has
// parseArgs split the remaining arguments by that entry's options, checks the number of positional
// ones and calls its function. The help printers read the same table, so a new entry shows up in
// the command list without further work. Requests about the tool as a whole, such as --version or
// --help, are answered before the table is searched. This text closes both the general help and
// that of a single command.
const char* const kExitCodes =
    "Exit status:\n"
    "  0  done; for check: the file is sound\n"
    "  1  the file is damaged: check found a violation, or info, dump or\n"
    "     export stopped at damage after reporting what it could read\n"
    "  2  a file cannot be read or written, or the engine refused an operation\n"
    "  3  wrong usage\n"
    "  128+N  load or import stopped by signal N (130 SIGINT, 143 SIGTERM)\n"
    "     after committing what they had stored\n";

// An entry holds, in order, the name, the one-line summary, the usage line, the help text, the
// options, the function and the exact number of positional arguments. The flag beside an option
// tells whether it takes a value: --dict DICTIONARY has true, --json has false. Usage and help are
// plain text that nothing compares with the options or the number, so a change to one has to be
// made in the others by hand.
const std::vector<Command>& commands() {
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid and callers may hold them while a command runs.
    static const std::vector<Command> list = {
        {"info", "what a file is and what its header says", "vedaz info FILE",
         "Tells whether FILE is a data file, a dictionary, a stream or another\n"
         "file, and prints its header as 'name: value' lines:\n"
         "  data file   format version, page size, key layout (key order, class\n"
         "              and object identifier lengths, text or numeric object\n"
         "              identifiers), page count, root page, free list, record\n"
         "              count, user and update versions, user types, the pages\n"
         "              by kind and the free pages\n"
         "  dictionary  its header, attributes, classes and character sets\n"
         "  stream      its layout, user types, record and attachment counts\n"
         "The file is read with bounded readers: a damaged file is described as\n"
         "far as it can be read, each damage on a 'problem:' line.\n",
         {}, cmdInfo, 1},
        {"check", "the structural check of a data file", "vedaz check FILE [--dict DICTIONARY]",
         "Runs the engine's structural check over the whole data file: page\n"
         "kinds and fills, entry forms, key order across pages, index keys,\n"
         "the end record, overflow chains, the free list, that every page is\n"
         "reached once, and the record count. Prints 'FILE: sound' or the first\n"
         "violation with its page.\n"
         "  --dict DICTIONARY  open the file with this dictionary file (needed for\n"
         "                     files whose header has no identifier lengths)\n"
         "Exit status 0 when sound, 1 with the first violation, 2 when the file\n"
         "cannot be read.\n",
         {{"--dict", true}}, cmdCheck, 1},
        {"dump", "every record in key order", "vedaz dump FILE [--dict DICTIONARY] [--json] [--from KEY] [--to KEY] [-o OUT]",
         "Writes every record of the data file in key order: class and object\n"
         "identifier, each attribute with its id (and symbol when a dictionary\n"
         "is given), type and decoded value, and the attachment length.\n"
         "  --dict DICTIONARY  open the file with this dictionary file and show\n"
         "                     attribute symbols and character sets from it\n"
         "  --json             one JSON object a line, the input of 'vedaz load'\n"
         "  --from KEY         begin at this key (CLASS/OBJECT, or CLASS for the\n"
         "                     first of its class; OBJECT alone in files keyed by\n"
         "                     the object); --to KEY ends with it (CLASS: the last\n"
         "                     of its class)\n"
         "  -o OUT             write to OUT ('-': standard output) instead\n"
         "\n"
         "JSON lines (UTF-8):\n"
         "  first  {\"vedaz\":\"dump\",\"version\":1,\"file\":{\"formatVersion\":103,\n"
         "          \"pageSize\":1024,\"keyOrder\":1,\"classIdLength\":4,\n"
         "          \"objIdLength\":6,\"objectIds\":\"text\"|\"number\",\n"
         "          \"userVersion\":0,\"updateVersion\":0,\"records\":2,\n"
         "          \"userTypes\":[{\"id\":1600,\"size\":8}]}}\n"
         "  each record\n"
         "         {\"class\":\"PERS\",\"object\":\"A1\",\"attributes\":[ATTRIBUTE...],\n"
         "          \"attachment\":{\"length\":3,\"hex\":\"0a0b0c\"}}\n"
         "  last   {\"end\":true,\"records\":2}\n"
         "class and text object identifiers are strings without their padding\n"
         "blanks, one character per byte (bytes outside ASCII as \\u0080..\\u00ff);\n"
         "numeric object identifiers are numbers (0..4294967295). \"attachment\"\n"
         "is left out when the record has none.\n"
         "ATTRIBUTE: {\"id\":1200,\"symbol\":\"AGE\",\"type\":212,\"value\":7}\n"
         "  \"symbol\"  only with --dict, for attributes the dictionary knows\n"
         "  \"type\"    the data type: 200 text, 210 byte, 211 short, 212 long,\n"
         "            214 date, 215 float, 216 double, 217 point; others binary\n"
         "  \"value\"   text: a string, converted from the attribute's character\n"
         "            set; byte, short, long: integers; date: \"YYYY-MM-DD\";\n"
         "            float, double: numbers (\"NaN\", \"Infinity\", \"-Infinity\");\n"
         "            point: [x,y,z]; binary: a hex string of its bytes\n"
         "  \"count\"   present for arrays (stored with an item count): \"value\"\n"
         "            is then a list of that many items\n"
         "  \"hex\"     the stored value bytes, present when \"value\" cannot give\n"
         "            them back exactly (a NaN, text the character set cannot\n"
         "            convert both ways); 'vedaz load' uses it first\n"
         "A record whose attributes cannot all be read carries\n"
         "\"damaged\":\"<what>\" after the attributes that could be read.\n",
         {{"--dict", true}, {"--json", false}, {"--from", true}, {"--to", true}, {"-o", true}}, cmdDump, 1},
        {"load", "store the records of a JSON dump", "vedaz load FILE [-f DUMP] [--dict DICTIONARY] [--no-replace] [--hex-text] [--page-size N]",
         "Reads the output of 'vedaz dump --json' (from standard input, or from\n"
         "DUMP with -f; '-' is standard input) and saves every record (with its\n"
         "attachment) into the data file, replacing records with the same key.\n"
         "A missing FILE is created: with the layout of DICTIONARY when one is\n"
         "given, else with the dump's layout, user version, update version and\n"
         "user types. An existing file must have the dump's key layout; the\n"
         "dump's user types are added to its header.\n"
         "  -f DUMP            read the dump from this file\n"
         "  --dict DICTIONARY  open or create the file with this dictionary file\n"
         "  --no-replace       keep records already stored under a key of the\n"
         "                     dump; only new keys are saved\n"
         "  --hex-text         store a text that its attribute's character set\n"
         "                     cannot hold as the hex digits of its UTF-8 bytes\n"
         "                     (without it such a record is refused, naming the\n"
         "                     line and the attribute)\n"
         "  --page-size N      page size of a new file (512 to 32767); a larger\n"
         "                     page holds more: a file has at most 32767 pages\n"
         "The records are committed every 1000 records. An interrupt or a\n"
         "termination request (SIGINT, SIGTERM) finishes the record being saved,\n"
         "commits and closes the file and exits with 128 + the signal's number.\n"
         "Records saved before a failure stay in the file; a file created by a\n"
         "load that stored nothing is removed.\n"
         "\n"
         "An attribute's identifier gives its type: below 1000 it is the type\n"
         "itself, above, its last three digits select it:\n"
         "  000-049 byte    200-249 long    300-399 float    450-499 point\n"
         "  100-199 short   250-299 date    400-449 double   500-599 text\n"
         "  600-899 binary user types (their sizes in the file's header)\n"
         "so 1200 is a long and 1500 a text.\n",
         {{"--dict", true}, {"-f", true}, {"--no-replace", false}, {"--hex-text", false}, {"--page-size", true}},
         cmdLoad, 1},
        {"export", "write a data file as a stream", "vedaz export FILE STREAM [--dict DICTIONARY] [--force]",
         "Writes every record of the data file, with its attachment, into the\n"
         "stream STREAM ('-' for standard output). The stream is written beside\n"
         "STREAM and put in its place only when whole; a damaged data file\n"
         "leaves no stream (exit 1: see 'vedaz recover').\n"
         "  --dict DICTIONARY  open the file with this dictionary file\n"
         "  --force            replace STREAM even when it is a data file or a\n"
         "                     dictionary (refused without it)\n"
         "Only a regular file is replaced: a directory, FIFO or device is refused.\n",
         {{"--dict", true}, {"--force", false}}, cmdExport, 2},
        {"import", "store the records of a stream", "vedaz import STREAM FILE [--dict DICTIONARY]",
         "Saves every record of the stream STREAM ('-' for standard input) into\n"
         "the data file FILE, replacing records with the same key (an attachment\n"
         "stored under a key stays when the stream has none for it). A missing\n"
         "FILE is created with the stream's layout, user types and update\n"
         "version (or with the layout of DICTIONARY when one is given); an\n"
         "existing one must have the stream's layout.\n"
         "  --dict DICTIONARY  open or create the file with this dictionary file\n"
         "The records are committed every 1000 records. An interrupt or a\n"
         "termination request (SIGINT, SIGTERM) finishes the record being saved,\n"
         "commits and closes the file and exits with 128 + the signal's number.\n"
         "Records saved before a failure stay in the file; a file created by an\n"
         "import that stored nothing is removed.\n",
         {{"--dict", true}}, cmdImport, 2},
        {"compact", "rewrite a data file without free pages", "vedaz compact FILE [--dict DICTIONARY]",
         "Checks the data file, writes all its records in key order into a new\n"
         "file beside it (FILE.compacting) with full data pages and no free\n"
         "pages, keeping every header field (user version, update version, user\n"
         "types, key layout, page size), checks the new file and its records and\n"
         "only then replaces FILE with it. A damaged file is left alone (exit 1).\n"
         "Other processes can read FILE but not change it meanwhile.\n"
         "  --dict DICTIONARY  open the file with this dictionary file\n",
         {{"--dict", true}}, cmdCompact, 1},
        {"recover", "save what can be read of a damaged data file", "vedaz recover FILE NEWFILE [--page-size N]",
         "The repair path for a data file that 'vedaz check' finds damaged.\n"
         "Reads every data page of FILE straight from the file, page by page,\n"
         "and saves each record it can read whole (with its attachment) into\n"
         "NEWFILE, a new data file of FILE's layout, user types and versions.\n"
         "A damaged index, a damaged data page or a file cut short loses only\n"
         "the records on the damaged pages; an attachment that cannot be read\n"
         "is left out and its record kept. Prints what was recovered and what\n"
         "was skipped. FILE is only read.\n"
         "  --page-size N  read FILE with this page size (when its header's is\n"
         "                 damaged)\n"
         "Exit status 0 when every record was recovered, 1 when something was\n"
         "skipped. Afterwards: 'vedaz check NEWFILE', then replace FILE with it.\n",
         {{"--page-size", true}}, cmdRecover, 2},
        {"get", "one record by its key", "vedaz get FILE CLASS OBJECT [--dict DICTIONARY] [--json] [--attachment [-o OUT]]",
         "Prints the record with this class and object identifier as dump does\n"
         "(a numeric object identifier is given as its number; in files keyed\n"
         "by the object alone the class is not part of the key).\n"
         "  --dict DICTIONARY  open the file with this dictionary, for symbols\n"
         "  --json             the record as a JSON line of 'vedaz dump --json'\n"
         "  --attachment       write the bytes of its attachment instead, to\n"
         "                     standard output or to OUT with -o\n"
         "Exit status 2 when there is no such record.\n",
         {{"--dict", true}, {"--json", false}, {"--attachment", false}, {"-o", true}}, cmdGet, 3},
        {"delete", "delete one record by its key", "vedaz delete FILE CLASS OBJECT [--dict DICTIONARY]",
         "Deletes the record with this class and object identifier, with its\n"
         "attachment. Exit status 2 when there is no such record.\n"
         "  --dict DICTIONARY  open the file with this dictionary file\n",
         {{"--dict", true}}, cmdDelete, 3},
    };
    // Returned by reference and const: callers walk the one table, in the order written above,
    // which is also the order of the general help.
    return list;
}

namespace {

// The stream depends on why the help appears: standard error when the command is missing, which is
// wrong usage, and standard output when the user asked for it.
void printToolHelp(std::FILE* out) {
    std::fprintf(out,
                 "vedaz - look inside and maintain the engine's data files, dictionaries\n"
                 "and streams\n\n"
                 "Usage: vedaz COMMAND [ARGUMENTS]\n"
                 "       vedaz COMMAND --help\n"
                 "       vedaz --version | --man | --bash-completion\n\n"
                 "Commands:\n");
    // Names are padded to eight characters so that the summaries line up: "get" is followed by
    // five blanks of padding and the separating one. The longest names now, "compact" and
    // "recover", have seven; one of more than eight would push its summary out of the column.
    for (const auto& c : commands()) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
    // This literal is a format string, so a percent sign added to it must be doubled. The exit
    // status text goes in as an argument and may hold one as it is.
    std::fprintf(out,
                 "\nErrors are reported on one line: 'vedaz: FILE: message', with the\n"
                 "engine's message and code where the engine refused. Progress goes to\n"
                 "standard error, only when it is a terminal. '--man' prints this help as\n"
                 "a manual page, '--bash-completion' a completion script for bash.\n\n%s",
                 kExitCodes);
}

// Reached only when help was asked for, by 'vedaz help NAME' or 'vedaz NAME --help', hence
// standard output and, in both callers, a successful exit.
void printCommandHelp(const Command& c) {
    // The help text must end with its own newline: the one after the second %s then makes the
    // blank line before the exit status. Without it the two blocks would run together.
    std::printf("Usage: %s\n\n%s\n%s", c.usage, c.help, kExitCodes);
}

}  // namespace

// Returns the exit status and never calls exit itself. The order of the tests matters: the words
// for the whole tool come first, so a table entry named "help" or "--version" could never be
// reached.
int run(int argc, char** argv) {
    // The tool reports failures itself, on one line each; the engine's own
    // notices would repeat them.
    znsetwarningmode(ZN_WARNINGS_OFF);
    // Has to come before argv[1] is used: with no arguments that pointer is null, and a
    // std::string cannot be made from it.
    if (argc < 2) {
        printToolHelp(stderr);
        return kExitUsage;
    }
    // As a std::string it is compared by content in the tests below; two plain char pointers would
    // be compared by address.
    std::string name = argv[1];
    // These three count only as the first argument. In 'vedaz dump --version' the first argument
    // is "dump", so the option goes to parseArgs with the rest of that command's arguments.
    if (name == "--version") return printVersion();
    if (name == "--man") return printManual();
    if (name == "--bash-completion") return printCompletion();
    if (name == "--help" || name == "-h" || name == "help") {
        // Only the bare word takes a command name: 'vedaz help dump' shows the help of dump, while
        // 'vedaz --help dump' ignores the second word and prints the general help. Words after the
        // name are ignored as well.
        if (name == "help" && argc > 2) {
            // The name must match exactly, in lower case and in full; 'vedaz help comp' does not
            // find compact.
            for (const auto& c : commands())
                if (argv[2] == std::string(c.name)) {
                    printCommandHelp(c);
                    return kExitOk;
                }
            // A name that is not in the table is wrong usage even when asking for help, so a
            // script sees a failure and nothing on standard output.
            std::fprintf(stderr, "vedaz: unknown command '%s'; see 'vedaz --help'\n", argv[2]);
            return kExitUsage;
        }
        // Reached for all three spellings, and for "help" only when no name follows it. On
        // standard output it can be piped into a pager.
        printToolHelp(stdout);
        return kExitOk;
    }
    // The entry that matches leaves the function on every path through the body, so the code after
    // the loop runs only when no name matched.
    for (const auto& c : commands()) {
        if (name != c.name) continue;
        Args a;
        // Parsing starts at index 2, after the program and the command name. For 'vedaz get F PERS
        // A1 --json' that leaves F, PERS and A1 as positional arguments and --json as an option
        // from get's list.
        if (!parseArgs(c.name, c.options, argc, argv, 2, a)) return kExitUsage;
        // Tested before the number of arguments, so that 'vedaz get --help' prints the help
        // instead of complaining that FILE, CLASS and OBJECT are absent.
        if (a.help) {
            printCommandHelp(c);
            return kExitOk;
        }
        // The number must be exact, so surplus arguments are refused too: get wants 3, and 'vedaz
        // get F PERS' has 2. The command functions depend on this check; cmdLoad, for one, reads
        // positional[0] without testing that it is there. The cast avoids comparing an unsigned
        // size with an int.
        if (static_cast<int>(a.positional.size()) != c.positional) {
            reportUsage(c.name, std::string("usage: ") + c.usage);
            return kExitUsage;
        }
        // The function's result goes out unchanged as the exit status. That is how a load stopped
        // by SIGINT, signal 2, can end with 128 + 2 = 130.
        return c.run(a);
    }
    // An option placed before the command ends here as well: in 'vedaz --json dump F' the first
    // argument is taken as the name, and the message says that '--json' is unknown.
    std::fprintf(stderr, "vedaz: unknown command '%s'; see 'vedaz --help'\n", name.c_str());
    return kExitUsage;
}

}  // namespace vedaz

// The language wants main in the global namespace, so it only forwards to run(), which can use the
// names of vedaz unqualified. Returning, rather than ending the process abruptly, lets buffered
// standard output be flushed.
int main(int argc, char** argv) { return vedaz::run(argc, argv); }
