/*
 * Turns the text lines a worker prints into Markdown tables. Result::parse takes one line at a
 * time and files it by its first word as a rate, a stop note, a floor figure, the peak memory or
 * an error. Table::print then lays the collected results side by side, one column each, and can
 * add ratios between them, while printFloor sets the per-call figures of a single result against
 * its floor figures. Absent figures are looked up without failing, so a partial run still gives a
 * full table.
 */
#include "table.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace peers {
namespace {

// Picks the unit by size: 1,234,567 gives "1.23M", 45,678 gives "46K" and 870 stays "870".
std::string rate(double v) {
    char b[32];
    if (v >= 1e6) std::snprintf(b, sizeof b, "%.2fM", v / 1e6);
    else if (v >= 1e3) std::snprintf(b, sizeof b, "%.0fK", v / 1e3);
    else std::snprintf(b, sizeof b, "%.0f", v);
    return b;
}

std::string ratio(double a, double b) {
    // A rate of zero or below stands for a missing or failed measurement, so no quotient is formed
    // and the division by zero is avoided.
    if (a <= 0 || b <= 0) return "-";
    char t[32];
    std::snprintf(t, sizeof t, "%.2fx", a / b);
    return t;
}

std::string cell(const Result& r, const char* phase) {
    // The order matters: an error covers every phase of the column, even one with a rate, and a
    // stop note comes before a rate.
    if (!r.error.empty()) return "error";
    auto n = r.notes.find(phase);
    if (n != r.notes.end()) return n->second;
    auto o = r.ops.find(phase);
    return o == r.ops.end() ? "-" : rate(o->second);
}

double opsOf(const Result& r, const std::string& phase) {
    auto o = r.ops.find(phase);
    // Zero for a phase without a rate lets it lose each comparison for the best peer and turns its
    // ratio into "-".
    return o == r.ops.end() ? 0 : o->second;
}

}  // namespace

void Result::parse(const char* line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "phase") {
        std::string phase, what;
        in >> phase >> what;
        if (what == "stopped") {
            long at = 0;
            int code = 0;
            in >> at >> code;
            // "phase fillrandom stopped 1500 28" becomes the note "28 after 1500": the code first,
            // then the operations done.
            notes[phase] = std::to_string(code) + " after " + std::to_string(at);
        } else {
            ops[phase] = std::atof(what.c_str());
        }
    } else if (word == "rss") {
        in >> rssKb;
    } else if (word == "floor" || word == "percall") {
        std::string what;
        double v = 0;
        in >> what >> v;
        // The first word stays in the key, so "floor find" and "percall find" can share the map;
        // printFloor builds the same keys.
        floor[word + " " + what] = v;
    } else if (word == "error") {
        std::getline(in, error);
        // An error line without text still needs a nonempty string, because emptiness is how the
        // tables recognise success.
        if (error.empty()) error = "failed";
    }
}

void Table::print(bool ratios) const {
    std::printf("\n%s\n\n| phase |", title.c_str());
    for (const auto& c : cols_) std::printf(" %s |", c.caption.c_str());
    std::printf("\n|---|");
    for (std::size_t i = 0; i < cols_.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const char* p : kPhases) {
        std::printf("| %s |", p);
        for (const auto& c : cols_) std::printf(" %s |", cell(c.result, p).c_str());
        std::printf("\n");
    }
    std::printf("| peak RSS |");
    for (const auto& c : cols_) {
        // A negative rssKb means no rss line was read; the error text goes here since the phase
        // cells just say "error".
        if (c.result.rssKb < 0) std::printf(" %s |", c.result.error.empty() ? "-" : c.result.error.c_str());
        else std::printf(" %.1f MB |", c.result.rssKb / 1024.0);
    }
    std::printf("\n");
    if (!ratios) return;

    std::printf("\nRatios: each engine-mode to the best of SQLite, Berkeley DB and Kyoto / to LMDB\n\n| phase |");
    for (const auto& c : cols_)
        if (c.kind == Kind::Engine) std::printf(" %s |", c.caption.c_str());
    std::printf("\n|---|");
    for (const auto& c : cols_)
        if (c.kind == Kind::Engine) std::printf("---|");
    std::printf("\n");
    for (const char* p : kPhases) {
        // LMDB is kept out of `best` and gets its own quotient. With the engine at 300,000, peers
        // at 100,000 and 200,000 and LMDB at 600,000, the cell reads "1.50x / 0.50x".
        double best = 0, lmdb = 0;
        for (const auto& c : cols_) {
            if (c.kind == Kind::Peer && opsOf(c.result, p) > best) best = opsOf(c.result, p);
            if (c.kind == Kind::Lmdb) lmdb = opsOf(c.result, p);
        }
        std::printf("| %s |", p);
        for (const auto& c : cols_)
            if (c.kind == Kind::Engine)
                std::printf(" %s / %s |", ratio(opsOf(c.result, p), best).c_str(), ratio(opsOf(c.result, p), lmdb).c_str());
        std::printf("\n");
    }
}

void printFloor(const Result& r, const std::string& count, const std::string& library) {
    std::printf("\nPer call%s%s against the floor (open, lock, read the pages, close), N = %s\n\n",
                library.empty() ? "" : " of ", library.c_str(), count.c_str());
    if (!r.error.empty()) {
        std::printf("error: %s\n", r.error.c_str());
        return;
    }
    std::printf("| operation | floor | per call | per call / floor |\n|---|---|---|---|\n");
    // The second floor of each operation also does what a rollback journal
    // needs at the least (bench/peers/floor.cpp).
    struct Line {
        const char* caption;
        const char* floorKey;
        const char* engineKey;
    };
    for (Line l : {Line{"find", "find", "find"}, Line{"find, floor with the journal's look", "find-journal", "find"},
                   Line{"save", "save", "save"}, Line{"save, floor with a journal", "save-journal", "save"}}) {
        // A missing figure stays 0 and prints as "0", a negative one prints as "failed"; both give
        // "-" as the ratio.
        double f = 0, e = 0;
        if (auto i = r.floor.find(std::string("floor ") + l.floorKey); i != r.floor.end()) f = i->second;
        if (auto i = r.floor.find(std::string("percall ") + l.engineKey); i != r.floor.end()) e = i->second;
        auto shown = [](double v) { return v < 0 ? std::string("failed") : rate(v); };
        // The rates are per second, so a ratio below 1 is slower than the floor: 5,000 against
        // 20,000 gives "0.25x".
        std::printf("| %s | %s | %s | %s |\n", l.caption, shown(f).c_str(), shown(e).c_str(), ratio(e, f).c_str());
    }
}

}  // namespace peers
