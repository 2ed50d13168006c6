#pragma once
// Shared by the benchmarks that compare with reading the same files raw.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace zv::bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A field of /proc/self/status in KiB: "VmRSS", or "VmHWM" (the peak).
inline long StatusKiB(const char* field) {
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::string prefix = std::string(field) + ":";
        while (std::fgets(line, sizeof line, f))
            if (std::string(line).rfind(prefix, 0) == 0) {
                std::sscanf(line + prefix.size(), "%ld", &kib);
                break;
            }
        std::fclose(f);
    }
    return kib;
}

// Open, one read and close of every file: the least any reader of them must do.
inline double ReadRaw(const std::vector<std::string>& paths, size_t& bytes) {
    static char buf[65536];
    bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (const auto& path : paths) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) bytes += static_cast<size_t>(n);
        close(fd);
    }
    return Seconds(start);
}

}  // namespace zv::bench
