// Starting the test program again as a child, on POSIX and on Windows.  This
// is the only test code that calls the operating system directly: starting
// processes is no service of the engine's platform layer.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace vvtest {
namespace {

constexpr const char* kRoleVar = "VVTEST_CHILD_ROLE";
constexpr const char* kArgVar = "VVTEST_CHILD_ARG";
constexpr const char* kReportVar = "VVTEST_REPORT_FD";
#ifdef _WIN32
constexpr int kStartAttempts = 3;
#endif

std::map<std::string, ChildRoleFn>& roles() {
    static std::map<std::string, ChildRoleFn> r;
    return r;
}

// In a child, runs the role before any test and ends the process with its
// result; in the parent, does nothing.
class ChildDispatch : public ::testing::Environment {
public:
    void SetUp() override {
        const char* role = std::getenv(kRoleVar);
        if (!role || !*role) return;
        const char* arg = std::getenv(kArgVar);
        auto it = roles().find(role);
        int code = it == roles().end() ? 99 : it->second(arg ? arg : "");
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
};

[[maybe_unused]] ::testing::Environment* const kDispatch =
    ::testing::AddGlobalTestEnvironment(new ChildDispatch);

std::string currentTestFilter() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return "--gtest_filter=*";
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

}  // namespace

ChildRole::ChildRole(const char* name, ChildRoleFn fn) { roles()[name] = fn; }

#ifdef _WIN32

struct ChildProcess::Impl {
    PROCESS_INFORMATION pi{};
    bool running = false;
};

ChildProcess::ChildProcess(const std::string& role, const std::string& arg, bool reportPipe) : impl_(new Impl) {
    // The report pipe is not built on Windows: the tests that need it are
    // POSIX tests.
    if (reportPipe) return;
    wchar_t exe[1024];
    DWORD n = GetModuleFileNameW(nullptr, exe, 1024);
    if (n == 0 || n >= 1024) return;
    std::string filter = currentTestFilter();
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" " + std::wstring(filter.begin(), filter.end());

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE devNull = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = devNull;  // the child's test banner is of no interest
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);

    SetEnvironmentVariableA(kRoleVar, role.c_str());
    SetEnvironmentVariableA(kArgVar, arg.c_str());
    // Under wine a start is now and then refused (ERROR_INTERNAL_ERROR): the
    // new process died while wine set it up, before any code of ours ran,
    // so nothing of the role happened and starting it again is sound.
    for (int attempt = 1; attempt <= kStartAttempts && !impl_->running; ++attempt) {
        impl_->running = CreateProcessW(exe, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &si, &impl_->pi) != 0;
        if (!impl_->running) {
            std::fprintf(stderr, "vvtest: child %s not started (attempt %d of %d): error %lu\n", role.c_str(),
                         attempt, kStartAttempts, static_cast<unsigned long>(GetLastError()));
            if (attempt < kStartAttempts) Sleep(200);
        }
    }
    SetEnvironmentVariableA(kRoleVar, nullptr);
    SetEnvironmentVariableA(kArgVar, nullptr);
    if (devNull != INVALID_HANDLE_VALUE) CloseHandle(devNull);
}

ChildProcess::~ChildProcess() {
    if (impl_->running) {
        TerminateProcess(impl_->pi.hProcess, 98);
        wait();
    }
    delete impl_;
}

bool ChildProcess::started() const { return impl_->running; }

void ChildProcess::kill() {
    if (!impl_->running) return;
    TerminateProcess(impl_->pi.hProcess, 98);
    wait();
}

bool ChildProcess::readLine(std::string*) { return false; }

void reportToParent(const std::string&) {}

int ChildProcess::wait() {
    if (!impl_->running) return -1;
    WaitForSingleObject(impl_->pi.hProcess, INFINITE);
    DWORD code = 0;
    BOOL ok = GetExitCodeProcess(impl_->pi.hProcess, &code);
    CloseHandle(impl_->pi.hProcess);
    CloseHandle(impl_->pi.hThread);
    impl_->running = false;
    return ok ? static_cast<int>(code) : -1;
}

