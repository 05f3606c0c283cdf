// Test helpers: capture the engine's notices instead of printing them, and
// drive its clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vvtest {

// "\u00E9" in the system's narrow encoding: UTF-8 on POSIX, the ANSI code page
// 1252 on Windows (the tests run wine in an English locale).
#ifdef _WIN32
inline constexpr const char kNarrowEAcute[] = "\xE9";
#else
inline constexpr const char kNarrowEAcute[] = "\xC3\xA9";
#endif

// Sends the engine's notices to standard error.  Every test program starts
// so, on every platform: a Windows message box would wait for a click that
// never comes.
void printNotices();

// While alive, every notice is recorded (caption and text) instead of shown.
class NoticeCapture {
public:
    NoticeCapture() { vv::plat::setNoticeSink(&NoticeCapture::sink, this); }
    ~NoticeCapture() { printNotices(); }
    NoticeCapture(const NoticeCapture&) = delete;
    NoticeCapture& operator=(const NoticeCapture&) = delete;

    std::vector<std::wstring> texts;
    std::vector<std::wstring> captions;
    void clear() { texts.clear(); captions.clear(); }

private:
    static void sink(void* ctx, const wchar_t* caption, const wchar_t* text) {
        auto* self = static_cast<NoticeCapture*>(ctx);
        self->captions.emplace_back(caption);
        self->texts.emplace_back(text);
    }
};

// A hand-driven millisecond clock for the engine while alive.
class FakeClock {
public:
    FakeClock() { now() = 1000; vv::plat::setTickSource(&FakeClock::tick); }
    ~FakeClock() { vv::plat::setTickSource(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void advance(std::uint32_t ms) { now() += ms; }
    void set(std::uint32_t ms) { now() = ms; }

private:
    static std::uint32_t& now() { static std::uint32_t t = 0; return t; }
    static std::uint32_t tick() { return now(); }
};

// A unique scratch directory below the system's temporary directory,
// removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::wstring wfile(const std::string& name) const;

private:
    std::string path_;
};

// Writes bytes to a file, replacing it.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::string& path);

}  // namespace vvtest
