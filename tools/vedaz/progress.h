// Progress on standard error: a bar with counts and rate, drawn only when
// standard error is a terminal, so that pipes and logs never see it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vedaz {

class Progress {
public:
    // `unit` names what is counted ("records", "bytes"); total 0 means not
    // known in advance.  A command that writes its results to standard
    // output as it goes passes `quietOnTerminalOutput`, so that the bar does
    // not cut into them on one screen.
    Progress(std::string unit, long long total, bool quietOnTerminalOutput = false);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool shown() const { return on_; }
    void advance(long long n = 1) { set(done_ + n); }
    void set(long long done);
    // Draws the final state and ends the line.  Later calls do nothing.
    void finish();

    // Runs `work` (one long engine call) and, while the bar is shown, calls
    // `measure` every 100 ms on this thread to follow it.  Without a bar the
    // work simply runs.  `measure` must not touch the engine.
    int watch(const std::function<int()>& work, const std::function<long long()>& measure);

private:
    void draw(bool final);

    std::string unit_;
    long long total_;
    long long done_ = 0;
    bool on_;
    bool finished_ = false;
    std::chrono::steady_clock::time_point start_, lastDraw_;
    std::chrono::steady_clock::time_point end_{};   // when watched work ended; the rate is up to then
};

}  // namespace vedaz
