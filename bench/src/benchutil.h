#pragma once
// Shared by the benchmarks that compare with reading the same files raw.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/favtree.h"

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

// folders x files shortcuts named "Folder %04d/Shortcut %03d.url", each with a stored
// result section, as a checked tree has; also into tenth for the first tenth of the
// folders. The shortcuts' paths, in creation order.
inline std::vector<std::string> BuildCheckedTree(zv::test::TempFavorites& fav, int folders,
                                                 int files,
                                                 zv::test::TempFavorites* tenth = nullptr) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(folders) * files);
    for (int f = 0; f < folders; ++f) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "Folder %04d", f);
        for (int i = 0; i < files; ++i) {
            char name[64], url[96];
            std::snprintf(name, sizeof name, "%s/Shortcut %03d.url", folder, i);
            std::snprintf(url, sizeof url, "http://www.example.com/folder%04d/page%03d.html", f, i);
            std::string section = zv::test::TempFavorites::ResultSection(
                200, "OK", 1000 + i, "Apache/2.4.57", "2024/ 5/12 07:14:03", -2013296768, 31106032,
                1, "2024/05/12 10:31:07");
            const std::string extra =
                "IDList=\r\n[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,2\r\n" + section;
            paths.push_back(fav.Shortcut(name, url, extra));
            if (tenth && f < folders / 10) tenth->Shortcut(name, url, extra);
        }
    }
    return paths;
}

}  // namespace zv::bench
