// Bookmark import against writing the same shortcut files directly, and its peak memory.
//
// Makes 100,000 bookmarks in 2,000 folders (50 each, with added dates) as each source
// kind: bookmark HTML, a Chromium Bookmarks file and a places.sqlite with Firefox's
// tables. Times (a) LoadBookmarkSource + ImportBookmarks of each into an empty folder, as
// zorvane-cli import does, against (b) a plain loop of mkdir and open/write/close making
// the same tree with the same bytes. Each import runs in a child process of its own, so
// its peak resident memory (VmHWM) above its start is the import's.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "benchutil.h"
#include "import/bookmarks.h"
#include "import/placesfixture.h"
#include "import/sources.h"
#include "support/favtree.h"

namespace {

using zv::bench::Seconds;

constexpr int FolderCount = 2000;
constexpr int LinksPerFolder = 50;
// 1600000000 is 2020-09-13 12:26:40 UTC. HTMLSource repeats it as a literal and Direct writes it
// out as text, so a change here must be made in both as well.
constexpr int64_t Added = 1600000000;  // seconds since 1970

std::string FolderTitle(int f) {
    char text[32];
    std::snprintf(text, sizeof text, "Folder %04d", f);
    return text;
}

std::string LinkTitle(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "Bookmark %03d", i);
    return text;
}

std::string LinkURL(int f, int i) {
    char text[96];
    std::snprintf(text, sizeof text, "https://www.example.com/folder%04d/page%03d.html", f, i);
    return text;
}

std::string HTMLSource() {
    std::string out =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
        "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n"
        "<DL><p>\n";
    for (int f = 0; f < FolderCount; ++f) {
        out += "    <DT><H3 ADD_DATE=\"1600000000\">" + FolderTitle(f) + "</H3>\n    <DL><p>\n";
        for (int i = 0; i < LinksPerFolder; ++i)
            out += "        <DT><A HREF=\"" + LinkURL(f, i) + "\" ADD_DATE=\"1600000000\">" +
                   LinkTitle(i) + "</A>\n";
        out += "    </DL><p>\n";
    }
    return out + "</DL><p>\n";
}

// In 64 bits the stamp is (1600000000 + 11644473600) * 1000000 = 13244473600000000, written as a
// quoted string because Chromium stores its dates that way. The commas go before each element but
// the first, since JSON allows none after the last.
std::string ChromiumSource() {
    // date_added: microseconds since 1601.
    const std::string added = std::to_string((Added + 11644473600LL) * 1000000);
    std::string out =
        "{\"roots\": {\"bookmark_bar\": {\"type\": \"folder\", \"name\": \"Bar\", "
        "\"children\": [\n";
    for (int f = 0; f < FolderCount; ++f) {
        out += std::string(f ? "," : "") + "{\"type\": \"folder\", \"name\": \"" + FolderTitle(f) +
               "\", \"date_added\": \"" + added + "\", \"children\": [\n";
        for (int i = 0; i < LinksPerFolder; ++i)
            out += std::string(i ? "," : "") + "{\"type\": \"url\", \"name\": \"" + LinkTitle(i) +
                   "\", \"url\": \"" + LinkURL(f, i) + "\", \"date_added\": \"" + added + "\"}\n";
        out += "]}\n";
    }
    return out + "]}}, \"version\": 1}\n";
}

// Fills the places.sqlite at path. Item type 2 is a folder and 1 a link, and dates are
// microseconds since 1970, so 1600000000 becomes 1600000000000000.
void FirefoxSource(const std::string& path) {
    zv::test::MakePlaces(path);
    sqlite3* db = zv::test::OpenPlaces(path);
    // One transaction holds all 102,000 AddItem calls; outside of it SQLite would commit each
    // statement by itself, which is far slower.
    zv::test::Sql(db, "BEGIN");
    for (int f = 0; f < FolderCount; ++f) {
        const int64_t folder =
            zv::test::AddItem(db, 2, zv::test::kToolbar, f, FolderTitle(f), "", Added * 1000000);
        for (int i = 0; i < LinksPerFolder; ++i)
            zv::test::AddItem(db, 1, folder, i, LinkTitle(i), LinkURL(f, i), Added * 1000000);
    }
    zv::test::Sql(db, "COMMIT");
    // Closed before Run forks its children, because an SQLite connection must not be carried
    // across a fork.
    sqlite3_close(db);
}

// InChild sends this struct through a pipe as raw bytes, so its members must stay plain values: a
// string or vector would arrive as a pointer into the child's memory.
struct TRun {
    double Seconds = 0, ReadSeconds = 0;  // the whole import; its reading of the source
    long PeakKiB = 0;
    int Shortcuts = 0;
};

