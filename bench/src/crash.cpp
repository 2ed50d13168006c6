// Checks of 5,000 shortcuts (plain files and hard-linked ones, some larger than a page)
// killed with SIGKILL at random moments while they save their results; after each kill
// every file is parsed and compared with its state before that check. Then one check with
// another program editing the shortcuts meanwhile (appending a section, rewriting the URL
// as an editor saves, renaming, deleting): no edit may be lost, no file come back.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "check/results.h"
#include "check/work.h"
#include "loopback_server.h"
#include "model/checkdate.h"
#include "model/favorites.h"
#include "model/profile.h"
#include "platform/files.h"
#include "settings/option.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using TReading = std::vector<zv::TProfileText::TSectionReading>;

constexpr int Shortcuts = 5000;
constexpr int Folders = 50;
constexpr int Kills = 25;

std::string PathFor(int i) {
    static const char* const kinds[10] = {"ok", "ok", "ok", "ok",     "ok",
                                          "ok", "ok", "nf", "nohead", "redir"};
    return std::string("/") + kinds[i % 10] + "/" + std::to_string(i);
}

struct TFile {
    std::string Path;
    std::string URL;
    TReading Original;  // without the result section
    TReading Results;   // the result section before the current check (empty: none)
};

void Split(const std::string& bytes, TReading& rest, TReading& results) {
    rest.clear();
    results.clear();
    for (auto& section : zv::TProfileText(bytes).Reading())
        (section.Name == "zorvane" ? results : rest).push_back(std::move(section));
}

// A result section as a save writes it: the nine keys, each value well formed.
bool CompleteResults(const TReading& results) {
    if (results.size() != 1) return false;
    // The nine result keys, and LastValid (a dead result over a valid one) or Suspect.
    size_t extra = 0;
    for (const auto& [key, value] : results[0].Keys) {
        if (key == "httpstattext" || key == "server" || key == "date") continue;
        if (key == "suspect") {
            ++extra;
        } else if (key == "checkdate" || key == "lastvalid") {
            extra += key == "lastvalid";
            double date;
            if (!zv::ParseCheckDate(value, date)) return false;
        } else if (!zv::ParseProfileInt(value)) {
            return false;
        }
    }
    return results[0].Keys.size() == 9 + extra;
}

// The check itself, in a child process: the engine as zorvane-cli runs it, results saved.
[[noreturn]] void RunCheck(const std::vector<TFile>& files) {
    zv::Option.ThreadMaxNum = 100;
    zv::Option.CheckTimeOut = 10;
    zv::Option.OffAutoSaveResult = false;
    std::vector<std::unique_ptr<zv::TURLInfo>> entries;
    for (const TFile& f : files) {
        auto entry = std::make_unique<zv::TURLInfo>();
        zv::InitShortcut(*entry, f.Path);
        entries.push_back(std::move(entry));
    }
    const int wake = eventfd(0, EFD_CLOEXEC);
    zv::Work.Notify = [wake](int, int, int) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
    };
    for (auto& e : entries) zv::Work.AddItem(e.get());
    if (!zv::Work.Start(zv::CheckConfigOf(zv::Option, zv::CheckModeSelection))) _exit(1);
    bool over = false;
    while (!over) {
        uint64_t messages = 0;
        if (read(wake, &messages, sizeof messages) != sizeof messages) continue;
        for (uint64_t i = 0; i < messages && !over; ++i) over = zv::Work.HandleCompletion();
    }
    _exit(0);
}

pid_t StartCheck(const std::vector<TFile>& files) {
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) RunCheck(files);
    return pid;
}

int TempFilesIn(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().rfind(".zv-", 0) == 0) ++n;
    return n;
}

enum class TEdit { Append, URL, Rename, Delete };

struct TEdited {
    size_t File;
    TEdit Edit;
    std::string Value;  // the section's name or the new URL
};

bool AppendTo(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
}

