/*
 * Draws a progress line on standard error that overwrites itself. set() stores the count and
 * redraws at most once per interval, and finish() draws the last state and ends the line. watch()
 * runs the work on a second thread and polls on the caller's, so the drawing state stays with the
 * calling thread and needs no lock.
 */
#include "progress.h"

#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <thread>

#include "inspect/inspect.h"

namespace vedaz {

namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;
}

Progress::Progress(std::string unit, long long total, bool quietOnTerminalOutput)
    : unit_(std::move(unit)),
      total_(total),
      on_(vv::plat::standardErrorIsTerminal() && !(quietOnTerminalOutput && vv::plat::standardOutputIsTerminal())) {
    start_ = lastDraw_ = std::chrono::steady_clock::now();
    if (on_) draw(false);
}

void Progress::set(long long done) {
    // Stored before the early returns, so that finish() shows the latest count even when the
    // redraw for it was skipped.
    done_ = done;
    if (!on_ || finished_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    draw(false);
}

void Progress::finish() {
    if (!on_ || finished_) return;
    finished_ = true;
    draw(true);
}

void Progress::draw(bool final) {
    // A default time point means no watched work has ended, so the clock is still running.
    auto now = end_ == std::chrono::steady_clock::time_point{} ? std::chrono::steady_clock::now() : end_;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    std::string line = "\r";
    if (total_ > 0) {
        // The bar is capped at the total but the printed count is not: 120 of 100 fills 30 marks
        // and reads "120/100". Multiplying first keeps the integer division useful: 45 of 100
        // gives 1350 / 100 = 13 marks.
        long long shown = std::min(done_, total_);
        int filled = static_cast<int>(shown * kBarWidth / total_);
        line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
        line += std::to_string(done_) + "/" + std::to_string(total_);
    } else {
        line += std::to_string(done_);
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, " %s, %.0f/s, %.1f s", unit_.c_str(), rate, seconds);
    line += tail;
    line += "\x1b[K";  // clear what a longer earlier line left
    if (final) line += "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

int Progress::watch(const std::function<int()>& work, const std::function<long long()>& measure) {
    if (!on_) return work();
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    int result = 0;
    std::thread worker([&] {
        result = work();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        ended.notify_one();
    });
    {
        // Woken at once when the work ends, so that the time (and the rate
        // drawn from it) is the work's and not the next redraw's.
        std::unique_lock<std::mutex> lock(m);
        // The flag is tested before waiting, so work that ended earlier is not missed. The lock is
        // dropped while measuring, so that the worker can set the flag meanwhile.
        while (!ended.wait_for(lock, kRedrawEvery, [&] { return done; })) {
            lock.unlock();
            set(measure());
            lock.lock();
        }
    }
    // After the join the result can be read without the lock.
    worker.join();
    end_ = std::chrono::steady_clock::now();
    set(measure());
    return result;
}

}  // namespace vedaz