// Runs inside the child of InChild. If the source can't be loaded, the result keeps its zeros; if
// the import itself fails, the message is printed and the time and the report's count are still
// returned.
TRun Import(const std::string& source, const std::string& into) {
    // Taken before anything is loaded, so that the pages the child has from its parent at the fork
    // are not charged to the import.
    const long before = zv::bench::StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    TRun r;
    zv::TBookmark root;
    std::string error;
    if (!zv::LoadBookmarkSource(source, zv::TBookmarkFormat::Unknown, "/nonexistent", root,
                                error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return r;
    }
    r.ReadSeconds = Seconds(start);
    ::mkdir(into.c_str(), 0777);
    zv::TImportReport report;
    if (!zv::ImportBookmarks(root, into, false, report))
        std::fprintf(stderr, "%s\n", report.Error.c_str());
    r.Seconds = Seconds(start);
    // VmHWM is a high-water mark, so it still holds the peak after the import has freed memory.
    r.PeakKiB = zv::bench::StatusKiB("VmHWM") - before;
    r.Shortcuts = report.Shortcuts;
    return r;
}

// The same tree with the same bytes, the least a writer of it must do.
TRun Direct(const std::string& into) {
    const auto start = std::chrono::steady_clock::now();
    ::mkdir(into.c_str(), 0777);
    const std::string bar = into + "/Bar";
    ::mkdir(bar.c_str(), 0777);
    TRun r;
    for (int f = 0; f < FolderCount; ++f) {
        const std::string dir = bar + "/" + FolderTitle(f);
        ::mkdir(dir.c_str(), 0777);
        for (int i = 0; i < LinksPerFolder; ++i) {
            const std::string content = "[InternetShortcut]\r\nURL=" + LinkURL(f, i) +
                                        "\r\n[Zorvane]\r\nImportAdded=2020/09/13 12:26:40\r\n";
            const std::string path = dir + "/" + LinkTitle(i) + ".url";
            // O_EXCL makes an existing file an error, so the count covers only files created by
            // this call; into has to be a new path, as Run makes sure.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()))
                ++r.Shortcuts;
            ::close(fd);
        }
    }
    r.Seconds = Seconds(start);
    return r;
}

// Runs body in a forked child and hands its TRun back through a pipe. A child that ends without
// sending a whole struct gives a TRun of zeros.
template <typename F>
TRun InChild(F body) {
    int fds[2];
    TRun r;
    if (pipe(fds) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        const TRun got = body();
        const ssize_t n = write(fds[1], &got, sizeof got);
        // _exit leaves out the flushing of stdio, so text that the parent had buffered before the
        // fork is not printed a second time.
        _exit(n == static_cast<ssize_t>(sizeof got) ? 0 : 1);
    }
    // The parent's copy of the write end has to go first: while it is open, read would wait
    // forever for a child that died without writing.
    close(fds[1]);
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = TRun();
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

int Run() {
    zv::test::TempFavorites src, out;
    std::printf(
        "making %d bookmarks in %d folders as bookmark HTML, Chromium JSON and "
        "places.sqlite under %s ...\n",
        FolderCount * LinksPerFolder, FolderCount, src.Root().c_str());
    const std::string html = src.File("bookmarks.html", HTMLSource());
    const std::string json = src.File("Bookmarks", ChromiumSource());
    // Created empty to get its path; FirefoxSource then makes the database there.
    const std::string places = src.File("places.sqlite", "");
    FirefoxSource(places);
    for (const std::string& file : {html, json, places})
        std::printf("  %s: %.1f MB\n", file.c_str(),
                    static_cast<double>(std::filesystem::file_size(file)) / 1e6);

    const char* const names[] = {"HTML", "Chromium", "Firefox"};
    const std::string sources[] = {html, json, places};
    constexpr int Rounds = 3;
    double direct = 1e9, best[3] = {1e9, 1e9, 1e9}, read[3] = {1e9, 1e9, 1e9};
    TRun last[3];
    // Numbers the targets through all rounds, so none is used twice: round 0 takes direct0 and
    // import1 to import3, round 1 begins with direct4.
    int n = 0;
    for (int round = 0; round < Rounds; ++round) {
        const std::string into = out.Path("direct" + std::to_string(n++));
        const TRun d = Direct(into);
        direct = std::min(direct, d.Seconds);
        std::filesystem::remove_all(into);
        for (int s = 0; s < 3; ++s) {
            const std::string target = out.Path("import" + std::to_string(n++));
            last[s] = InChild([&] { return Import(sources[s], target); });
            best[s] = std::min(best[s], last[s].Seconds);
            read[s] = std::min(read[s], last[s].ReadSeconds);
            std::filesystem::remove_all(target);
        }
    }
    std::printf("direct open/write/close: best %.3f s for %d shortcuts\n", direct,
                FolderCount * LinksPerFolder);
    // The exit code depends on the counts alone: each source has to end its last round with
    // 100,000 shortcuts. The ratio and its target are only printed.
    bool ok = true;
    for (int s = 0; s < 3; ++s) {
        std::printf(
            "%-8s import: best %.3f s (reading the source %.3f s), %d shortcuts, ratio "
            "import/direct %.2f (target <= 1.5), peak memory %.1f MiB\n",
            names[s], best[s], read[s], last[s].Shortcuts, best[s] / direct,
            static_cast<double>(last[s].PeakKiB) / 1024);
        ok = ok && last[s].Shortcuts == FolderCount * LinksPerFolder;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