#else

struct ChildProcess::Impl {
    pid_t pid = -1;
    int pipeFd = -1;  // the read end of the report pipe
    std::string buffered;
};

ChildProcess::ChildProcess(const std::string& role, const std::string& arg, bool reportPipe) : impl_(new Impl) {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = currentTestFilter();
    char* argv[] = {exe.data(), filter.data(), nullptr};

    std::string roleVar = std::string(kRoleVar) + "=" + role;
    std::string argVar = std::string(kArgVar) + "=" + arg;
    // The child finds the pipe's write end as descriptor 3.
    std::string reportVar = std::string(kReportVar) + "=3";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kReportVar, std::strlen(kReportVar)) != 0) env.push_back(*e);
    env.push_back(roleVar.data());
    env.push_back(argVar.data());
    int ends[2] = {-1, -1};
    if (reportPipe) {
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        env.push_back(reportVar.data());
    }
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's test banner is of no interest.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (reportPipe) posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data());
    if (failed == 0) impl_->pid = pid;
    else std::fprintf(stderr, "vvtest: child %s not started: %s\n", role.c_str(), std::strerror(failed));
    posix_spawn_file_actions_destroy(&actions);
    if (reportPipe) {
        // Only the child writes: the pipe ends when the child does.
        ::close(ends[1]);
        if (impl_->pid > 0) impl_->pipeFd = ends[0];
        else ::close(ends[0]);
    }
}

ChildProcess::~ChildProcess() {
    kill();
    if (impl_->pipeFd >= 0) ::close(impl_->pipeFd);
    delete impl_;
}

void ChildProcess::kill() {
    if (impl_->pid <= 0) return;
    ::kill(impl_->pid, SIGKILL);
    wait();
}

bool ChildProcess::readLine(std::string* line) {
    for (;;) {
        std::size_t nl = impl_->buffered.find('\n');
        if (nl != std::string::npos) {
            *line = impl_->buffered.substr(0, nl);
            impl_->buffered.erase(0, nl + 1);
            return true;
        }
        if (impl_->pipeFd < 0) return false;
        char chunk[4096];
        ssize_t got = ::read(impl_->pipeFd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ::close(impl_->pipeFd);
            impl_->pipeFd = -1;
            continue;  // a last line without its newline is dropped: it was never whole
        }
        impl_->buffered.append(chunk, static_cast<std::size_t>(got));
    }
}

void reportToParent(const std::string& line) {
    static const int fd = [] {
        const char* v = std::getenv(kReportVar);
        return v && *v ? std::atoi(v) : -1;
    }();
    if (fd < 0) return;
    std::string whole = line + "\n";
    // Lines are short (below PIPE_BUF): one write puts all of it in the
    // pipe or nothing.
    ssize_t r;
    do {
        r = ::write(fd, whole.data(), whole.size());
    } while (r < 0 && errno == EINTR);
}

bool ChildProcess::started() const { return impl_->pid > 0; }

int ChildProcess::wait() {
    if (impl_->pid <= 0) return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(impl_->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    impl_->pid = -1;
    if (r < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

void signalFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::fprintf(stderr, "vvtest: %s not made: %s\n", path.c_str(), ec.message().c_str());
}

std::string waitForFile(const std::string& path, unsigned timeoutMs, bool* arrived) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            // Under wine the file can be seen a moment before it can be
            // opened: the rename that makes it holds the file with delete
            // access until it is done, and an opening that does not share
            // deletion fails with a sharing violation.  Try again.
            std::ifstream f(path, std::ios::binary);
            if (f.is_open()) {
                if (arrived) *arrived = true;
                return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Said, so that a test that fails on the empty text tells a signal that
    // never came from one that came empty.
    std::fprintf(stderr, "vvtest: %s did not come within %u ms\n", path.c_str(), timeoutMs);
    if (arrived) *arrived = false;
    return "";
}

}  // namespace vvtest
