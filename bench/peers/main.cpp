// vv_peers: the engine against SQLite, LMDB, Berkeley DB and Kyoto Cabinet
// on the db_bench shape, each engine-mode in a process of its own.
//
//   vv_peers [--n 200000,1000000] [--page 4096] [--sync off,full]
//            [--lib NAME=PATH]... [--modes percall,quick,memory]
//            [--peers sqlite,lmdb,bdb,kyoto] [--floor] [--repeat R] [--dir DIR]
//            [--budget MB]
//
// Prints, per sync setting and N, a table of operations per second and peak
// RSS, then each engine-mode's ratio to the best of SQLite, Berkeley DB and
// Kyoto and to LMDB.  --lib (repeatable) runs other builds of the library
// side by side (an older commit's, say); each run loads a copy of the
// library with a VEDAZ.INI of its own that sets Sync.  --repeat R runs every
// column R times, round by round, and keeps the best of each phase; --floor adds per call against the floor
// program on the same file; --budget gives the engine that PageBudgetMB
// (to set its quick modes against a peer of the same memory).  The internal form
// "--worker ENGINE ..." runs one engine and prints raw lines; each engine
// also has a program of its own (vv_peers_ENGINE) that only runs workers.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store.h"
#include "table.h"
#include "workload.h"

namespace peers {
namespace {

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= s.size()) {
        std::size_t comma = s.find(',', at);
        if (comma == std::string::npos) comma = s.size();
        if (comma > at) out.push_back(s.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

Sync syncOf(const std::string& s) { return s == "full" ? Sync::Full : s == "normal" ? Sync::Normal : Sync::Off; }

int worker(const RunOptions& o) {
    std::unique_ptr<Store> s;
    std::string why = "not built in";
#if VV_WITH_ENGINE
    if (o.engine == "floor") return runFloor(o);
    if (o.engine == "vadevudez") s = makeVadeVudez(o, &why);
#endif
#if VV_PEER_SQLITE
    if (o.engine == "sqlite") s = makeSqlite(o);
#endif
#if VV_PEER_LMDB
    if (o.engine == "lmdb") s = makeLmdb(o);
#endif
#if VV_PEER_BDB
    if (o.engine == "bdb") s = makeBerkeley(o);
#endif
#if VV_PEER_KYOTO
    if (o.engine == "kyoto") s = makeKyoto(o);
#endif
    if (!s) {
        std::printf("error %s\n", why.c_str());
        return 1;
    }
    return runPhases(*s, o);
}

// The program that runs one engine's worker: the one built for that engine
// alone, beside this one, so that the worker's peak RSS holds no other
// engine's libraries (those of the four peers come to about 2 MB); this
// program itself when there is none.
std::string workerProgram(const std::string& engine) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path own = self.parent_path() / ("vv_peers_" + (engine == "floor" ? std::string("vadevudez") : engine));
        if (fs::exists(own, ec)) return own.string();
    }
    return "/proc/self/exe";
}

// Runs one worker and collects what it printed.
Result spawn(const RunOptions& o) {
    namespace fs = std::filesystem;
    std::string dir = o.dir + "/run-XXXXXX";
    std::vector<char> tmpl(dir.begin(), dir.end());
    tmpl.push_back(0);
    Result r;
    if (!mkdtemp(tmpl.data())) {
        r.error = "cannot make a scratch directory";
        return r;
    }
    std::vector<std::string> args = {workerProgram(o.engine), "--worker", o.engine, "--mode", o.mode, "--lib", o.library,
                                     "--n", std::to_string(o.count), "--page", std::to_string(o.pageSize),
                                     "--sync", o.sync == Sync::Full ? "full" : o.sync == Sync::Normal ? "normal" : "off",
                                     "--dir", tmpl.data(), "--budget", std::to_string(o.budgetMB)};
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        r.error = "no pipe";
        return r;
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    FILE* in = fdopen(pipeFds[0], "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) r.parse(line);
    if (in) std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    if (r.error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) r.error = "the worker failed";
    std::error_code ec;
    fs::remove_all(tmpl.data(), ec);
    return r;
}

// Keeps the better of two runs phase by phase (a shared machine only ever
// slows a run down), and the larger peak RSS.
void keepBest(Result* best, const Result& r) {
    if (!best->error.empty() || !r.error.empty()) return;
    for (const auto& [phase, ops] : r.ops)
        if (ops > best->ops[phase]) best->ops[phase] = ops;
    for (const auto& [what, ops] : r.floor)
        if (ops > best->floor[what]) best->floor[what] = ops;
    if (r.rssKb > best->rssKb) best->rssKb = r.rssKb;
}

const char* modeCaption(const std::string& m) {
    return m == "percall" ? "per call" : m == "quick" ? "quick update" : "in memory";
}

const char* peerCaption(const std::string& p) {
    return p == "sqlite" ? "SQLite" : p == "lmdb" ? "LMDB" : p == "bdb" ? "Berkeley DB" : "Kyoto";
}

bool peerBuilt(const std::string& p) {
#define PEER(name, macro) if (p == name) return macro;
    PEER("sqlite", VV_PEER_SQLITE) PEER("lmdb", VV_PEER_LMDB) PEER("bdb", VV_PEER_BDB) PEER("kyoto", VV_PEER_KYOTO)
#undef PEER
    return false;
}

}  // namespace
}  // namespace peers

