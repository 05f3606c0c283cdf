// Test support for the debug monitor: an X server of the test's own (Xvfb)
// and a look at its windows through the X utilities, as a person would
// see them.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vvtest {

// Standard output of a shell command; its exit status in *status.
std::string runCommand(const std::string& command, int* status = nullptr);
bool haveProgram(const char* name);

// An Xvfb server on a display number that the server picks itself.
class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // False (with the reason) when the server did not come up.
    bool start(std::string* why);
    void stop();
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// While alive, DISPLAY names `display`; an empty text unsets it.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::string& display);
    ~DisplayVariable();
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// A top-level window as xwininfo reports it.
struct WindowInfo {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};
// The window titled `title`; false when the display has none.
bool findWindow(const std::string& display, const std::string& title, WindowInfo* out);

// A window's pixels, three bytes a pixel, grabbed with ImageMagick's import.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    bool operator==(const Image&) const = default;
};
bool grabWindow(const std::string& display, const WindowInfo& w, Image* out);
bool saveScreenshot(const std::string& display, const WindowInfo& w, const std::string& pngPath);

// The runs of rows [first, last] that hold anything but the colour of the
// top-left pixel: one run for each line of text.
struct Band {
    int first, last;
};
std::vector<Band> inkBands(const Image& image);
// The indices of the bands in which two grabs of one window differ.
std::vector<int> changedBands(const Image& a, const Image& b, const std::vector<Band>& bands);

// A test with an Xvfb server of its own, skipped where Xvfb is not
// installed, that looks at the monitor's window on it.  A derived SetUp
// calls this one first and returns when it skipped or failed.
class MonitorScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    // The window titled "Vedaz - Debug monitor".
    bool monitorWindow(WindowInfo* w);
    Image grab(const WindowInfo& w);

    Xvfb server;
};

}  // namespace vvtest
