#include "tool/tool_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vvtool {

namespace {

constexpr auto kHangLimit = std::chrono::seconds(60);

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts vedaz with these arguments, its standard streams opened on the
// three paths; `closeFd` is closed in the child first.
pid_t spawn(const std::vector<std::string>& args, const std::string& in, const std::string& out,
            const std::string& err, int closeFd = -1) {
    std::vector<std::string> full{VV_VEDAZ};
    full.insert(full.end(), args.begin(), args.end());
    pid_t child = ::fork();
    if (child != 0) return child;
    if (closeFd >= 0) ::close(closeFd);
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
        if (drainFd >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(drainFd, buf, sizeof buf)) > 0) drained->append(buf, static_cast<size_t>(n));
        }
        int st = 0;
        pid_t r = ::waitpid(child, &st, WNOHANG);
        if (r == child) {
            if (WIFEXITED(st)) return WEXITSTATUS(st);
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
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    return name;
}

}  // namespace

Outcome vedaz(const std::vector<std::string>& args, const std::string& input) {
    std::string in = scratch(), out = scratch(), err = scratch();
    {
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    pid_t child = spawn(args, in, out, err);
    Outcome r{waitFor(child, -1, nullptr), slurp(out), slurp(err)};
    ::unlink(in.c_str());
    ::unlink(out.c_str());
    ::unlink(err.c_str());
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
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) terminal.append(buf, static_cast<size_t>(n));
    ::close(master);
    Outcome r{status, slurp(out), terminal};
    ::unlink(out.c_str());
    return r;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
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
        f.padTo(f.b.size() + l.pageSize - 3 - keyLength - 2);
    }
    int head = l.keyOffset() + keyLength;                  // the end record
    f.u8(2).i16(head).i16(head).fill(l.keyOffset() - 2).fill(keyLength, 0xFF);
    f.padTo(4 * static_cast<std::size_t>(l.pageSize));
    return f;
}

}  // namespace vvtool
