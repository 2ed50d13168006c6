// What saving the results adds to a check: zorvane-cli check of a generated tree (100
// shortcuts to a folder, 70% 200, 10% 404, 10% 405 to HEAD, 10% a redirect) against a
// loopback server, with --no-save and with the results saved, at 5,000, 20,000 and
// 100,000 shortcuts. Wall time and the child's processor time (user, system) of each, the
// median of the rounds. The tree is beside the build, on the disk, unless ZV_BENCH_DIR
// names another folder (/dev/shm for a tmpfs). ZV_BENCH_WRAP runs each zorvane-cli under
// another program ("strace -c -f -o FILE", "perf record -g -o FILE"); its words are split
// at blanks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr long TmpfsMagic = 0x01021994;

// The last digit of i picks the kind, and i at the end makes each URL different: 27 gives /nf/27,
// 30 gives /ok/30.
std::string PathFor(long i) {
    static const char* const kinds[10] = {"ok", "ok", "ok", "ok",     "ok",
                                          "ok", "ok", "nf", "nohead", "redir"};
    return std::string("/") + kinds[i % 10] + "/" + std::to_string(i);
}

struct TRun {
    double wall = 0, user = 0, sys = 0;
    // As wait4 gives it, to be read with WIFEXITED and WEXITSTATUS.
    int status = 0;
};

double Secs(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs one check in a child and waits for it; the wall time includes the fork and exec.
TRun RunCli(const std::string& cli, const fs::path& tree, const fs::path& options, int threads,
            bool save) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string t = std::to_string(threads);
        std::vector<std::string> wrap;
        // A word ends at a blank or at the last character, and empty words are skipped, so
        // repeated blanks count as one; quotes have no special meaning.
        if (const char* w = std::getenv("ZV_BENCH_WRAP"))
            for (std::string word; *w; ++w) {
                if (*w != ' ') word += *w;
                if ((*w == ' ' || w[1] == 0) && !word.empty()) {
                    wrap.push_back(word);
                    word.clear();
                }
            }
        // Holds pointers into wrap, cli, options, tree and t, which must all stay unchanged until
        // execvp.
        std::vector<const char*> args;
        args.reserve(wrap.size() + 8);
        for (const std::string& word : wrap) args.push_back(word.c_str());
        args.insert(args.end(), {cli.c_str(), "--options", options.c_str(), "check", tree.c_str(),
                                 "--threads", t.c_str()});
        if (!save) args.push_back("--no-save");
        args.push_back(nullptr);
        execvp(args[0], const_cast<char* const*>(args.data()));
        // Reached only when execvp fails; 127 is the shell's code for a command not found, and
        // main takes only 0 and 1 as good.
        _exit(127);
    }
    rusage usage{};
    TRun run;
    // wait4 gives the usage of this child, with that of descendants it waited for, so under
    // ZV_BENCH_WRAP the wrapper's own time is in it too.
    wait4(pid, &run.status, 0, &usage);
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.user = Secs(usage.ru_utime);
    run.sys = Secs(usage.ru_stime);
    return run;
}

// Sorts a copy by wall time and returns the whole middle run, so its times and status belong
// together. Of 3 runs it is the second, of 4 the third; the list must not be empty.
TRun Median(std::vector<TRun> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const TRun& a, const TRun& b) { return a.wall < b.wall; });
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // --sizes 5000,20000: other sizes; --rounds N; --latency MS (default 1); --threads N;
    // --saved: only the saving runs (for a profiler under ZV_BENCH_WRAP).
    std::vector<long> sizes{5000, 20000, 100000};
    int rounds = 3, threads = 100, latency = 1;
    bool savedOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::string list = argv[++i];
            // For 5000,20000 the first comma is at 4, so at goes to 5; no further comma gives the
            // length, 10, and at 11 ends the loop.
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                sizes.push_back(std::atol(list.substr(at, comma - at).c_str()));
                at = comma + 1;
            }
        } else if (arg == "--rounds" && i + 1 < argc) {
            // At least 1, since Median needs a run.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--latency" && i + 1 < argc) {
            latency = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--saved") {
            savedOnly = true;
        }
    }
    // zorvane-cli is looked for one folder above the one this program is in: /b/bench/save runs
    // /b/zorvane-cli.
    const fs::path self = fs::absolute(argv[0]);
    const std::string cli = (self.parent_path().parent_path() / "zorvane-cli").string();
    zvbench::TLoopbackServer server(4, std::chrono::milliseconds(latency));

    const fs::path base =
        std::getenv("ZV_BENCH_DIR") ? fs::path(std::getenv("ZV_BENCH_DIR")) : self.parent_path();
    std::printf(
        "| shortcuts | not saved | saved | saved / not saved | CPU user+sys not saved | "
        "CPU user+sys saved |\n|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool tmpfs = false;
    for (const long n : sizes) {
        std::string tmpl = (base / "zv-bench-save-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            return 2;
        }
        const fs::path dir = tmpl, tree = dir / "tree", options = dir / "no-options.ini";
        struct statfs fsInfo {};
        statfs(dir.c_str(), &fsInfo);
        tmpfs = fsInfo.f_type == TmpfsMagic;
        for (long i = 0; i < n; ++i) {
            const fs::path folder = tree / ("f" + std::to_string(i / 100));
            if (i % 100 == 0) fs::create_directories(folder);
            // Dividing by 10 gives each run of ten shortcuts one address, so the addresses all
            // meet the same mix of kinds: 57 goes to Origin(5), the second of four, as /nf/57.
            // With i itself, /nf/ would only reach two of them.
            std::ofstream(folder / ("s" + std::to_string(i) + ".url"))
                << "[InternetShortcut]\r\nURL=" << server.Origin(static_cast<size_t>(i / 10))
                << PathFor(i) << "\r\n";
        }
        std::vector<TRun> plain, saved;
        // The two kinds alternate, so a change in the load of the machine meets both.
        for (int r = 0; r < rounds; ++r) {
            if (!savedOnly) plain.push_back(RunCli(cli, tree, options, threads, false));
            saved.push_back(RunCli(cli, tree, options, threads, true));
        }
        // With --saved there are no plain runs; the copy keeps Median and the list of rounds below
        // valid and makes the ratio 1.00.
        if (plain.empty()) plain = saved;
        const TRun p = Median(plain), s = Median(saved);
        // Exit code 1 is accepted because the tree has dead links by design.
        for (const TRun& run : {p, s})
            if (!WIFEXITED(run.status) ||
                (WEXITSTATUS(run.status) != 0 && WEXITSTATUS(run.status) != 1))
                std::fprintf(stderr, "zorvane-cli ended with status %d\n", run.status);
        std::printf("| %ld | %.2f s | %.2f s | %.2f | %.2f + %.2f s | %.2f + %.2f s |\n", n, p.wall,
                    s.wall, s.wall / p.wall, p.user, p.sys, s.user, s.sys);
        std::printf("  all rounds (not saved/saved):");
        for (int r = 0; r < rounds; ++r)
            std::printf(" %.2f/%.2f", plain[static_cast<size_t>(r)].wall,
                        saved[static_cast<size_t>(r)].wall);
        std::printf("\n");
        std::fflush(stdout);
        // Removed before the next size, so just one tree is on the disk at a time.
        fs::remove_all(dir);
    }
    std::printf("latency %d ms, %d threads, medians of %d rounds; shortcuts on %s\n", latency,
                threads, rounds, tmpfs ? "a tmpfs (not the real disk!)" : "the disk");
    return 0;
}
