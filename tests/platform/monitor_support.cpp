/*
 * Runs a private X server as a child process and inspects windows on it through command-line tools
 * rather than an X connection of its own. The server's display string feeds the window lookup; the
 * id and size found there drive the pixel grab. Bands are taken from one grab and then used to say
 * which text lines differ between two later ones. The server must have started before its display
 * string is of use.
 */
#include "platform/monitor_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vvtest {

std::string runCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    // A command killed by a signal has no exit code, so it reports -1, as a failed popen does.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool haveProgram(const char* name) {
    int status = 0;
    runCommand(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

bool Xvfb::start(std::string* why) {
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "no pipe";
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // A test that dies must not leave its server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Only the reading end is closed here: the write end must survive the exec, since the
        // server is given its number.
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only when exec fails. Exiting closes the pipe, so the parent sees end of file at
        // once instead of waiting out the poll.
        _exit(127);
    }
    // While the parent held this end open, a dead child would never show as end of file.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        *why = "fork failed";
        return false;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd pfd = {fds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on until the newline. The 20 seconds limit
    // each wait, not the whole loop.
    while (number.find('\n') == std::string::npos && poll(&pfd, 1, 20000) > 0) {
        char c[16];
        ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Digits without the newline may be cut short: "1" could be the start of "12".
    if (number.empty() || number.find('\n') == std::string::npos) {
        stop();
        *why = "Xvfb did not report a display";
        return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

void Xvfb::stop() {
    // Makes a second stop harmless, as when a test stops the server before the destructor does. It
    // also keeps kill from getting -1, which signals every process it may.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int st = 0;
    // Waiting reaps the child and means the server is gone when stop returns.
    waitpid(pid_, &st, 0);
    pid_ = -1;
}

DisplayVariable::DisplayVariable(const std::string& display) {
    if (const char* v = std::getenv("DISPLAY")) {
        // Tells a variable that was set but empty from one that was unset.
        had_ = true;
        old_ = v;
    }
    if (display.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", display.c_str(), 1);
}

DisplayVariable::~DisplayVariable() {
    if (had_)
        setenv("DISPLAY", old_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

bool findWindow(const std::string& display, const std::string& title, WindowInfo* out) {
    int status = 0;
    std::string text = runCommand("xwininfo -display " + display + " -name '" + title + "' 2>/dev/null", &status);
    if (status != 0) return false;
    WindowInfo w;
    std::istringstream lines(text);
    std::string line;
    // Leaves *v alone when the current line lacks the label, so each field keeps its value from
    // the line that had it.
    auto value = [&](const char* label, int* v) {
        std::size_t at = line.find(label);
        if (at != std::string::npos) *v = std::atoi(line.c_str() + at + std::strlen(label));
    };
    while (std::getline(lines, line)) {
        std::size_t at = line.find("Window id: ");
        if (at != std::string::npos) w.id = std::strtoul(line.c_str() + at + 11, nullptr, 16);
        value("Absolute upper-left X:", &w.x);
        value("Absolute upper-left Y:", &w.y);
        value("Width:", &w.width);
        value("Height:", &w.height);
    }
    *out = w;
    return w.id != 0;
}

namespace {
std::string importCommand(const std::string& display, const WindowInfo& w) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", w.id);
    // import opens the display of DISPLAY for part of its work, whatever
    // -display says.
    return "DISPLAY=" + display + " import -silent -display " + display + " -window " + id + " -depth 8 ";
}
}  // namespace

bool grabWindow(const std::string& display, const WindowInfo& w, Image* out) {
    int status = 0;
    std::string raw = runCommand(importCommand(display, w) + "rgb:- 2>/dev/null", &status);
    // The raw stream has no header, so its length is the only check on size: 200 by 100 pixels
    // must give 60000 bytes.
    if (status != 0 || raw.size() != static_cast<std::size_t>(w.width) * w.height * 3) return false;
    out->width = w.width;
    out->height = w.height;
    out->rgb.assign(raw.begin(), raw.end());
    return true;
}

bool saveScreenshot(const std::string& display, const WindowInfo& w, const std::string& pngPath) {
    int status = 0;
    runCommand(importCommand(display, w) + "'" + pngPath + "' 2>/dev/null", &status);
    return status == 0;
}

namespace {
bool rowHasInk(const Image& im, int y) {
    const std::uint8_t* row = im.rgb.data() + static_cast<std::size_t>(y) * im.width * 3;
    for (int x = 0; x < im.width; ++x)
        if (std::memcmp(row + x * 3, im.rgb.data(), 3) != 0) return true;
    return false;
}
bool rowsDiffer(const Image& a, const Image& b, int y) {
    std::size_t stride = static_cast<std::size_t>(a.width) * 3;
    return std::memcmp(a.rgb.data() + y * stride, b.rgb.data() + y * stride, stride) != 0;
}
}  // namespace

std::vector<Band> inkBands(const Image& im) {
    std::vector<Band> bands;
    for (int y = 0; y < im.height; ++y) {
        if (!rowHasInk(im, y)) continue;
        // Inked rows 3, 4, 5 and 9 give the bands {3, 5} and {9, 9}.
        if (!bands.empty() && bands.back().last == y - 1)
            bands.back().last = y;
        else
            bands.push_back({y, y});
    }
    return bands;
}

// Gives -1 for a size mismatch or a changed row outside the bands, and an empty list for equal
// pictures.
std::vector<int> changedBands(const Image& a, const Image& b, const std::vector<Band>& bands) {
    std::vector<int> changed;
    if (a.width != b.width || a.height != b.height) return {-1};
    for (int y = 0; y < a.height; ++y) {
        if (!rowsDiffer(a, b, y)) continue;
        int in = -1;
        for (std::size_t i = 0; i < bands.size(); ++i)
            if (y >= bands[i].first && y <= bands[i].last) in = static_cast<int>(i);
        // Rows run downwards, so comparing with the last entry is enough to list a band once.
        if (changed.empty() || changed.back() != in) changed.push_back(in);
    }
    return changed;
}

void MonitorScreenTest::SetUp() {
    if (!haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(haveProgram("xwininfo")) << "x11-utils is not installed";
    ASSERT_TRUE(haveProgram("import")) << "imagemagick is not installed";
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
}

bool MonitorScreenTest::monitorWindow(WindowInfo* w) {
    return findWindow(server.display(), "Vedaz - Debug monitor", w);
}

// A failed grab marks the test failed but lets it continue with an empty image.
Image MonitorScreenTest::grab(const WindowInfo& w) {
    Image im;
    EXPECT_TRUE(grabWindow(server.display(), w, &im));
    return im;
}

}  // namespace vvtest
