/*
 * Runs the vedaz program as a child process with its standard streams on scratch files, then
 * gathers exit status and both outputs into an Outcome. There is one implementation for Windows
 * and one for POSIX behind the same vedaz() call. On POSIX the runs share spawn(), which forks and
 * redirects, and waitFor(), which polls until exit or kills at the time limit; the scratch files
 * must exist before spawn() and are read after the wait. Running splits the same path in two, so
 * that a test can write to the child or signal it before finish() collects the result. The end of
 * the file builds a small data file byte by byte, without the engine.
 */
#include "tool/tool_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vvtool {

namespace {

constexpr auto kHangLimit = std::chrono::seconds(60);
constexpr unsigned kNobody = 65534;

// Reads in binary, so the bytes arrive unchanged; a file that cannot be opened gives an empty
// string, just as an empty one does.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

#ifdef _WIN32

// Windows: vedaz.exe is started with CreateProcess beside this program, its
// standard streams on files.  Its text output ends lines with CR LF, read
// back here as text, with plain line feeds.
namespace {

std::wstring widen(const std::string& s) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered before
    // the two calls, the first of which measures and the second converts.
    if (s.empty()) return L"";
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// One argument as the C runtime of the child splits its command line.
void appendQuoted(std::wstring& cmd, const std::wstring& arg) {
    cmd += L'"';
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special just before a quote, so they are held back until the next
        // character is known. One backslash followed by a quote becomes 2 * 1 + 1 = 3 backslashes
        // and the quote; one followed by a letter stays one.
        cmd.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        cmd += c;
    }
    // Trailing backslashes meet the closing quote and are doubled to keep it a delimiter: an
    // argument ending in one backslash is written with two.
    cmd.append(2 * slashes, L'\\');
    cmd += L'"';
}

std::wstring vedazPath() {
    wchar_t self[1024];
    DWORD n = GetModuleFileNameW(nullptr, self, 1024);
    std::wstring dir(self, n);
    // With no separator in the path, find_last_of gives npos, npos + 1 wraps to 0, and the result
    // is the bare file name.
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"vedaz.exe";
}

std::string scratch() {
    wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
    // Passing 0 as the unique number makes GetTempFileNameW choose a free name and create the
    // file, so the input side can later be opened with OPEN_EXISTING.
    if (GetTempPathW(MAX_PATH + 1, dir) == 0 || GetTempFileNameW(dir, L"vdz", 0, name) == 0) return "";
    std::wstring w(name);
    return std::string(w.begin(), w.end());
}

HANDLE inheritable(const std::string& path, bool write) {
    // The TRUE marks the handle as inheritable; without it the child could not use the handle even
    // though CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    std::wstring w = widen(path);
    return CreateFileW(w.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &sa, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string asText(std::string s) {
    std::string t;
    // A CR goes just when an LF follows it directly. A lone CR stays, and CR CR LF becomes CR LF,
    // so stray carriage returns in the output remain visible to a test.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) t += s[i];
    return t;
}

}  // namespace

Outcome vedaz(const std::vector<std::string>& args, const std::string& input) {
    std::string in = scratch(), out = scratch(), err = scratch();
    {
        // The inner block closes the stream, which flushes the input to disk before the child
        // opens the file.
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    std::wstring exe = vedazPath();
    std::wstring cmd;
    appendQuoted(cmd, exe);
    for (const auto& a : args) {
        cmd += L' ';
        appendQuoted(cmd, widen(a));
    }
    HANDLE h[3] = {inheritable(in, false), inheritable(out, true), inheritable(err, true)};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = h[0];
    si.hStdOutput = h[1];
    si.hStdError = h[2];
    PROCESS_INFORMATION pi{};
    int status = -1;
    // What went wrong when the harness, not the tool, has no status: said
    // in the outcome, so that a failing test shows it.
    std::string harness;
    // An unopened stream does not end the run. Its note outlives the clearing further down because
    // that test searches for the words "not opened"; keep the two texts in step.
    for (int k = 0; k < 3; ++k)
        if (h[k] == INVALID_HANDLE_VALUE)
            harness += "[harness: stream " + std::to_string(k) + " not opened, error " + std::to_string(GetLastError()) + "]";
    // Under wine on a loaded machine a tool run once came back with no exit
    // status and no output: a start that fails is tried again, so that a
    // test judges the tool and not the emulator.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        // CreateProcessW may write into the command line, hence the mutable buffer of cmd rather
        // than c_str().
        started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
        if (!started) {
            harness += "[harness: start failed, error " + std::to_string(GetLastError()) + "]";
            Sleep(200);
        }
    }
    if (started) {
        DWORD limit = static_cast<DWORD>(std::chrono::milliseconds(kHangLimit).count());
        DWORD waited = WaitForSingleObject(pi.hProcess, limit);
        if (waited == WAIT_OBJECT_0) {
            DWORD code = 0;
            if (GetExitCodeProcess(pi.hProcess, &code)) status = static_cast<int>(code);
            else harness += "[harness: no exit code, error " + std::to_string(GetLastError()) + "]";
        } else {
            harness += "[harness: wait gave " + std::to_string(waited) + ", killed]";
            TerminateProcess(pi.hProcess, 1);
            // TerminateProcess returns before the process is gone; this second wait lets it end
            // before its output files are read and deleted.
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    // These handles were opened without delete sharing, so DeleteFileW below would fail while one
    // of them is still open.
    for (HANDLE x : h)
        if (x != INVALID_HANDLE_VALUE) CloseHandle(x);
    // A start tried again with success is no fault of the tool's run.
    if (status != -1 && harness.find("not opened") == std::string::npos) harness.clear();
    Outcome r{status, asText(slurp(out)), asText(slurp(err)) + harness};
    for (const auto& p : {in, out, err}) DeleteFileW(widen(p).c_str());
    return r;
}

// Windows has no pseudo-terminal to offer (wine has no ConPTY): the tests
// that need one skip there.
Outcome vedazOnTerminal(const std::vector<std::string>&) { return {-1, "", "no pseudo-terminal"}; }

#else

namespace {

// Starts vedaz with these arguments, its standard streams opened on the
// three paths; `closeFd` is closed in the child first.
pid_t spawn(const std::vector<std::string>& args, const std::string& in, const std::string& out,
            const std::string& err, int closeFd = -1, bool asNobody = false) {
    std::vector<std::string> full{VV_VEDAZ};
    full.insert(full.end(), args.begin(), args.end());
    pid_t child = ::fork();
    if (child != 0) return child;
    // A child that kept its copy of the pipe's write end would hold its own standard input open
    // and never see end of file there.
    if (closeFd >= 0) ::close(closeFd);
    // The group has to change first: once the user ID is given up, the process no longer has the
    // right to call setgid.
    if (asNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    // The paths are opened after the change of user, so the new user's permissions apply. There is
    // no O_CREAT: the files must already exist. Standard error is opened for reading and writing
    // because it may be a terminal.
    int fds[3] = {::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_TRUNC),
                  ::open(err.c_str(), O_RDWR)};
    for (int k = 0; k < 3; ++k) ::dup2(fds[k], k);
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Waits for the child, killing it when it runs past the limit.  While it
// runs, what it writes to `drainFd` (a terminal) is collected.
int waitFor(pid_t child, int drainFd, std::string* drained) {
    auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    for (;;) {
        // Draining on each pass keeps a full terminal buffer from blocking the child. The
        // descriptor must be non-blocking, or the read would stall here and the time limit would
        // not be checked.
        if (drainFd >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(drainFd, buf, sizeof buf)) > 0) drained->append(buf, static_cast<size_t>(n));
        }
        int st = 0;
        pid_t r = ::waitpid(child, &st, WNOHANG);
        if (r == child) {
            if (WIFEXITED(st)) return WEXITSTATUS(st);
            // Follows the shell's convention: a child ended by SIGTERM, signal 15, gives 143.
            if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string scratch() {
    char name[] = "/tmp/vedaz_run_XXXXXX";
    // mkstemp replaces the X characters in place and creates the file, which remains after its
    // descriptor is closed.
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    return name;
}

}  // namespace

Outcome vedazAsNobody(const std::vector<std::string>& args) {
    if (::geteuid() != 0) return {-1, "", "not root"};
    std::string in = scratch(), out = scratch(), err = scratch();
    // mkstemp creates files with mode 0600 for the owner, here root, while the child opens its
    // outputs after becoming the other user.
    for (const auto& p : {out, err}) ::chmod(p.c_str(), 0666);
    pid_t child = spawn(args, in, out, err, -1, true);
    Outcome r{waitFor(child, -1, nullptr), slurp(out), slurp(err)};
    for (const auto& p : {in, out, err}) ::unlink(p.c_str());
    return r;
}

Outcome vedaz(const std::vector<std::string>& args, const std::string& input) {
    std::string in = scratch(), out = scratch(), err = scratch();
    {
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    pid_t child = spawn(args, in, out, err);
    // Braced initialisers are evaluated left to right, so the wait is over before the output files
    // are read.
    Outcome r{waitFor(child, -1, nullptr), slurp(out), slurp(err)};
    ::unlink(in.c_str());
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    return r;
}

Running::Running(const std::vector<std::string>& args) {
    ::signal(SIGPIPE, SIG_IGN);   // a program that ended makes feed() fail, not the test
    int fds[2];
    // On failure pid_ and in_ stay -1, which makes feed() return false and finish() report "not
    // started".
    if (::pipe(fds) != 0) return;
    out_ = scratch();
    err_ = scratch();
    // spawn() takes paths, so the pipe is named through /dev/fd; the number is valid in the child
    // because fork copies the descriptors.
    std::string readEnd = "/dev/fd/" + std::to_string(fds[0]);
    pid_ = spawn(args, readEnd, out_, err_, fds[1]);
    ::close(fds[0]);
    in_ = fds[1];
}

Running::~Running() {
    // finish() resets pid_ to -1, so a run already finished is not waited for again; an unfinished
    // one is reaped here and its scratch files removed.
    if (pid_ > 0) finish();
}

bool Running::feed(const std::string& bytes) {
    std::size_t done = 0;
    while (in_ >= 0 && done < bytes.size()) {
        // A pipe may accept just part of the data, so the loop goes on from the bytes already
        // written.
        ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return in_ >= 0;
}

bool Running::signalWhenCaught(int sig) {
    // The caught signals are the mask "SigCgt" of /proc/PID/status.
    std::string status = "/proc/" + std::to_string(pid_) + "/status";
    auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(status);
        std::string line;
        bool alive = false;
        while (std::getline(in, line)) {
            // The State line comes before SigCgt in this file, so alive is settled when the mask
            // is reached. A child that ended but was not yet waited for shows as a zombie; it
            // leaves alive false and ends the search.
            if (line.rfind("State:", 0) == 0 && line.find("zombie") == std::string::npos) alive = true;
            if (alive && line.rfind("SigCgt:", 0) == 0) {
                unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                // Signal n is bit n - 1 of the hexadecimal mask: SIGTERM, 15, is 0x4000.
                if (mask & (1ULL << (sig - 1))) return ::kill(pid_, sig) == 0;
            }
        }
        if (!alive) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

Outcome Running::finish() {
    if (pid_ <= 0) return {-1, "", "not started"};
    // Closing the write end gives the program end of file; one that reads to the end of its input
    // would otherwise run into the time limit.
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    int status = waitFor(pid_, -1, nullptr);
    pid_ = -1;
    Outcome r{status, slurp(out_), slurp(err_)};
    ::unlink(out_.c_str());
    ::unlink(err_.c_str());
    return r;
}

Outcome vedazOnTerminal(const std::vector<std::string>& args) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {-1, "", "no pseudo-terminal"};
    std::string slave = ::ptsname(master);
    std::string out = scratch();
    pid_t child = spawn(args, "/dev/null", out, slave, master);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::string terminal;
    int status = waitFor(child, master, &terminal);
    char buf[4096];
    // Picks up what the child wrote between the last drain in waitFor() and its exit.
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) terminal.append(buf, static_cast<size_t>(n));
    ::close(master);
    Outcome r{status, slurp(out), terminal};
    ::unlink(out.c_str());
    return r;
}

#endif

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    // A final line feed adds no empty line: "a\nb\n" gives two entries, empty text none, while
    // blank lines in between are kept.
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
}

}  // namespace vvtool

namespace vvtool {

Bytes emptyDataFile(const Layout& l) {
    Bytes f;
    int keyLength = l.keyLength();
    f.i16(103).i16(0).i32(l.userVersion).i16(0).i16(l.pageSize).i16(l.keyOffset());
    f.i16(l.numeric ? -4 : keyLength);
    f.i16(4).i16(1).i16(-1).i32(0).i32(l.updateVersion);   // pages, root, free head, records
    f.padTo(50).i16(l.classIdLength).i16(l.numeric ? 4 : l.objIdLength);
    f.i16(static_cast<int>(l.userTypes.size()));
    for (auto [id, size] : l.userTypes) f.i16(id).i16(size);
    f.padTo(l.pageSize);
    for (int child : {2, 3}) {   // root page 1, index page 2
        f.u8(1).i16(keyLength + 2).fill(keyLength, 0xFF).i16(child);
        // The size is taken after the entry was written, so the padding completes exactly one
        // page: with a 10-byte key the entry is 1 + 2 + 10 + 2 = 15 bytes, and 512 - 15 are added.
        f.padTo(f.b.size() + l.pageSize - 3 - keyLength - 2);
    }
    // By default the key starts at 2 and has 10 bytes, so head is 12. It is written twice: as the
    // count of bytes that follow in the page, and as the record's length including its own two
    // bytes.
    int head = l.keyOffset() + keyLength;                  // the end record
    f.u8(2).i16(head).i16(head).fill(l.keyOffset() - 2).fill(keyLength, 0xFF);
    f.padTo(4 * static_cast<std::size_t>(l.pageSize));
    return f;
}

}  // namespace vvtool
