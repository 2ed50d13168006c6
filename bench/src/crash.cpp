// Checks of 5,000 shortcuts (plain files and hard-linked ones, some larger than a page)
// killed with SIGKILL at random moments while they save their results; after each kill
// every file is parsed and compared with its state before that check.
#include <dirent.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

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
    if (results.size() != 1 || results[0].Keys.size() != 9) return false;
    for (const auto& [key, value] : results[0].Keys) {
        if (key == "httpstattext" || key == "server" || key == "date") continue;
        if (key == "checkdate") {
            double date;
            if (!zv::ParseCheckDate(value, date)) return false;
        } else if (!zv::ParseProfileInt(value)) {
            return false;
        }
    }
    return true;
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
    if (!zv::Work.Start(zv::CheckModeSelection)) _exit(1);
    bool over = false;
    while (!over) {
        uint64_t messages = 0;
        if (read(wake, &messages, sizeof messages) != sizeof messages) continue;
        for (uint64_t i = 0; i < messages && !over; ++i) over = zv::Work.Pump();
    }
    zv::Work.Finish();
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
    fs::remove_all(dir);
    return corrupted || lostURL || tempsLeft ? 1 : 0;
}
