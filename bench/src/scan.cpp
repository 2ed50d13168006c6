// Folder scanning against reading the same files raw.
//
// Builds a temporary tree of 100,000 shortcuts in 1,000 folders, each file with a stored
// result section, then times (a) LoadChildren of every folder, URL and stored results
// included, and (b) open + read + close of every file. The raw pass runs before and after
// the scans, all on a warm page cache, and the ratio compares the best of each. Memory per
// entry is the heap that the scanned tree holds (entries and nodes), divided by the entries.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "model/favorites.h"
#include "support/favtree.h"

namespace {

constexpr int FolderCount = 1000;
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

}  // namespace

int main() {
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

    const bool ok =
        entries == static_cast<size_t>(FolderCount) * (FilesPerFolder + 1) && checked == shortcuts;
    return ok ? 0 : 1;
}
