// What the disk under a folder charges for the parts of a save, without the program around
// them: small files (200 bytes, 20 folders) rewritten and flushed one by one from N
// threads, their blocks freed and taken anew (truncated, then written) or written over;
// batches of them flushed by one syncfs; and files moved between two folders by 32
// threads at once, by rename and by a link and the removal of the old name. The folder is
// beside the build unless ZV_BENCH_DIR names another (--files N: how many, default 2,000).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string Text(200, 'x');

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs f(i) for every i below n on threads threads; the wall time.
double OnThreads(int threads, int n, const std::function<void(int)>& f) {
    std::atomic<int> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < n;) f(i);
        });
    for (auto& t : pool) t.join();
    return Seconds(start);
}

void Rewrite(int fd, int i, bool overWrite) {
    const size_t size = Text.size() - static_cast<size_t>(i % 7);
    if (!overWrite && ftruncate(fd, 0) != 0) std::perror("ftruncate");
    if (pwrite(fd, Text.data(), size, 0) != static_cast<ssize_t>(size)) std::perror("pwrite");
    if (overWrite && ftruncate(fd, static_cast<off_t>(size)) != 0) std::perror("ftruncate");
}

void Report(const char* what, double secs, int n) {
    std::printf("%-58s %7.3f s  %6.0f us a file\n", what, secs, secs / n * 1e6);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int n = 2000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--files") n = std::max(100, std::atoi(argv[++i]));
    const fs::path self = fs::absolute(argv[0]);
    const fs::path base =
        std::getenv("ZV_BENCH_DIR") ? fs::path(std::getenv("ZV_BENCH_DIR")) : self.parent_path();
    std::string tmpl = (base / "zv-bench-flush-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path dir = tmpl;
    std::vector<int> fds(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::string folderName = "d", fileName = "f";
        folderName += std::to_string(i % 20);
        fileName += std::to_string(i);
        const fs::path folder = dir / folderName;
        fs::create_directories(folder);
        const std::string path = (folder / fileName).string();
        std::ofstream(path) << Text;
        fds[static_cast<size_t>(i)] = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    sync();
    char what[96];
    for (const bool overWrite : {false, true})
        for (const int threads : {1, 8, 32, 128}) {
            const double t = OnThreads(threads, n, [&](int i) {
                Rewrite(fds[static_cast<size_t>(i)], i, overWrite);
                fsync(fds[static_cast<size_t>(i)]);
            });
            std::snprintf(what, sizeof what, "%s, fsync each, %d threads",
                          overWrite ? "written over" : "truncated and written", threads);
            Report(what, t, n);
        }
    for (const int batch : {8, 32, 100, 500}) {
        const auto start = Clock::now();
        for (int first = 0; first < n; first += batch) {
            for (int i = first; i < std::min(n, first + batch); ++i)
                Rewrite(fds[static_cast<size_t>(i)], i, true);
            syncfs(fds[static_cast<size_t>(first)]);
        }
        std::snprintf(what, sizeof what, "written over, one syncfs per %d files", batch);
        Report(what, Seconds(start), n);
    }
    for (const int fd : fds) close(fd);

    // Moves between two folders while 32 threads move at once.
    const fs::path from = dir / "from", to = dir / "to";
    fs::create_directories(from);
    fs::create_directories(to);
    for (int i = 0; i < n; ++i) std::ofstream(from / std::to_string(i)) << Text;
    sync();
    const double renamed = OnThreads(32, n, [&](int i) {
        const std::string name = std::to_string(i);
        if (rename((from / name).c_str(), (to / name).c_str()) != 0) std::perror("rename");
    });
    Report("moved by rename, 32 threads", renamed, n);
    const double linked = OnThreads(32, n, [&](int i) {
        const std::string name = std::to_string(i);
        if (link((to / name).c_str(), (from / name).c_str()) != 0 ||
            unlink((to / name).c_str()) != 0)
            std::perror("link");
    });
    Report("moved by link and unlink, 32 threads", linked, n);
    fs::remove_all(dir);
    return 0;
}
