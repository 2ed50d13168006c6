// Profile engine speed: parsing shortcut texts in memory and reading shortcut files.
#include "model/profile.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/shortcut.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// All nine stand in the [Zorvane] section of Shortcut, so with the URL each text should yield ten
// values, 1,000,000 in all.
const char* const kResultKeys[] = {"HTTPStat",    "HTTPStatText", "Size", "Server",   "Date",
                                   "FileTimeLow", "FileTimeHigh", "Stat", "CheckDate"};

std::string Shortcut(int i) {
    return "[DEFAULT]\r\nBASEURL=http://www.example.com/page" + std::to_string(i) +
           ".html\r\n[InternetShortcut]\r\nURL=http://www.example.com/page" + std::to_string(i) +
           ".html\r\nModified=40D1A0B4A3C5C401B4\r\nIconIndex=0\r\n\r\n[Zorvane]\r\n"
           "HTTPStat=200\r\nHTTPStatText=OK\r\nSize=12345\r\nServer=Apache/2.4\r\n"
           "Date=2024/01/02 03:04:05\r\nFileTimeLow=-123456789\r\nFileTimeHigh=31000000\r\n"
           "Stat=1\r\nCheckDate=2024/05/06 7:08:09\r\n";
}

}  // namespace

int main() {
    const int files = 100000;
    std::vector<std::string> texts;
    texts.reserve(files);
    // Made before the clock starts, so building the texts is not timed.
    for (int i = 0; i < files; ++i) texts.push_back(Shortcut(i));
    size_t bytes = 0, found = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < files; ++i) {
        // Moved in, so no copy of the text is timed; texts[i] is not to be used afterwards.
        zv::TProfileText text(std::move(texts[i]));
        bytes += text.Bytes().size();
        if (text.Read("InternetShortcut", "URL")) ++found;
        for (const char* key : kResultKeys)
            if (text.Read("Zorvane", key)) ++found;
    }
    double s = Seconds(t0);
    std::printf(
        "in memory: %d shortcut texts, URL + 9 result keys each: %.1f ms, %.0f ns/file, "
        "%.0f MB/s (%zu values)\n",
        files, s * 1e3, s * 1e9 / files, bytes / s / 1e6, found);

    // 52,428,800 bytes of x, with a newline at 80, 161 and so on, which leaves 80 characters to a
    // line.
    std::string big(50u << 20, 'x');
    for (size_t i = 80; i < big.size(); i += 81) big[i] = '\n';
    // The leading newline ends the cut-off last line, so that [S] starts a line of its own.
    big += "\n[S]\nK=v\n";
    // Built before the clock is reset: unlike the loop above, this times the lookup alone.
    zv::TProfileText bigText(std::move(big));
    t0 = Clock::now();
    auto v = bigText.Read("S", "K");
    s = Seconds(t0);
    std::printf("50 MB of 80-byte lines, key at the end: %.1f ms (%s)\n", s * 1e3,
                v ? v->c_str() : "missing");

    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "zv-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so tmpl is the real folder from here on.
    if (!::mkdtemp(tmpl.data())) return 1;
    const int onDisk = 20000;
    // Each temporary stream closes at the end of its statement, so the files are written out of
    // the program's buffers before the reads are timed.
    for (int i = 0; i < onDisk; ++i)
        std::ofstream(tmpl + "/s" + std::to_string(i) + ".url", std::ios::binary) << Shortcut(i);
    t0 = Clock::now();
    size_t urls = 0;
    for (int i = 0; i < onDisk; ++i)
        urls += !zv::ReadShortcutURL(tmpl + "/s" + std::to_string(i) + ".url").empty();
    s = Seconds(t0);
    std::printf("from disk (page cache): %d ReadShortcutURL: %.1f ms, %.1f us/file (%zu URLs)\n",
                onDisk, s * 1e3, s * 1e6 / onDisk, urls);
    t0 = Clock::now();
    // Rewrites the first 2,000 of the files, which is why the printed time is divided by 2000.
    for (int i = 0; i < 2000; ++i)
        zv::WriteShortcutURL(tmpl + "/s" + std::to_string(i) + ".url", "http://new.example/");
    s = Seconds(t0);
    std::printf("WriteShortcutURL (temporary file, fsync, rename): %.2f ms/file\n", s * 1e3 / 2000);
    fs::remove_all(tmpl);
    return 0;
}
