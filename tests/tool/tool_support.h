// Running the built vedaz program from the tests, and the bytes of small
// files written out field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vvtool {

struct Outcome {
    int status;        // exit status; 128 + signal when it was killed; -1 when it hung
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs vedaz with these arguments and `input` on standard input; a run that
// takes longer than a minute is killed and reported as hung.
Outcome vedaz(const std::vector<std::string>& args, const std::string& input = "");
// The same run as the unprivileged user 65534 (POSIX, when the tests run as
// root; status -1 otherwise), for what a user may not do.
Outcome vedazAsNobody(const std::vector<std::string>& args);
// The same with standard error on a pseudo-terminal; `err` is what the
// terminal received.
Outcome vedazOnTerminal(const std::vector<std::string>& args);

// vedaz running with a pipe on its standard input, for what a test does
// to it while it works (POSIX only: there is no signal to send on Windows).
class Running {
public:
    explicit Running(const std::vector<std::string>& args);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Writes to its standard input; false once the pipe is closed.
    bool feed(const std::string& bytes);
    // Waits until the program catches this signal (it has set up its
    // handler), then sends it.  False when it ended before.
    bool signalWhenCaught(int sig);
    // Closes its standard input and waits for it.
    Outcome finish();

private:
    int pid_ = -1;
    int in_ = -1;
    std::string out_, err_;
};

// Little-endian byte builder.
struct Bytes {
    std::vector<std::uint8_t> b;
    Bytes& u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); return *this; }
    Bytes& i16(int v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
    Bytes& i32(std::int64_t v) { i16(static_cast<int>(v & 0xFFFF)); return i16(static_cast<int>((v >> 16) & 0xFFFF)); }
    Bytes& text(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
    Bytes& fill(std::size_t n, std::uint8_t v = 0) { b.insert(b.end(), n, v); return *this; }
    Bytes& padTo(std::size_t n) { if (b.size() < n) fill(n - b.size()); return *this; }
    Bytes& put16(std::size_t at, int v) { b[at] = v & 0xFF; b[at + 1] = (v >> 8) & 0xFF; return *this; }
};

// Lines of a text.
std::vector<std::string> lines(const std::string& text);

}  // namespace vvtool

namespace vvtool {

// The key layout of a handmade data file.
struct Layout {
    int pageSize = 512;
    int classIdLength = 4;
    int objIdLength = 6;
    int keyOrder = 1;
    bool numeric = false;
    std::uint32_t userVersion = 0;
    std::uint32_t updateVersion = 0;
    std::vector<std::pair<int, int>> userTypes;

    int keyOffset() const { return keyOrder == 1 && !numeric ? 2 : 2 + classIdLength; }
    int keyLength() const { return numeric ? 4 : keyOrder == 1 ? classIdLength + objIdLength : objIdLength; }
};

// A new, empty data file as the engine creates it: the header page, the
// root page, one index page and one data page holding the end record.
Bytes emptyDataFile(const Layout& l);

}  // namespace vvtool
