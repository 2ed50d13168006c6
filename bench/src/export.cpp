// List export against reading the same files raw, and its peak memory.
//
// Builds 100,000 shortcuts in 1,000 folders (each with a stored result section, as a
// checked tree has), then times (a) the TEXT, HTML and CSV exports into a file, through
// the same WriteListFile as the window and the CLI, and (b) open + read + close of every
// file. Rounds alternate, all on a warm page cache; the best of each is compared. The
// peak memory of an export (VmHWM, reset before it) is measured on the whole tree and on
// a tenth of it: a streaming export needs the same for both.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "export/listexport.h"
#include "support/favtree.h"

namespace {

using zv::bench::Seconds;

constexpr int FolderCount = 1000;
constexpr int FilesPerFolder = 100;

// Starts a new peak: VmHWM falls back to the current resident size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct TRun {
    double Seconds = 0;
    long PeakKiB = 0;  // above the resident size before the export
    uint64_t Items = 0;
};

TRun Export(const std::string& root, uint8_t format, const std::string& target) {
    ResetPeak();
    const long before = zv::bench::StatusKiB("VmRSS");
    auto start = std::chrono::steady_clock::now();
    zv::TListExport run(format, root);
    if (!zv::WriteListFile(target, run)) std::fprintf(stderr, "export failed\n");
    TRun r;
    r.Seconds = Seconds(start);
    r.PeakKiB = zv::bench::StatusKiB("VmHWM") - before;
    r.Items = run.ItemCount;
    return r;
}

// Runs body in a child process and hands its result back through a pipe.
template <typename F>
TRun InChild(F body) {
    int fds[2];
    TRun r;
    if (pipe(fds) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        const TRun got = body();
        ssize_t n = write(fds[1], &got, sizeof got);
        _exit(n == static_cast<ssize_t>(sizeof got) ? 0 : 1);
    }
    close(fds[1]);
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = TRun();
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

}  // namespace

int main() {
    zv::test::TempFavorites fav, small, out;
    std::printf("building %d shortcuts in %d folders under %s ...\n", FolderCount * FilesPerFolder,
                FolderCount, fav.Root().c_str());
    const std::vector<std::string> paths =
        zv::bench::BuildCheckedTree(fav, FolderCount, FilesPerFolder, &small);

    // Memory first, each export in a child of its own, before any other export has grown
    // the heap: a child's new pages are what the export needs.
    const TRun tenth = InChild([&] { return Export(small.Root(), 0, out.Path("small")); });
    const TRun whole = InChild([&] { return Export(fav.Root(), 0, out.Path("list")); });

    const char* const names[] = {"TEXT", "HTML", "CSV"};
    constexpr int Rounds = 7;
    size_t rawBytes = 0;
    zv::bench::ReadRaw(paths, rawBytes);  // warm the page cache
    std::vector<double> raws;
    double best[3] = {1e9, 1e9, 1e9};
    TRun last[3];
    for (int round = 0; round < Rounds; ++round) {
        raws.push_back(zv::bench::ReadRaw(paths, rawBytes));
        for (int f = 0; f < 3; ++f) {
            last[f] = Export(fav.Root(), static_cast<uint8_t>(f), out.Path("list"));
            best[f] = std::min(best[f], last[f].Seconds);
        }
    }
    raws.push_back(zv::bench::ReadRaw(paths, rawBytes));
    const double raw = *std::min_element(raws.begin(), raws.end());

    std::printf("raw read: best %.3f s for %zu files (%.1f MB)\n", raw, paths.size(),
                static_cast<double>(rawBytes) / 1e6);
    bool ok = true;
    for (int f = 0; f < 3; ++f) {
        std::printf(
            "%-4s export: best %.3f s, %llu shortcuts, ratio export/raw %.2f (target <= 1.5)\n",
            names[f], best[f], static_cast<unsigned long long>(last[f].Items), best[f] / raw);
        ok = ok && last[f].Items == paths.size();
    }
    std::printf(
        "peak memory of a TEXT export above its start: %ld KiB for %llu shortcuts, "
        "%ld KiB for %llu (must not grow with the tree)\n",
        tenth.PeakKiB, static_cast<unsigned long long>(tenth.Items), whole.PeakKiB,
        static_cast<unsigned long long>(whole.Items));
    std::printf(
        "time per 1,000 shortcuts: %.1f ms (progress appears after 0.5 s, about %.0f "
        "shortcuts)\n",
        best[0] * 1e3 * 1000 / paths.size(), 0.5 / best[0] * paths.size());
    return ok ? 0 : 1;
}
