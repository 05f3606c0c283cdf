// Streams read and written by the tool itself, one record at a time, so
// that import and export can take standard input and output ('-'), commit
// and stop between records, and name the file a failure belongs to (the
// damaged data file, the cut stream, the output that cannot be written).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "inspect/inspect.h"

namespace vedaz {

// Bytes read in order from a stream file or from standard input.
class StreamSource {
public:
    ~StreamSource();
    // False with the cause when the path cannot be read.
    bool open(const std::string& path, std::string& why);
    const std::string& name() const { return name_; }
    // True when all n bytes came.
    bool read(void* buf, std::size_t n);
    long long offset() const { return offset_; }

private:
    std::FILE* f_ = nullptr;
    bool own_ = false;
    std::string name_;
    long long offset_ = 0;
};

struct StreamStart {
    vv::StreamLayout layout{};
    std::vector<std::pair<std::int16_t, std::int16_t>> userTypes;
    // The first block head after the header and the user types.
    std::int16_t tag = 0;
    std::int32_t length = 0;
};

// Reads the header, the user types and the head of the next block.
// False with the cause.
bool readStreamStart(StreamSource& s, StreamStart& out, std::string& why);

// Bytes written in order to a new file beside the output (put in its place
// by `commit`) or to standard output.
class StreamSink {
public:
    ~StreamSink();
    bool open(const std::string& path, std::string& why);
    bool write(const void* buf, std::size_t n);
    void block(std::int16_t tag, std::int32_t length);
    long long written() const { return written_; }
    // Ends the stream: flushed, and the new file in the place of the old.
    // False with the cause; nothing is left behind then.
    bool commit(std::string& why);
    // Drops what was written (the new file goes, the old one stays).
    void abandon();

private:
    std::FILE* f_ = nullptr;
    std::string path_, scratch_;
    long long written_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace vedaz
