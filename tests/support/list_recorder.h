// A list or combo control for ddz_fillattlist and ddz_fillclasslist that
// records every message it receives: a ZnListSink on POSIX, a window of its
// own on Windows (the engine sends it real window messages there).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vvtest {

class ListRecorder {
public:
    ListRecorder();
    ~ListRecorder();
    ListRecorder(const ListRecorder&) = delete;
    ListRecorder& operator=(const ListRecorder&) = delete;

    // What to pass as the window.
    void* window() const { return window_; }
    // (message, row) in arrival order; a null row is "(null)".
    std::vector<std::pair<unsigned, std::string>> rows;

    void record(unsigned msg, const char* text) { rows.emplace_back(msg, text ? text : "(null)"); }

private:
    void* window_ = nullptr;
};

}  // namespace vvtest
