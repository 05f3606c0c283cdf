// What a worker printed, and the tables made of it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace peers {

struct Result {
    std::map<std::string, double> ops;        // phase -> operations per second
    std::map<std::string, std::string> notes; // phase -> why it stopped
    std::map<std::string, double> floor;      // "floor find" ... -> operations per second
    long rssKb = -1;
    std::string error;
    void parse(const char* line);
};

class Table {
public:
    std::string title;
    void addEngine(const std::string& caption, const Result& r) { cols_.push_back({caption, r, Kind::Engine}); }
    void addPeer(const std::string& caption, bool lmdb, const Result& r) {
        cols_.push_back({caption, r, lmdb ? Kind::Lmdb : Kind::Peer});
    }
    // Operations per second and peak RSS, then the engine's ratios.
    void print(bool ratios = true) const;
    void printGrowth() const { print(false); }

private:
    enum class Kind { Engine, Peer, Lmdb };
    struct Column {
        std::string caption;
        Result result;
        Kind kind;
    };
    std::vector<Column> cols_;
};

// Per call (of the library named `library`, "" for the one) against the
// floor program on the same file.
void printFloor(const Result& r, const std::string& count, const std::string& library);

inline const char* const kPhases[] = {"fillseq", "readrandom", "readseq", "fillrandom", "deleterandom"};

}  // namespace peers
