// A list-wide check of 5,000 shortcuts against a loopback server that keeps connections
// alive (20 ms per answer, 4 addresses), beside curl doing the same work: the HEAD pass,
// then GET for the addresses HEAD found invalid. The engine runs with and without saving
// its results, on a folder of the real disk; every figure is the median of three rounds.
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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check/results.h"
#include "check/work.h"
#include "loopback_server.h"
#include "model/favorites.h"
#include "model/urlnorm.h"
#include "settings/option.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr int Shortcuts = 5000;
constexpr int Threads = 100;
constexpr int PerFolder = 100;
constexpr long TmpfsMagic = 0x01021994;
constexpr int PerHost = 10;  // zorvane-cli check --per-host 10

std::string PathFor(int i) {
    // 70% 200, 10% 404, 10% 405 to HEAD, 10% redirect.
    static const char* const kinds[10] = {"ok", "ok", "ok", "ok",     "ok",
                                          "ok", "ok", "nf", "nohead", "redir"};
    return std::string("/") + kinds[i % 10] + "/" + std::to_string(i);
}

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct TRun {
    double seconds = 0;
    long requests = 0;
    long connections = 0;
    long peakKiB = 0;
    int counts[3] = {0, 0, 0};
    size_t unsaved = 0;
};

struct TCounts {
    long requests, connections;
};
TCounts Now(zvbench::TLoopbackServer& server) {
    return {server.Count().requests.load(), server.Count().connections.load()};
}
void Since(zvbench::TLoopbackServer& server, const TCounts& before, TRun& run) {
    const TCounts after = Now(server);
    run.requests = after.requests - before.requests;
    run.connections = after.connections - before.connections;
}

// The engine: the real scheduler and probe, woken by an eventfd like the CLI.
TRun RunEngine(zvbench::TLoopbackServer& server,
               std::vector<std::unique_ptr<zv::TURLInfo>>& entries, bool save, int perHost = 0,
               bool soft404 = false) {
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
    for (auto& e : entries) zv::Work.AddItem(e.get());

    const TCounts before = Now(server);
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
    Since(server, before, run);
    run.peakKiB = PeakRssKiB();
    run.unsaved = zv::Work.Unsaved().size();
    zv::Work.Notify = nullptr;
    close(wake);
    for (auto& e : entries) {
        if (e->Stat == zv::StatValid)
            ++run.counts[0];
        else if (e->Stat == zv::StatInvalid)
            ++run.counts[1];
        else
            ++run.counts[2];
    }
    return run;
}

// One curl in parallel mode over a config of URLs; head: HEAD requests (-I), otherwise GET
// with each body thrown away by the config's outputs.
TRun RunCurlOnce(zvbench::TLoopbackServer& server, const std::string& configPath, bool head) {
    const TCounts before = Now(server);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);  // its parallel progress meter
        std::vector<const char*> args{"curl", "--parallel", "--parallel-max", "100", "-L", "-s"};
        if (head) args.push_back("-I");
        args.insert(args.end(), {"-K", configPath.c_str(), nullptr});
        execvp("curl", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Since(server, before, run);
    run.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "curl ended with status %d\n", status);
    return run;
}

// The engine's whole work done with curl: the HEAD pass, then GET for the invalid ones.
TRun RunCurl(zvbench::TLoopbackServer& server, const fs::path& dir,
             const std::vector<std::unique_ptr<zv::TURLInfo>>& entries) {
    const TRun head = RunCurlOnce(server, (dir / "curl.cfg").string(), true);
    const TRun get = RunCurlOnce(server, (dir / "curl-get.cfg").string(), false);
    (void)entries;
    TRun both;
    both.seconds = head.seconds + get.seconds;
    both.requests = head.requests + get.requests;
    both.connections = head.connections + get.connections;
    both.peakKiB = std::max(head.peakKiB, get.peakKiB);
    return both;
}

TRun Median(std::vector<TRun> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const TRun& a, const TRun& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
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

}  // namespace

