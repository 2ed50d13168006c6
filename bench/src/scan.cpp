// Folder scanning against reading the same files raw.
//
// Builds a temporary tree of 100,000 shortcuts in 1,000 folders, each file with a stored
// result section, then times (a) LoadChildren of every folder, URL and stored results
// included, and (b) open + read + close of every file. The raw pass runs before and after
// the scans, all on a warm page cache, and the ratio compares the best of each. Memory per
// entry is the heap that the scanned tree holds (entries and nodes), divided by the entries.
// Then zorvane-cli check (results not saved, 100 threads) of 100,000 HTTP shortcuts
// against a loopback server: its peak RSS (--no-check leaves that out, --check-only the
// scans). --cli PATH (again for more) checks with those programs instead, in turn for
// --rounds N rounds, so that two builds meet the same load; ZV_BENCH_WRAP runs each check
// under another program ("heaptrack -o FILE"; its words are split at blanks).
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "loopback_server.h"
#include "model/favorites.h"
#include "support/favtree.h"

namespace {

// ZV_FOLDERS=N: N folders of 100 instead (a quicker run).
const int FolderCount = std::getenv("ZV_FOLDERS") ? std::atoi(std::getenv("ZV_FOLDERS")) : 1000;
constexpr int FilesPerFolder = 100;

// A tree node as lean as a real one can be: text, data, children.
class BenchNode final : public zv::INode {
public:
    BenchNode(std::string text, zv::TURLInfo* data, BenchNode* parent)
        : text_(std::move(text)), data_(data), parent_(parent) {}
    zv::INode* AddChild(const std::string& text, zv::TURLInfo* data) override {
        children_.push_back(std::make_unique<BenchNode>(text, data, this));
        return children_.back().get();
    }
    zv::INode* FirstChild() override { return children_.empty() ? nullptr : children_[0].get(); }
    zv::TURLInfo* Data() const override { return data_; }
    void SetText(const std::string& text) override { text_ = text; }
    void Delete() override {  // the scan deletes only first children (placeholders)
        if (parent_ && !parent_->children_.empty() && parent_->children_[0].get() == this)
            parent_->children_.erase(parent_->children_.begin());
    }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void Invalidate() override {}
    const std::vector<std::unique_ptr<BenchNode>>& Children() const { return children_; }

private:
    std::string text_;
    zv::TURLInfo* data_;
    BenchNode* parent_;
    std::vector<std::unique_ptr<BenchNode>> children_;
};

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

long RssKiB() {
    return zv::bench::StatusKiB("VmRSS");
}

using zv::bench::ReadRaw;
using zv::bench::Seconds;

// FolderCount x FilesPerFolder HTTP shortcuts (2 in 10 of them 404) on the server.
void BuildCheckTree(zv::test::TempFavorites& fav, const zvbench::TLoopbackServer& server) {
    for (int f = 0; f < FolderCount; ++f)
        for (int i = 0; i < FilesPerFolder; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "Folder %04d/Shortcut %03d.url", f, i);
            const int n = f * FilesPerFolder + i;
            std::string url = server.Origin(static_cast<size_t>(n));
            url.append(n % 10 < 8 ? "/ok/" : "/nf/").append(std::to_string(n));
            fav.Shortcut(name, url);
        }
}