int main(int argc, char** argv) {
    using namespace peers;
    RunOptions o;
    o.library = VV_LIBRARY_PATH;
    o.dir = std::filesystem::temp_directory_path().string();
    bool isWorker = false, floor = false;
    int repeat = 1;
    std::vector<std::string> counts = {"200000"}, syncs = {"off"}, modes = {"percall", "quick", "memory"},
                             peerNames = {"sqlite", "lmdb", "bdb", "kyoto"};
    std::vector<std::pair<std::string, std::string>> libs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(3);
            }
            return argv[++i];
        };
        if (a == "--worker") { isWorker = true; o.engine = next(); }
        else if (a == "--mode") o.mode = next();
        else if (a == "--lib" && isWorker) o.library = next();
        else if (a == "--lib") {
            std::string v = next();
            std::size_t eq = v.find('=');
            if (eq == std::string::npos) libs.emplace_back(std::filesystem::path(v).parent_path().filename().string(), v);
            else libs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        }
        else if (a == "--n") counts = split(next());
        else if (a == "--page") o.pageSize = std::atoi(next().c_str());
        else if (a == "--sync") syncs = split(next());
        else if (a == "--modes") modes = split(next());
        else if (a == "--peers") peerNames = split(next());
        else if (a == "--floor") floor = true;
        else if (a == "--repeat") repeat = std::max(1, std::atoi(next().c_str()));
        else if (a == "--dir") o.dir = next();
        else if (a == "--budget") o.budgetMB = std::max(0, std::atoi(next().c_str()));
        else {
            std::fprintf(stderr, "usage: vv_peers [--n N,...] [--page BYTES] [--sync off,normal,full] "
                                 "[--lib NAME=PATH]... [--modes percall,quick,memory] "
                                 "[--peers sqlite,lmdb,bdb,kyoto] [--floor] [--repeat R] [--dir DIR] [--budget MB]\n");
            return 3;
        }
    }
    if (isWorker) {
        o.count = std::atoi(counts[0].c_str());
        o.sync = syncOf(syncs[0]);
        return worker(o);
    }
    if (libs.empty()) libs.emplace_back("", o.library);

    std::vector<Table> growth;
    for (const std::string& syncName : syncs) {
        Table grow;
        grow.title = "How the cost grows (Sync=" + syncName + ", pages of " + std::to_string(o.pageSize) + " bytes)";
        for (const std::string& count : counts) {
            RunOptions run = o;
            run.count = std::atoi(count.c_str());
            run.sync = syncOf(syncName);
            // Every column of the table, run round by round: a spell of load
            // from elsewhere on the machine then falls on all of them alike.
            struct Column {
                std::string caption;
                RunOptions options;
                int kind;  // 0 engine, 1 peer, 2 LMDB, 3 floor
                Result best;
            };
            std::vector<Column> cols;
            for (const auto& [name, path] : libs) {
                for (const std::string& m : modes) {
                    if (m != "percall" && m != "quick" && m != "memory") continue;
                    RunOptions e = run;
                    e.engine = "vadevudez";
                    e.mode = m;
                    e.library = path;
                    cols.push_back({(name.empty() ? "" : name + " ") + modeCaption(m), e, 0, {}});
                }
            }
            for (const std::string& p : peerNames) {
                if (!peerBuilt(p)) continue;
                RunOptions e = run;
                e.engine = p;
                cols.push_back({peerCaption(p), e, p == "lmdb" ? 2 : 1, {}});
            }
            for (const auto& [name, path] : libs) {
                if (!floor) break;
                RunOptions e = run;
                e.engine = "floor";
                e.library = path;
                cols.push_back({name, e, 3, {}});
            }
            for (int round = 0; round < repeat; ++round) {
                for (Column& c : cols) {
                    std::fprintf(stderr, "running %s%s, N = %s, round %d\n", c.kind == 3 ? "the floor " : "",
                                 c.caption.c_str(), count.c_str(), round + 1);
                    Result r = spawn(c.options);
                    if (round == 0) c.best = r;
                    else keepBest(&c.best, r);
                }
            }
            Table t;
            t.title = "N = " + count + ", pages of " + std::to_string(o.pageSize) + " bytes, Sync=" + syncName;
            for (const Column& c : cols) {
                if (c.kind == 0) {
                    t.addEngine(c.caption, c.best);
                    grow.addEngine(c.caption + " N=" + count, c.best);
                } else if (c.kind != 3) {
                    t.addPeer(c.caption, c.kind == 2, c.best);
                }
            }
            t.print();
            for (const Column& c : cols)
                if (c.kind == 3) printFloor(c.best, count, c.caption);
        }
        if (counts.size() > 1) grow.printGrowth();
    }
    return 0;
}
