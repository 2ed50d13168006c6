// A list-wide check against a loopback server that keeps connections alive, on 50 host
// names (127.0.0.1-50): 90% 200, 5% 404, 3% a 301 to a 200, 2% a 200 after 20 ms; the
// others are answered at once. Beside it curl (--parallel, the same concurrency) does the
// same work: the HEAD pass, then GET for the addresses HEAD found invalid. For each size
// the tools run in turn, round after round (interleaved); every figure is the median of
// the rounds: wall time, CPU time (user + system, of this process for the engine and of
// the child for curl), peak memory and TCP connections accepted by the server.
//
// Sizes: --sizes 5000,20000,100000 (or ZV_BENCH_SIZES), --quick for 5,000 and 20,000.
// A further tool is one more row of Tools() below.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "check/probe_pool.h"
#include "check/results.h"
#include "check/work.h"
#include "loopback_server.h"
#include "model/favorites.h"
#include "settings/option.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr int Threads = 100;  // ThreadMaxNum, and curl's --parallel-max
constexpr int Hosts = 50;
constexpr int PerFolder = 100;
constexpr long TmpfsMagic = 0x01021994;
constexpr auto Latency = std::chrono::milliseconds(20);

// Per hundred: 5 404s, 3 301s, 2 slow 200s, 90 200s.
std::string PathFor(int i) {
    const int k = i % 100;
    const char* kind = k < 5 ? "nf" : k < 8 ? "moved" : k < 10 ? "slow" : "ok";
    return std::string("/") + kind + "/" + std::to_string(i);
}
bool InvalidToHead(int i) {
    return i % 100 < 5;
}

double CpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TRun {
    double seconds = 0;
    double cpu = 0;
    double mainCpu = 0;  // of the main thread alone (the engine's completion messages)
    long peakKiB = 0;
    long requests = 0;
    long connections = 0;
    int counts[3] = {0, 0, 0};
    zv::TConnectionCounts why;  // the engine's: why its connections were opened and closed
};

// What the counts of the engine's connections became over one run.
zv::TConnectionCounts Since(const zv::TConnectionCounts& before) {
    const zv::TConnectionCounts now = zv::ConnectionCounts();
    zv::TConnectionCounts d;
    d.NoneIdle = now.NoneIdle - before.NoneIdle;
    d.FailedTest = now.FailedTest - before.FailedTest;
    d.Replaced = now.Replaced - before.Replaced;
    d.EvictedForKey = now.EvictedForKey - before.EvictedForKey;
    d.EvictedAtBound = now.EvictedAtBound - before.EvictedAtBound;
    d.WaitedFor = now.WaitedFor - before.WaitedFor;
    return d;
}

void PrintWhy(const zv::TConnectionCounts& why) {
    std::printf(
        "engine's connections: opened as no idle one was there for the key %llu, idle ones "
        "failing their test %llu, kept ones failing at once %llu; kept ones closed at the "
        "pool's bound %llu, at the key's limit %llu; requests that waited for one to come back "
        "%llu\n",
        static_cast<unsigned long long>(why.NoneIdle),
        static_cast<unsigned long long>(why.FailedTest),
        static_cast<unsigned long long>(why.Replaced),
        static_cast<unsigned long long>(why.EvictedAtBound),
        static_cast<unsigned long long>(why.EvictedForKey),
        static_cast<unsigned long long>(why.WaitedFor));
}

// What every tool works on: the server, the shortcuts and curl's lists of their URLs.
struct TSetup {
    zvbench::TLoopbackServer& Server;
    std::vector<std::unique_ptr<zv::TURLInfo>> Entries;
    fs::path Dir;
    std::string HeadList, GetList;  // curl configs
};

class TServerCount {
public:
    explicit TServerCount(zvbench::TLoopbackServer& server)
        : server_(server),
          requests_(server.Count().requests.load()),
          connections_(server.Count().connections.load()) {}
    void Into(TRun& run) const {
        run.requests += server_.Count().requests.load() - requests_;
        run.connections += server_.Count().connections.load() - connections_;
    }

private:
    zvbench::TLoopbackServer& server_;
    long requests_, connections_;
};

