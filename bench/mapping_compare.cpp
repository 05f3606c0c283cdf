// Two ways for a held-open file to serve its pages from memory, measured on
// the access pattern of a lookup in a three-level tree (the root, one of the
// index pages, one of the data pages):
//
//   frames:  pages read with pread into frames of a bounded table (the
//            budget), the oldest frame reused when the table is full; a
//            lookup copies nothing further out of a frame;
//   mapping: the whole file mapped read-only; a lookup touches the mapped
//            page and the kernel brings it in on first use.
//
// Each way runs in a child process of its own so that its peak resident size
// is its own.  A mapped page that was touched counts in the resident size as
// long as it stays mapped, so the mapping's peak grows with the part of the
// file that a run touches, whatever budget the engine would set.
//
//   vv_mapping_compare [--pages P] [--page B] [--budget-mb M] [--lookups N] [--dir D]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Shape {
    long pages = 12288;       // 48 MB of 4096-byte pages
    long pageSize = 4096;
    long budgetMb = 8;
    long lookups = 2000000;
    std::string dir = "/tmp";
};

// The pages a lookup reads: the root, an index page, a data page.  About one
// page in 300 is an index page, as with 12-byte index entries.
struct Lookup {
    long index;
    long data;
};

// Made one at a time so that no list of them adds to the resident size.
struct Lookups {
    std::mt19937_64 rng{7};
    long pages, indexPages;
    explicit Lookups(const Shape& s) : pages(s.pages), indexPages(std::max(1L, s.pages / 300)) {}
    Lookup next() {
        Lookup l;
        l.data = 1 + indexPages + static_cast<long>(rng() % static_cast<std::uint64_t>(pages - 1 - indexPages));
        l.index = 1 + (l.data - 1 - indexPages) * indexPages / (pages - 1 - indexPages);
        return l;
    }
};

// A lookup's work inside a page: a binary search touches a handful of
// places; reading 8 of them stands for it.
std::uint64_t touch(const unsigned char* page, long pageSize, std::uint64_t salt) {
    std::uint64_t sum = 0;
    long step = pageSize / 8;
    for (int i = 0; i < 8; ++i) {
        long at = static_cast<long>((salt * 2654435761u + static_cast<std::uint64_t>(i) * step) % static_cast<std::uint64_t>(pageSize - 8));
        std::uint64_t v;
        std::memcpy(&v, page + at, sizeof v);
        sum += v;
    }
    return sum;
}

struct Frames {
    long pageSize;
    std::size_t capacity;
    std::vector<unsigned char> memory;
    std::vector<long> owner;  // page held by each frame, -1 when free
    std::unordered_map<long, std::size_t> where;
    std::size_t hand = 0;
    int fd;

    const unsigned char* page(long n) {
        auto it = where.find(n);
        if (it != where.end()) return &memory[it->second * static_cast<std::size_t>(pageSize)];
        std::size_t f = hand;
        hand = (hand + 1) % capacity;
        if (owner[f] >= 0) where.erase(owner[f]);
        unsigned char* p = &memory[f * static_cast<std::size_t>(pageSize)];
        if (pread(fd, p, static_cast<std::size_t>(pageSize), static_cast<off_t>(n) * pageSize) != pageSize) std::abort();
        owner[f] = n;
        where[n] = f;
        return p;
    }
};

