// Cross-process tests: a second process that holds files while the test
// works on them.
//
// A child is this same test program started again.  It runs one *role* (a
// function registered with VVTEST_CHILD_ROLE) in place of its tests and
// exits with the role's result, so it works alike on every platform: no
// fork() on Windows, no shared memory with the parent.  Parent and child
// talk through small files (signalFile / waitForFile).
#pragma once

#include <string>

namespace vvtest {

using ChildRoleFn = int (*)(const std::string& arg);

// Registers a role under a name; use VVTEST_CHILD_ROLE.
struct ChildRole {
    ChildRole(const char* name, ChildRoleFn fn);
};

#define VVTEST_CHILD_ROLE(name)                                            \
    static int vvtestRole_##name(const std::string& arg);                  \
    static const ::vvtest::ChildRole vvtestRoleReg_##name(#name, &vvtestRole_##name); \
    static int vvtestRole_##name(const std::string& arg)

class ChildProcess {
public:
    // Starts the role `role` with `arg` in a new process.  Call from inside a
    // test: the child selects the running test so that it starts up at all.
    // With `reportPipe` the child gets a pipe to the parent: it writes with
    // reportToParent(), the parent reads with readLine() (POSIX only).
    ChildProcess(const std::string& role, const std::string& arg, bool reportPipe = false);
    // A child still running is killed.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const;
    // Waits for the child to end; its exit code, or -1.
    int wait();
    // Ends the child at once, as a crash would (SIGKILL, TerminateProcess),
    // and waits for it.
    void kill();
    // The next line the child reported, without its newline; false once the
    // pipe is at its end (the child ended and everything was read).
    bool readLine(std::string* line);

private:
    struct Impl;
    Impl* impl_;
};

// In a child started with a report pipe: writes `line` and a newline to
// the parent in one write, so that a line is never seen half written.
// Does nothing without a pipe.
void reportToParent(const std::string& line);

// Creates `path` holding `text`, in one step as seen by a reader.
void signalFile(const std::string& path, const std::string& text = "");
// Waits until `path` exists (polling); its contents, or "" after timeoutMs
// with *arrived false.
std::string waitForFile(const std::string& path, unsigned timeoutMs = 30000, bool* arrived = nullptr);

}  // namespace vvtest