// The engine: the real scheduler and probe, woken by an eventfd like the CLI.
TRun RunEngine(TSetup& setup, bool save, int perHost = 0, bool soft404 = false) {
    zv::TCheckConfig config = zv::CheckConfigOf(zv::Option, zv::CheckModeSelection);
    config.SaveResults = save;
    config.PerHostMax = perHost;
    config.Soft404 = soft404;
    const int wake = eventfd(0, EFD_CLOEXEC);
    zv::Work.Notify = [wake](int, int, int) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
    };
    zv::Work.ClearQueue();
    for (auto& e : setup.Entries) zv::Work.AddItem(e.get());

    // The peak of this run alone: clear_refs 5 resets the high-water mark to what is used.
    std::ofstream("/proc/self/clear_refs") << "5";
    const TServerCount count(setup.Server);
    const zv::TConnectionCounts whyBefore = zv::ConnectionCounts();
    rusage before{}, mainBefore{};
    getrusage(RUSAGE_SELF, &before);
    getrusage(RUSAGE_THREAD, &mainBefore);
    const auto start = Clock::now();
    if (!zv::Work.Start(config)) {
        std::fprintf(stderr, "the check did not start\n");
        std::exit(1);
    }
    bool over = false;
    while (!over) {
        uint64_t messages = 0;
        if (read(wake, &messages, sizeof messages) != sizeof messages) continue;
        for (uint64_t i = 0; i < messages && !over; ++i) over = zv::Work.HandleCompletion();
    }
    TRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage after{}, mainAfter{};
    getrusage(RUSAGE_SELF, &after);
    getrusage(RUSAGE_THREAD, &mainAfter);
    run.cpu = CpuSeconds(after) - CpuSeconds(before);
    run.mainCpu = CpuSeconds(mainAfter) - CpuSeconds(mainBefore);
    run.peakKiB = zv::bench::StatusKiB("VmHWM");
    count.Into(run);
    run.why = Since(whyBefore);
    zv::Work.Notify = nullptr;
    close(wake);
    for (auto& e : setup.Entries)
        ++run.counts[e->Stat == zv::StatValid ? 0 : e->Stat == zv::StatInvalid ? 1 : 2];
    return run;
}

// One curl in parallel mode over a config of URLs; head: HEAD requests (-I), else GET with
// each body thrown away by the config's outputs.
void RunCurlOnce(TSetup& setup, const std::string& config, bool head, TRun& run) {
    const TServerCount count(setup.Server);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);  // its parallel progress meter
        const std::string parallel = std::to_string(Threads);
        std::vector<const char*> args{"curl",           "--parallel", "--parallel-max",
                                      parallel.c_str(), "-L",         "-s"};
        if (head) args.push_back("-I");
        args.insert(args.end(), {"-K", config.c_str(), nullptr});
        execvp("curl", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu += CpuSeconds(usage);
    run.peakKiB = std::max(run.peakKiB, usage.ru_maxrss);
    count.Into(run);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "curl ended with status %d\n", status);
}

TRun RunCurl(TSetup& setup) {
    TRun run;
    RunCurlOnce(setup, setup.HeadList, true, run);
    RunCurlOnce(setup, setup.GetList, false, run);
    return run;
}

struct TTool {
    std::string Name;
    std::function<TRun(TSetup&)> Run;
};