// zorvane-cli check of the tree: its peak RSS in KiB, or -1 when it did not run to its end;
// its wall time and its user + system time.
long CheckPeakKiB(const std::string& cli, const zv::test::TempFavorites& fav, double& seconds,
                  double& cpu) {
    const std::string options = fav.Root() + ".ini";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<std::string> words;
        if (const char* w = std::getenv("ZV_BENCH_WRAP"))
            for (std::string word; *w; ++w) {
                if (*w != ' ') word += *w;
                if ((*w == ' ' || w[1] == 0) && !word.empty()) {
                    words.push_back(word);
                    word.clear();
                }
            }
        for (const char* arg : {cli.c_str(), "--options", options.c_str(), "check", "--no-save",
                                "--threads", "100", fav.Root().c_str()})
            words.emplace_back(arg);
        std::vector<char*> args;
        args.reserve(words.size() + 1);
        for (std::string& word : words) args.push_back(word.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    seconds = Seconds(start);
    auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    cpu = secs(usage.ru_utime) + secs(usage.ru_stime);
    std::remove(options.c_str());
    // Exit 1: some links are dead, as planned.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? usage.ru_maxrss : -1;
}

// Each program's check of one tree, in turn for the rounds; false when one failed.
bool CheckPeaks(const std::vector<std::string>& clis, int rounds) {
    zvbench::TLoopbackServer server(4, std::chrono::milliseconds(2));
    zv::test::TempFavorites fav;
    BuildCheckTree(fav, server);
    bool ok = true;
    for (int round = 0; round < rounds; ++round)
        for (const std::string& cli : clis) {
            double seconds = 0, cpu = 0;
            const long kib = CheckPeakKiB(cli, fav, seconds, cpu);
            ok = ok && kib >= 0;
            std::printf(
                "zorvane-cli check --no-save --threads 100 of %d shortcuts: %.1f s (CPU %.1f s), "
                "peak RSS %.1f MiB = %.1f MB   (target <= 60 MB)%s%s\n",
                FolderCount * FilesPerFolder, seconds, cpu, static_cast<double>(kib) / 1024,
                static_cast<double>(kib) * 1024 / 1e6, clis.size() > 1 ? "   " : "",
                clis.size() > 1 ? cli.c_str() : "");
            std::fflush(stdout);
        }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = true, scanTimes = true;
    int checkRounds = 1;
    std::vector<std::string> clis;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-check") == 0) {
            check = false;
        } else if (std::strcmp(argv[i], "--check-only") == 0) {
            scanTimes = false;
        } else if (std::strcmp(argv[i], "--cli") == 0 && i + 1 < argc) {
            clis.emplace_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            checkRounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr,
                         "usage: bench_scan [--no-check | --check-only] [--cli PATH]... "
                         "[--rounds N]\n");
            return 2;
        }
    }
    if (clis.empty())
        clis.push_back(
            (std::filesystem::path(argv[0]).parent_path().parent_path() / "zorvane-cli").string());
    if (!scanTimes) return CheckPeaks(clis, checkRounds) ? 0 : 1;

    zv::test::TempFavorites fav;
    std::printf("building %d shortcuts in %d folders under %s ...\n", FolderCount * FilesPerFolder,
                FolderCount, fav.Root().c_str());
    const std::vector<std::string> paths =
        zv::bench::BuildCheckedTree(fav, FolderCount, FilesPerFolder);

    // Rounds alternate raw reads and scans, so that both meet the same page cache and the
    // same load of the machine; the fastest of each is compared.
    constexpr int Rounds = 5;
    size_t rawBytes = 0;
    ReadRaw(paths, rawBytes);  // warm the page cache
    std::vector<double> raws, scans;
    size_t entries = 0, shortcuts = 0, checked = 0;
    double heapPerEntry = 0, rssPerEntry = 0;
    for (int round = 0; round < Rounds; ++round) {
        raws.push_back(ReadRaw(paths, rawBytes));

        const size_t heapBefore = HeapInUse();
        const long rssBefore = RssKiB();
        auto start = std::chrono::steady_clock::now();
        zv::TURLInfo root;
        zv::InitFolder(root, fav.Root());
        BenchNode rootNode("root", nullptr, nullptr);
        zv::AttachNode(root, &rootNode);
        entries = static_cast<size_t>(zv::LoadChildren(root));
        for (const auto& folderNode : rootNode.Children())
            entries += static_cast<size_t>(zv::LoadChildren(*folderNode->Data()));
        scans.push_back(Seconds(start));
        if (round == 0) {
            heapPerEntry = static_cast<double>(HeapInUse() - heapBefore) / entries;
            rssPerEntry = static_cast<double>(RssKiB() - rssBefore) * 1024 / entries;
        }

        shortcuts = checked = 0;
        for (const auto& folderNode : rootNode.Children())
            for (const auto& node : folderNode->Children())
                if (zv::TURLInfo* e = node->Data(); e && e->IsURL == 1) {
                    ++shortcuts;
                    if (e->Stat == zv::StatValid && e->IsHTTP) ++checked;
                }
        // The entries go with root (their owner), the nodes with rootNode.
    }
    raws.push_back(ReadRaw(paths, rawBytes));

    const double raw = *std::min_element(raws.begin(), raws.end());
    const double scan = *std::min_element(scans.begin(), scans.end());
    auto list = [](const std::vector<double>& v) {
        std::string out;
        char buf[16];
        for (double x : v) {
            std::snprintf(buf, sizeof buf, out.empty() ? "%.3f" : " %.3f", x);
            out += buf;
        }
        return out;
    };
    std::printf("entries: %zu (%zu shortcuts, %zu with stored results loaded)\n", entries,
                shortcuts, checked);
    std::printf("raw read (s):  %s  -> best %.3f s for %.1f MB\n", list(raws).c_str(), raw,
                static_cast<double>(rawBytes) / 1e6);
    std::printf("scan (s):      %s  -> best %.3f s, %.2f us per entry\n", list(scans).c_str(), scan,
                scan * 1e6 / entries);
    std::printf("ratio scan/raw: %.2f (target <= 2.0)\n", scan / raw);
    std::printf("memory per entry: %.0f bytes heap (target <= 1024), %.0f bytes RSS\n",
                heapPerEntry, rssPerEntry);
    std::printf("entry record: %zu bytes (sizeof TURLInfo)\n", sizeof(zv::TURLInfo));
    std::printf("peak RSS of this process after the scans: %.1f MiB\n",
                static_cast<double>(zv::bench::StatusKiB("VmHWM")) / 1024);

    const bool checkRan = !check || CheckPeaks(clis, checkRounds);
    const bool ok = entries == static_cast<size_t>(FolderCount) * (FilesPerFolder + 1) &&
                    checked == shortcuts && checkRan;
    return ok ? 0 : 1;
}