// Lookups per second, each reading its three pages through `page`.
template <typename PageOf>
double timeLookups(const Shape& s, PageOf page, std::uint64_t* sum) {
    auto t0 = std::chrono::steady_clock::now();
    std::uint64_t salt = 0;
    Lookups ls(s);
    for (long i = 0; i < s.lookups; ++i) {
        Lookup l = ls.next();
        *sum += touch(page(0), s.pageSize, ++salt);
        *sum += touch(page(l.index), s.pageSize, salt);
        *sum += touch(page(l.data), s.pageSize, salt);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return static_cast<double>(s.lookups) / secs;
}

double runFrames(const Shape& s, const std::string& file, std::uint64_t* sum) {
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    Frames fr{s.pageSize, static_cast<std::size_t>(s.budgetMb * 1024 * 1024 / s.pageSize), {}, {}, {}, 0, fd};
    fr.memory.resize(fr.capacity * static_cast<std::size_t>(s.pageSize));
    fr.owner.assign(fr.capacity, -1);
    fr.where.reserve(fr.capacity * 2);
    double rate = timeLookups(s, [&](long n) { return fr.page(n); }, sum);
    close(fd);
    return rate;
}

double runMapping(const Shape& s, const std::string& file, std::uint64_t* sum) {
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    std::size_t bytes = static_cast<std::size_t>(s.pages * s.pageSize);
    void* m = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) std::abort();
    const unsigned char* base = static_cast<const unsigned char*>(m);
    double rate = timeLookups(s, [&](long n) { return base + n * s.pageSize; }, sum);
    munmap(m, bytes);
    close(fd);
    return rate;
}

// Runs one way in a child; returns lookups per second and the child's peak
// resident size in kB through a pipe.
bool inChild(bool mapping, const Shape& s, const std::string& file, double* rate, long* rssKb) {
    int p[2];
    if (pipe(p) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::uint64_t sum = 0;
        double r = mapping ? runMapping(s, file, &sum) : runFrames(s, file, &sum);
        struct rusage u{};
        getrusage(RUSAGE_SELF, &u);
        char line[128];
        int n = std::snprintf(line, sizeof line, "%f %ld %llu\n", r, u.ru_maxrss, static_cast<unsigned long long>(sum & 1));
        if (write(p[1], line, static_cast<std::size_t>(n)) != n) _exit(1);
        _exit(0);
    }
    close(p[1]);
    char buf[128] = {};
    ssize_t got = read(p[0], buf, sizeof buf - 1);
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    unsigned long long ignored = 0;
    return got > 0 && std::sscanf(buf, "%lf %ld %llu", rate, rssKb, &ignored) == 3;
}

}  // namespace

int main(int argc, char** argv) {
    Shape s;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--pages") s.pages = std::atol(argv[i + 1]);
        else if (a == "--page") s.pageSize = std::atol(argv[i + 1]);
        else if (a == "--budget-mb") s.budgetMb = std::atol(argv[i + 1]);
        else if (a == "--lookups") s.lookups = std::atol(argv[i + 1]);
        else if (a == "--dir") s.dir = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--pages P] [--page B] [--budget-mb M] [--lookups N] [--dir D]\n", argv[0]);
            return 2;
        }
    }
    if (s.pages < 16 || s.pageSize < 512 || s.budgetMb < 1 || s.lookups < 1) return 2;
    std::string file = s.dir + "/mapping_compare.tmp";
    {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror(file.c_str());
            return 1;
        }
        std::vector<unsigned char> page(static_cast<std::size_t>(s.pageSize));
        std::mt19937 rng(3);
        for (long n = 0; n < s.pages; ++n) {
            for (auto& b : page) b = static_cast<unsigned char>(rng());
            if (write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) return 1;
        }
        close(fd);
    }
    std::printf("file of %ld pages of %ld bytes (%.1f MB), budget %ld MB, %ld random lookups of 3 pages\n\n", s.pages,
                s.pageSize, static_cast<double>(s.pages * s.pageSize) / 1048576.0, s.budgetMb, s.lookups);
    std::printf("| way | lookups/s | peak RSS |\n|---|---|---|\n");
    for (bool mapping : {false, true}) {
        double rate = 0;
        long rss = 0;
        if (!inChild(mapping, s, file, &rate, &rss)) {
            std::printf("| %s | error | error |\n", mapping ? "mapping" : "frames");
            continue;
        }
        std::printf("| %s | %.2fM | %.1f MB |\n", mapping ? "mapping" : "frames", rate / 1e6, static_cast<double>(rss) / 1024.0);
    }
    unlink(file.c_str());
    return 0;
}