// The rows of the table, in the order they run in each round. The first is the engine as
// `zorvane-cli check --no-save` runs it, the last curl: the ratios are taken between them.
std::vector<TTool> Tools(int perHost, bool soft404, bool saved) {
    std::vector<TTool> tools{
        {"engine, results not saved", [](TSetup& s) { return RunEngine(s, false); }},
    };
    if (saved)
        tools.push_back({"engine, results saved", [](TSetup& s) { return RunEngine(s, true); }});
    if (perHost > 0)
        tools.push_back({"engine --per-host " + std::to_string(perHost) + ", not saved",
                         [perHost](TSetup& s) { return RunEngine(s, false, perHost); }});
    if (soft404)
        tools.push_back({"engine --soft404, not saved",
                         [](TSetup& s) { return RunEngine(s, false, 0, true); }});
    tools.push_back({"curl, HEAD pass then GET for the invalid ones", RunCurl});
    return tools;
}

// The median by each figure on its own.
TRun Median(const std::vector<TRun>& runs) {
    auto median = [&](auto field) {
        std::vector<decltype(field(runs[0]))> v;
        v.reserve(runs.size());
        for (const TRun& r : runs) v.push_back(field(r));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    TRun m = runs[0];
    m.seconds = median([](const TRun& r) { return r.seconds; });
    m.cpu = median([](const TRun& r) { return r.cpu; });
    m.peakKiB = median([](const TRun& r) { return r.peakKiB; });
    m.requests = median([](const TRun& r) { return r.requests; });
    m.connections = median([](const TRun& r) { return r.connections; });
    return m;
}

// A folder for the shortcuts: ZV_BENCH_DIR, else beside the build, on the disk the
// repository lives on (the system's temporary folder may be a tmpfs).
fs::path MakeFolder(const char* self) {
    fs::path base = std::getenv("ZV_BENCH_DIR") ? fs::path(std::getenv("ZV_BENCH_DIR"))
                                                : fs::absolute(self).parent_path();
    std::string tmpl = (base / "zv-bench-check-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return tmpl;
}

void MakeShortcuts(TSetup& setup, int shortcuts) {
    std::ofstream head(setup.Dir / "curl.cfg"), get(setup.Dir / "curl-get.cfg");
    for (int i = 0; i < shortcuts; ++i) {
        const std::string url = setup.Server.Origin(static_cast<size_t>(i % Hosts)) + PathFor(i);
        std::string name = std::to_string(i);  // (a "literal" + string here trips GCC 12)
        name.insert(0, 1, 's');
        name += ".url";
        const fs::path folder = setup.Dir / ("f" + std::to_string(i / PerFolder));
        if (i % PerFolder == 0) fs::create_directories(folder);
        const fs::path file = folder / name;
        std::ofstream(file) << "[InternetShortcut]\r\nURL=" << url << "\r\n";
        head << "url = \"" << url << "\"\n";
        if (InvalidToHead(i)) get << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
        auto entry = std::make_unique<zv::TURLInfo>();
        zv::InitShortcut(*entry, file.string());
        setup.Entries.push_back(std::move(entry));
    }
    setup.HeadList = (setup.Dir / "curl.cfg").string();
    setup.GetList = (setup.Dir / "curl-get.cfg").string();
}

std::vector<int> ParseSizes(const std::string& text) {
    std::vector<int> sizes;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (const int n = std::atoi(item.c_str()); n > 0) sizes.push_back(n);
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    // --rounds N; --sizes A,B,C; --quick; --per-host N: one more row, the engine under that
    // cap; --soft404: one more row, the engine with the soft dead link signs; --only
    // engine|saved: one run of the engine at the first size (for a profiler); --no-saved:
    // without the saved row (the engine against curl alone).
    int rounds = 3, perHost = 0;
    bool engineOnly = false, saveOnly = false, soft404 = false, saved = true, roundsGiven = false;
    std::vector<int> sizes{5000, 20000, 100000};
    if (const char* env = std::getenv("ZV_BENCH_SIZES")) sizes = ParseSizes(env);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
            roundsGiven = true;
        } else if (arg == "--sizes" && i + 1 < argc)
            sizes = ParseSizes(argv[++i]);
        else if (arg == "--quick")
            sizes = {5000, 20000};
        else if (arg == "--per-host" && i + 1 < argc)
            perHost = std::atoi(argv[++i]);
        else if (arg == "--soft404")
            soft404 = true;
        else if (arg == "--no-saved")
            saved = false;
        else if (arg == "--only" && i + 1 < argc) {
            saveOnly = std::string(argv[++i]) == "saved";
            engineOnly = true;
        }
    }
    if (sizes.empty()) sizes = {5000};
    zvbench::TLoopbackServer server(Hosts, Latency, zvbench::TLoopbackServer::SlowOnly);
    zv::Option.ThreadMaxNum = Threads;
    zv::Option.CheckTimeOut = 10;
    zv::Option.AllowUseGET = true;
    const std::vector<TTool> tools = Tools(perHost, soft404, saved);

    for (const int shortcuts : sizes) {
        TSetup setup{server, {}, MakeFolder(argv[0]), {}, {}};
        struct statfs fsInfo {};
        statfs(setup.Dir.c_str(), &fsInfo);
        MakeShortcuts(setup, shortcuts);
        if (engineOnly) {
            // --rounds N runs it N times in this process: the first run pays for what a
            // process does once (threads' stacks and heaps, the first connections).
            for (int round = 0; round < (roundsGiven ? rounds : 1); ++round) {
                const TRun run = RunEngine(setup, saveOnly);
                std::printf(
                    "engine: %.3f s, CPU %.3f s (main thread %.3f s), %ld requests, %ld "
                    "connections\n",
                    run.seconds, run.cpu, run.mainCpu, run.requests, run.connections);
                PrintWhy(run.why);
            }
            fs::remove_all(setup.Dir);
            return 0;
        }
        const long rssBefore = zv::bench::StatusKiB("VmRSS");
        std::vector<std::vector<TRun>> runs(tools.size());
        for (int round = 0; round < rounds; ++round)
            for (size_t t = 0; t < tools.size(); ++t) runs[t].push_back(tools[t].Run(setup));
        fs::remove_all(setup.Dir);

        std::printf("\n%d shortcuts on %d host names, %d at once, medians of %d rounds; on %s\n",
                    shortcuts, Hosts, Threads, rounds,
                    fsInfo.f_type == TmpfsMagic ? "a tmpfs (not the real disk!)" : "the disk");
        const TRun& first = runs[0][0];
        std::printf("verdicts: valid %d, invalid %d, no response %d; memory before: %.1f MiB\n",
                    first.counts[0], first.counts[1], first.counts[2], rssBefore / 1024.0);
        std::printf("| tool | wall | CPU | peak memory | connections | requests |\n");
        std::printf("|---|---|---|---|---|---|\n");
        std::vector<TRun> medians;
        for (size_t t = 0; t < tools.size(); ++t) {
            const TRun m = Median(runs[t]);
            medians.push_back(m);
            std::printf("| %s | %.2f s | %.2f s | %.1f MiB | %ld | %ld |\n", tools[t].Name.c_str(),
                        m.seconds, m.cpu, m.peakKiB / 1024.0, m.connections, m.requests);
        }
        const TRun& e = medians.front();
        const TRun& c = medians.back();
        std::printf(
            "not saved / curl: wall %.2f (target <= 0.8), CPU %.2f (target <= 1.0), connections "
            "%.2f (target <= 2.0)",
            e.seconds / c.seconds, e.cpu / c.cpu,
            static_cast<double>(e.connections) / std::max(c.connections, 1L));
        if (saved) std::printf("; saved / not saved: wall %.2f", medians[1].seconds / e.seconds);
        std::printf("\n");
        PrintWhy(runs[0].back().why);  // the last round's
        std::printf("all rounds, wall (");
        for (size_t t = 0; t < tools.size(); ++t)
            std::printf("%s%s", t ? " / " : "", tools[t].Name.c_str());
        std::printf("):");
        for (int r = 0; r < rounds; ++r) {
            std::printf(" ");
            for (size_t t = 0; t < tools.size(); ++t)
                std::printf("%s%.2f", t ? "/" : "", runs[t][static_cast<size_t>(r)].seconds);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
