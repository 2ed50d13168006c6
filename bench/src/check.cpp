// Throughput of a list-wide check against a loopback server with 20 ms per response,
// beside curl's own parallel mode on the same URLs.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "check/results.h"
#include "check/work.h"
#include "loopback_server.h"
#include "model/favorites.h"
#include "settings/option.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Shortcuts = 5000;
constexpr int Threads = 100;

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
    int counts[3] = {0, 0, 0};
};

// The engine: the real scheduler and probe, woken by an eventfd like the CLI.
TRun RunEngine(zvbench::TLoopbackServer& server,
               std::vector<std::unique_ptr<zv::TURLInfo>>& entries) {
    const int wake = eventfd(0, EFD_CLOEXEC);
    zv::Work.Notify = [wake](int, int, int) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
    };
    zv::Work.ClearQueue();
    for (auto& e : entries) zv::Work.AddItem(e.get());

    const long before = server.Count().requests.load();
    const auto start = Clock::now();
    if (!zv::Work.Start(1)) {
        std::fprintf(stderr, "the check did not start\n");
        std::exit(1);
    }
    bool over = false;
    while (!over) {
        uint64_t messages = 0;
        if (read(wake, &messages, sizeof messages) != sizeof messages) continue;
        for (uint64_t i = 0; i < messages && !over; ++i) over = zv::Work.Pump();
    }
    zv::Work.Finish();
    TRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.requests = server.Count().requests.load() - before;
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

// head: HEAD requests (-I); otherwise GET, each body thrown away by the config's outputs.
TRun RunCurl(zvbench::TLoopbackServer& server, const std::string& configPath, bool head,
             long& peakKiB) {
    const long before = server.Count().requests.load();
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
    run.requests = server.Count().requests.load() - before;
    peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "curl ended with status %d\n", status);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    // --save: results written into the shortcut files; --latency MS: another latency.
    bool save = false;
    auto Latency = std::chrono::milliseconds(20);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--save")
            save = true;
        else if (arg == "--latency" && i + 1 < argc)
            Latency = std::chrono::milliseconds(std::atoi(argv[++i]));
    }
    zvbench::TLoopbackServer server(4, Latency);

    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "zv-bench-check-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());

    // The shortcut files, and curl's list of the same URLs.
    std::ofstream config(dir / "curl.cfg");
    std::vector<std::unique_ptr<zv::TURLInfo>> entries;
    for (int i = 0; i < Shortcuts; ++i) {
        const std::string url = server.Origin(static_cast<size_t>(i / 10)) + PathFor(i);
        std::string name = std::to_string(i);  // (a "literal" + string here trips GCC 12)
        name.insert(0, 1, 's');
        name += ".url";
        const fs::path file = dir / name;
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
    zv::Option.OffAutoSaveResult = !save;

    const long rssBefore = PeakRssKiB();
    const TRun engine = RunEngine(server, entries);
    const long rssEngine = PeakRssKiB();
    // The same requests as curl -I -L sends: no GET retry of the 404 and 405 answers.
    zv::Option.AllowUseGET = false;
    const TRun headOnly = RunEngine(server, entries);
    long curlKiB = 0;
    const TRun curl = RunCurl(server, (dir / "curl.cfg").string(), true, curlKiB);
    // The engine's whole work done with curl: the HEAD pass, then GET for the addresses
    // that HEAD found invalid (the retry the engine makes with GET allowed).
    std::ofstream getConfig(dir / "curl-get.cfg");
    for (const auto& e : entries)
        if (e->Stat == zv::StatInvalid)
            getConfig << "url = \"" << e->URL << "\"\noutput = \"/dev/null\"\n";
    getConfig.close();
    long getKiB = 0;
    const TRun curlGet = RunCurl(server, (dir / "curl-get.cfg").string(), false, getKiB);
    fs::remove_all(dir);
    const double curlBoth = curl.seconds + curlGet.seconds;
    const long curlBothRequests = curl.requests + curlGet.requests;

    const double perRequest = std::chrono::duration<double>(Latency).count() / Threads;
    const double engineIdeal = static_cast<double>(engine.requests) * perRequest;
    if (Latency.count() == 0) std::printf("(latency 0: the times are pure overhead)\n");
    const double curlIdeal = static_cast<double>(curl.requests) * perRequest;
    std::printf("shortcuts %d, threads %d, latency %lld ms, results %s\n", Shortcuts, Threads,
                static_cast<long long>(Latency.count()),
                save ? "saved into the shortcut files" : "not saved (OffAutoSaveResult)");
    std::printf("verdicts: valid %d, invalid %d, no response %d\n", engine.counts[0],
                engine.counts[1], engine.counts[2]);
    std::printf("engine: %.3f s for %ld requests, ideal %.3f s, %.2f x ideal\n", engine.seconds,
                engine.requests, engineIdeal, engine.seconds / engineIdeal);
    std::printf("curl:   %.3f s for %ld requests, ideal %.3f s, %.2f x ideal\n", curl.seconds,
                curl.requests, curlIdeal, curl.seconds / curlIdeal);
    std::printf("engine without GET retry: %.3f s for %ld requests, %.2f x ideal\n",
                headOnly.seconds, headOnly.requests,
                headOnly.seconds / (static_cast<double>(headOnly.requests) * perRequest));
    std::printf("engine / curl: %.2f (per request: %.2f); same requests: %.2f\n",
                engine.seconds / curl.seconds,
                (engine.seconds / static_cast<double>(engine.requests)) /
                    (curl.seconds / static_cast<double>(curl.requests)),
                headOnly.seconds / curl.seconds);
    std::printf(
        "curl, HEAD then GET for the invalid (the engine's work): %.3f s for %ld "
        "requests; engine / curl: %.2f\n",
        curlBoth, curlBothRequests, engine.seconds / curlBoth);
    std::printf("engine peak memory: %.1f MiB (%.1f MiB before the check); curl: %.1f MiB\n",
                rssEngine / 1024.0, rssBefore / 1024.0, curlKiB / 1024.0);
    return 0;
}