int main(int argc, char** argv) {
    // --rounds N: another number of rounds; --latency MS: another latency; --only engine
    // or --only saved: one run of the engine alone, without or with saving (for a profiler);
    // --soft404: also the engine with the soft dead link signs (check --soft404).
    int rounds = 3;
    bool engineOnly = false, saveOnly = false, soft404 = false;
    auto Latency = std::chrono::milliseconds(20);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--latency" && i + 1 < argc)
            Latency = std::chrono::milliseconds(std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc) {
            saveOnly = std::string(argv[++i]) == "saved";
            engineOnly = true;
        } else if (arg == "--soft404") {
            soft404 = true;
        }
    }
    zvbench::TLoopbackServer server(4, Latency);
    const fs::path dir = MakeFolder(argv[0]);
    struct statfs fsInfo {};
    statfs(dir.c_str(), &fsInfo);

    // The shortcut files, and curl's list of the same URLs.
    std::ofstream config(dir / "curl.cfg");
    std::vector<std::unique_ptr<zv::TURLInfo>> entries;
    for (int i = 0; i < Shortcuts; ++i) {
        const std::string url = server.Origin(static_cast<size_t>(i / 10)) + PathFor(i);
        std::string name = std::to_string(i);  // (a "literal" + string here trips GCC 12)
        name.insert(0, 1, 's');
        name += ".url";
        // 100 to a folder, as in bench/scan.
        const fs::path folder = dir / ("f" + std::to_string(i / PerFolder));
        fs::create_directories(folder);
        const fs::path file = folder / name;
        std::ofstream(file) << "[InternetShortcut]\r\nURL=" << url << "\r\n";
        config << "url = \"" << url << "\"\n";
        auto entry = std::make_unique<zv::TURLInfo>();
        zv::InitShortcut(*entry, file.string());
        entries.push_back(std::move(entry));
    }
    config.close();

    zv::Option.ThreadMaxNum = Threads;
    zv::Option.CheckTimeOut = 10;
    zv::Option.AllowUseGET = true;
    const long rssBefore = PeakRssKiB();
    if (engineOnly) {
        const TRun run = RunEngine(server, entries, saveOnly);
        std::printf("engine: %.3f s, %ld requests, %ld connections\n", run.seconds, run.requests,
                    run.connections);
        fs::remove_all(dir);
        return 0;
    }

    std::vector<TRun> engine, saved, curl, capped, soft;
    for (int round = 0; round < rounds; ++round) {
        engine.push_back(RunEngine(server, entries, false));
        if (round == 0) {
            // curl's GET list: the addresses whose HEAD answer is invalid.
            std::ofstream getConfig(dir / "curl-get.cfg");
            for (int i = 0; i < Shortcuts; ++i)
                if (i % 10 == 7 || i % 10 == 8)  // 404 and 405 to HEAD
                    getConfig << "url = \"" << entries[static_cast<size_t>(i)]->URL
                              << "\"\noutput = \"/dev/null\"\n";
        }
        saved.push_back(RunEngine(server, entries, true));
        curl.push_back(RunCurl(server, dir, entries));
        capped.push_back(RunEngine(server, entries, false, PerHost));
        if (soft404) soft.push_back(RunEngine(server, entries, false, 0, true));
    }
    fs::remove_all(dir);

    const TRun e = Median(engine), s = Median(saved), c = Median(curl);
    const double perRequest = std::chrono::duration<double>(Latency).count() / Threads;
    std::printf(
        "shortcuts %d, threads %d, latency %lld ms, medians of %d rounds; shortcuts on %s\n",
        Shortcuts, Threads, static_cast<long long>(Latency.count()), rounds,
        fsInfo.f_type == TmpfsMagic ? "a tmpfs (not the real disk!)" : "the disk");
    std::printf("verdicts: valid %d, invalid %d, no response %d; results not saved: %zu\n",
                e.counts[0], e.counts[1], e.counts[2], s.unsaved);
    std::printf("| tool | time | requests | connections | peak memory |\n");
    std::printf("|---|---|---|---|---|\n");
    std::printf("| ideal (requests x %lld ms / %d) | %.2f s | %ld | | |\n",
                static_cast<long long>(Latency.count()), Threads,
                static_cast<double>(e.requests) * perRequest, e.requests);
    std::printf(
        "| curl, HEAD pass then GET for the invalid ones | %.2f s | %ld | %ld | %.1f MiB |\n",
        c.seconds, c.requests, c.connections, c.peakKiB / 1024.0);
    std::printf("| engine, results not saved | %.2f s | %ld | %ld | %.1f MiB |\n", e.seconds,
                e.requests, e.connections, e.peakKiB / 1024.0);
    std::printf("| engine, results saved | %.2f s | %ld | %ld | %.1f MiB |\n", s.seconds,
                s.requests, s.connections, s.peakKiB / 1024.0);
    std::printf("engine memory before the check: %.1f MiB\n", rssBefore / 1024.0);
    std::printf("not saved / curl: %.2f (target <= 1.0); saved / not saved: %.2f (target <= 1.3)\n",
                e.seconds / c.seconds, s.seconds / e.seconds);
    // Under the cap each host runs at most PerHost probes at once, each holding its slot for
    // all its requests (GET retry, redirect): the busiest host's share of the requests
    // bounds the time, unless the threads do.
    const TRun h = Median(capped);
    std::map<std::string, long> perHost;
    for (const auto& entry : entries) ++perHost[zv::HostNameOf(entry->URL)];
    long busiest = 0;
    for (const auto& [host, n] : perHost) busiest = std::max(busiest, n);
    const double latency = std::chrono::duration<double>(Latency).count();
    const double cappedIdeal = std::max(static_cast<double>(h.requests) * busiest / Shortcuts *
                                            latency / std::min(PerHost, Threads),
                                        static_cast<double>(h.requests) * perRequest);
    std::printf(
        "engine --per-host %d (%zu hosts): %.2f s for %ld requests, ideal %.2f s, %.2f x "
        "ideal\n",
        PerHost, perHost.size(), h.seconds, h.requests, cappedIdeal, h.seconds / cappedIdeal);
    if (soft404) {
        // The same check with the signs: one random path per host (404 here, as on most
        // sites), so no page of a shortcut is fetched for comparison.
        const TRun f = Median(soft);
        std::printf(
            "engine --soft404: %.2f s, %ld requests (%+ld, %.2f per host over %zu hosts), "
            "%.2f x not saved (target <= 1.2)\n",
            f.seconds, f.requests, f.requests - e.requests,
            static_cast<double>(f.requests - e.requests) / static_cast<double>(perHost.size()),
            perHost.size(), f.seconds / e.seconds);
        std::printf("all rounds --soft404:");
        for (const TRun& run : soft) std::printf(" %.2f", run.seconds);
        std::printf("\n");
    }
    std::printf("all rounds (not saved / saved / curl):");
    for (int i = 0; i < rounds; ++i)
        std::printf(" %.2f/%.2f/%.2f", engine[static_cast<size_t>(i)].seconds,
                    saved[static_cast<size_t>(i)].seconds, curl[static_cast<size_t>(i)].seconds);
    std::printf("\n");
    return 0;
}
