// The manual page and the completion script are printed from the command
// table, so that they say what the help says and offer the options the
// commands take; the build writes them out and installs them.
#include "manual.h"

#include <cstdio>
#include <string>

#include "inspect/inspect.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// Text for troff: backslashes doubled, a line that would start a request
// protected.
std::string roff(const std::string& text) {
    std::string out;
    // The start of the text counts as the start of a line, even where the caller puts the result
    // after a request such as .SS; the guard added there has no width and does not show.
    bool lineStart = true;
    for (char c : text) {
        // A full stop or apostrophe in the first column makes troff read the line as a request.
        // With the zero-width \& in front, a help line beginning ".x" comes out as text.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // A bare hyphen may be set as a typographic hyphen; \- keeps a true minus, so that options
        // can be copied from the page and searched for.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
        lineStart = c == '\n';
    }
    return out;
}

}  // namespace

int printVersion() {
    std::printf("vedaz %s\n", VV_TOOL_VERSION);
    std::printf("engine %ld (accepts programs built for %ld and later)\n",
                static_cast<long>(doderavad_a64_direrer_oda(ZN_ENGINE_VERSION)), static_cast<long>(ZN_ENGINE_VERSION_MIN));
    std::printf("data file format %d, dictionary files 11 and 12, stream format %d\n", vv::kFormatVersion,
                ZN_STREAM_VERSION);
    return kExitOk;
}

// The headings are written here as finished troff, while the text of the command table goes
// through roff(); running the headings through it as well would turn their requests into plain
// text.
int printManual() {
    std::string m;
    // The version is joined to its neighbours as adjacent literals, so VV_TOOL_VERSION has to be a
    // string literal.
    m += ".TH VEDAZ 1 \"\" \"vedaz " VV_TOOL_VERSION "\" \"User Commands\"\n";
    m += ".SH NAME\nvedaz \\- look inside and maintain the engine's data files, dictionaries and streams\n";
    m += ".SH SYNOPSIS\n.B vedaz\n.I COMMAND\n.RI [ ARGUMENTS ]\n.br\n.B vedaz\n.I COMMAND\n.B \\-\\-help\n";
    m += ".br\n.B vedaz\n.BR \\-\\-version \" | \" \\-\\-man \" | \" \\-\\-bash\\-completion\n";
    m += ".SH DESCRIPTION\nErrors are reported on one line: 'vedaz: FILE: message', naming the cause and, where\n"
         "the engine refused, its message and code. Progress goes to standard error, only when it is a terminal.\n"
         "Wherever a dump or a stream is read or written, '\\-' stands for standard input or output.\n";
    m += ".SH COMMANDS\n";
    for (const auto& c : commands()) {
        m += ".SS " + roff(c.name) + " \\(em " + roff(c.summary) + "\n";
        // The help must end with a newline: .fi follows it directly and is a request only at the
        // start of a line. The exit codes below need the same.
        m += ".B " + roff(c.usage) + "\n.PP\n.nf\n" + roff(c.help) + ".fi\n";
    }
    m += ".SH EXIT STATUS\n.nf\n" + roff(kExitCodes) + ".fi\n";
    m += ".SH SEE ALSO\nThe README of the engine: the repair recipe, identifier ranges and types, capacity and page "
         "sizes.\n";
    std::fwrite(m.data(), 1, m.size(), stdout);
    return kExitOk;
}

int printCompletion() {
    std::string names, cases;
    for (const auto& c : commands()) {
        // The blank after each name also parts the last one from the word "help" that follows it
        // in the script's first word list.
        names += std::string(c.name) + " ";
        std::string opts = "--help";
        // Option names are copied as they are stored, so they must carry their own dashes to match
        // what is typed.
        for (const auto& o : c.options) opts += std::string(" ") + o.name;
        cases += std::string("        ") + c.name + ") opts=\"" + opts + "\" ;;\n";
    }
    // The script is itself the format string, so a percent sign added to it must be doubled. The
    // three %s take the names, the names again and the case lines, in that order.
    std::printf(
        "# bash completion for vedaz (made by 'vedaz --bash-completion')\n"
        "_vedaz() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} opts=\"\"\n"
        "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
        "        COMPREPLY=($(compgen -W \"%shelp --help --version --man --bash-completion\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    case ${COMP_WORDS[1]} in\n"
        "        help) COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); return ;;\n"
        "%s"
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
        "    else\n"
        "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -F _vedaz vedaz\n",
        names.c_str(), names.c_str(), cases.c_str());
    return kExitOk;
}

}  // namespace vedaz
