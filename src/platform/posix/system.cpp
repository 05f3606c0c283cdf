// POSIX services other than files: the engine lock, thread references,
// notices, the clock, the library's own directory, INI reading, text
// conversion and list controls.
#include "platform/platform.h"
#include "vadevudez.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>

namespace vv::plat {

// ---------------------------------------------------------------- lock

namespace {
std::recursive_mutex gLock;
}

// The mutex lives for the whole process; create and destroy only mark the
// points where a Win32 critical section would be made and deleted.
void lockCreate() {}
void lockDestroy() {}
void lockEnter() { gLock.lock(); }
void lockLeave() { gLock.unlock(); }

// ---------------------------------------------------------------- threads

namespace {

// Shared between the thread itself (through a thread_local holder) and every
// reference handed out; the holder's destructor runs when the thread exits.
struct ThreadRecord {
    std::atomic<bool> ended{false};
    std::atomic<int> refs{1};
};

void unref(ThreadRecord* r) {
    if (r->refs.fetch_sub(1) == 1) delete r;
}

struct ThreadHolder {
    ThreadRecord* rec = nullptr;
    ~ThreadHolder() {
        if (rec) {
            rec->ended.store(true);
            unref(rec);
        }
    }
};

thread_local ThreadHolder tHolder;

}  // namespace

ThreadRef currentThread() {
    if (!tHolder.rec) tHolder.rec = new ThreadRecord;
    tHolder.rec->refs.fetch_add(1);
    return tHolder.rec;
}

bool threadHasEnded(ThreadRef t) {
    return t && static_cast<ThreadRecord*>(t)->ended.load();
}

void releaseThread(ThreadRef t) {
    if (t) unref(static_cast<ThreadRecord*>(t));
}

// ---------------------------------------------------------------- notices

namespace {
NoticeSink gSink = nullptr;
void* gSinkContext = nullptr;
const wchar_t kCaption[] = L"Vedaz";
}

void setNoticeSink(NoticeSink sink, void* context) {
    gSink = sink;
    gSinkContext = context;
}

// There is no message box on POSIX: the notice goes to standard error and
// the caller goes on at once.
void showNotice(const wchar_t* text) {
    if (gSink) {
        gSink(gSinkContext, kCaption, text);
        return;
    }
    std::size_t n = wideToAnsi(text, nullptr, 0) + 1;
    char stackBuf[1024];
    char* buf = n <= sizeof stackBuf ? stackBuf : new char[n];
    wideToAnsi(text, buf, n);
    std::fprintf(stderr, "Vedaz: %s\n", buf);
    if (buf != stackBuf) delete[] buf;
}

void showNoticeA(const char* text) {
    std::size_t n = std::strlen(text) + 1;
    wchar_t stackBuf[512];
    wchar_t* buf = n <= sizeof stackBuf / sizeof stackBuf[0] ? stackBuf : new wchar_t[n];
    ansiToWide(text, buf, n);
    showNotice(buf);
    if (buf != stackBuf) delete[] buf;
}

// ---------------------------------------------------------------- clock

namespace {
std::atomic<TickSource> gTicks{nullptr};
}

void setTickSource(TickSource src) { gTicks.store(src); }

std::uint32_t tickCount() {
    if (TickSource t = gTicks.load()) return t();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

void sleepMs(std::uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// ---------------------------------------------------------------- paths, INI

bool libraryDir(char* out, std::size_t cap) {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&libraryDir), &info) || !info.dli_fname) return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    std::size_t n = slash ? static_cast<std::size_t>(slash - info.dli_fname) + 1 : 0;
    if (n + 1 > cap) return false;
    std::memcpy(out, info.dli_fname, n);
    out[n] = 0;
    return true;
}

char dirSeparator() { return '/'; }
bool isDirSeparator(wchar_t c) { return c == L'/'; }

namespace {

void trim(char*& b, char*& e) {
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) --e;
}

bool sameName(const char* b, const char* e, const char* name) {
    std::size_t n = std::strlen(name);
    if (static_cast<std::size_t>(e - b) != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = b[i], y = name[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Section and key names compare without regard to case, as Windows does.
void readIniString(const char* path, const char* section, const char* key,
                   char* out, std::size_t cap) {
    if (cap == 0) return;
    out[0] = 0;
    FILE* f = std::fopen(path, "r");
    if (!f) return;
    char line[1024];
    bool inSection = false;
    while (std::fgets(line, sizeof line, f)) {
        char* b = line;
        char* e = line + std::strlen(line);
        trim(b, e);
        if (b == e || *b == ';' || *b == '#') continue;
        if (*b == '[') {
            char* close = static_cast<char*>(std::memchr(b, ']', static_cast<std::size_t>(e - b)));
            inSection = close && sameName(b + 1, close, section);
            continue;
        }
        if (!inSection) continue;
        char* eq = static_cast<char*>(std::memchr(b, '=', static_cast<std::size_t>(e - b)));
        if (!eq) continue;
        char* kb = b;
        char* ke = eq;
        trim(kb, ke);
        if (!sameName(kb, ke, key)) continue;
        char* vb = eq + 1;
        char* ve = e;
        trim(vb, ve);
        // A value in matching quotes loses them, as Windows' profile reader does.
        if (ve - vb >= 2 && (*vb == '"' || *vb == '\'') && ve[-1] == *vb) {
            ++vb;
            --ve;
        }
        std::size_t n = static_cast<std::size_t>(ve - vb);
        if (n >= cap) n = cap - 1;
        std::memcpy(out, vb, n);
        out[n] = 0;
        break;
    }
    std::fclose(f);
}

// ---------------------------------------------------------------- list controls

void listControlMessage(void* window, unsigned msg, const char* text) {
    auto* sink = static_cast<ZnListSink*>(window);
    if (sink && sink->message) sink->message(sink->context, msg, text);
}

}  // namespace vv::plat