// An editor's save: read, change the URL, write a new file and rename it over the old.
bool SaveWithURL(const std::string& path, const std::string& url) {
    std::string bytes;
    if (!zv::ReadFileBytes(path, bytes)) return false;
    zv::TProfileText text(std::move(bytes));
    if (!text.Write("InternetShortcut", "URL", url)) return false;
    const std::string tmp = path + ".editor-tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text.Bytes();
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// While a check runs in pid, edits a different random shortcut every period, each once.
std::vector<TEdited> EditDuringCheck(const std::vector<TFile>& files, pid_t pid, double period,
                                     std::mt19937& random) {
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<TEdited> done;
    int status = 0;
    for (const size_t i : order) {
        if (waitpid(pid, &status, WNOHANG) == pid) return done;
        const std::string& path = files[i].Path;
        const TEdit edit = static_cast<TEdit>(random() % 4);
        bool ok = false;
        std::string value;
        switch (edit) {
            case TEdit::Append:
                value = "Edit" + std::to_string(i);
                ok = AppendTo(path, "[" + value + "]\r\nk=v\r\n");
                break;
            case TEdit::URL:
                value = files[i].URL + "?edited";
                ok = SaveWithURL(path, value);
                break;
            case TEdit::Rename:
                ok = std::rename(path.c_str(), (path + ".renamed").c_str()) == 0;
                break;
            case TEdit::Delete:
                ok = unlink(path.c_str()) == 0;
                break;
        }
        if (ok) done.push_back({i, edit, value});
        std::this_thread::sleep_for(std::chrono::duration<double>(period));
    }
    waitpid(pid, &status, 0);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = static_cast<unsigned>(std::random_device{}());
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--seed") seed = static_cast<unsigned>(std::atoi(argv[++i]));
    zvbench::TLoopbackServer server(4, std::chrono::milliseconds(5));

    std::string tmpl = (fs::temp_directory_path() / "zv-bench-crash-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    const fs::path tree = dir / "Favorites", links = dir / "links";
    fs::create_directories(links);
    std::vector<TFile> files;
    for (int i = 0; i < Shortcuts; ++i) {
        const fs::path folder = tree / ("f" + std::to_string(i % Folders));
        fs::create_directories(folder);
        TFile f;
        f.Path = (folder / ("s" + std::to_string(i) + ".url")).string();
        f.URL = server.Origin(static_cast<size_t>(i / 10)) + PathFor(i);
        std::string bytes;
        // Every twentieth file is larger than a page, with its URL after the first page.
        if (i % 20 == 0) bytes = "[Notes]\r\ntext=" + std::string(5000, 'n') + "\r\n";
        bytes += "[InternetShortcut]\r\nURL=" + f.URL + "\r\n";
        std::ofstream(f.Path, std::ios::binary) << bytes;
        // Every other file has a second link outside the tree: rewritten in place.
        if (i % 2 == 1) fs::create_hard_link(f.Path, links / ("s" + std::to_string(i) + ".url"));
        Split(bytes, f.Original, f.Results);
        files.push_back(std::move(f));
    }

    std::printf("shortcuts %d in %d folders (half hard-linked, 5%% over a page), seed %u\n",
                Shortcuts, Folders, seed);
    // One whole check first: how long a check takes, and results in every file.
    auto start = Clock::now();
    int status = 0;
    waitpid(StartCheck(files), &status, 0);
    const double whole = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("a whole check: %.2f s\n", whole);

    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.0, whole);
    int corrupted = 0, lostURL = 0, tempsAfterKills = 0;
    for (int k = 0; k < Kills; ++k) {
        for (TFile& f : files) {
            std::string bytes;
            zv::ReadFileBytes(f.Path, bytes);
            TReading rest;
            Split(bytes, rest, f.Results);
        }
        const pid_t pid = StartCheck(files);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        for (const TFile& f : files) {
            std::string bytes;
            TReading rest, results;
            const bool read = zv::ReadFileBytes(f.Path, bytes);
            Split(bytes, rest, results);
            const bool urlKept =
                read && zv::TProfileText(bytes).Read("InternetShortcut", "URL") == f.URL;
            const bool intact = read && bytes.find('\0') == std::string::npos &&
                                rest == f.Original &&
                                (results == f.Results || CompleteResults(results));
            lostURL += urlKept ? 0 : 1;
            corrupted += intact ? 0 : 1;
        }
        tempsAfterKills += TempFilesIn(dir);
    }
    // A last whole check removes what the kills left in the folders it saves into.
    waitpid(StartCheck(files), &status, 0);
    const int tempsLeft = TempFilesIn(dir);

    std::printf("kills: %d\n", Kills);
    std::printf("files corrupted: %d\n", corrupted);
    std::printf("files that lost their URL: %d\n", lostURL);
    std::printf("temporary files left: %d (found right after the kills: %d)\n", tempsLeft,
                tempsAfterKills);
    std::printf("targets: 0, 0, 0, 0\n");

    // A whole check with another program editing: about a third of the shortcuts, spread
    // over the time a check takes.
    const pid_t pid = StartCheck(files);
    const std::vector<TEdited> edits =
        EditDuringCheck(files, pid, whole / (Shortcuts / 3.0), random);
    int counts[4] = {}, lost = 0, revived = 0;
    for (const TEdited& e : edits) {
        ++counts[static_cast<int>(e.Edit)];
        const std::string& path = files[e.File].Path;
        std::string bytes;
        const bool there = zv::ReadFileBytes(path, bytes);
        const zv::TProfileText text(bytes);
        switch (e.Edit) {
            case TEdit::Append:
                lost += there && text.Read(e.Value, "k") == "v" ? 0 : 1;
                break;
            case TEdit::URL:
                lost += there && text.Read("InternetShortcut", "URL") == e.Value ? 0 : 1;
                break;
            case TEdit::Rename:
            case TEdit::Delete:
                revived += fs::exists(fs::symlink_status(path)) ? 1 : 0;
                break;
        }
    }
    std::printf(
        "with a concurrent editor: %zu edits (%d sections appended, %d URLs rewritten, %d "
        "renamed, %d deleted): edits lost %d, files revived %d (targets 0, 0)\n",
        edits.size(), counts[0], counts[1], counts[2], counts[3], lost, revived);
    fs::remove_all(dir);
    return corrupted || lostURL || tempsLeft || lost || revived ? 1 : 0;
}
