/*
 * Scans folder trees with a small pool of threads sharing one queue. The constructor queues the
 * start folders, and each worker takes one, reads it without the lock, then queues its subfolders
 * for the others. Queue, busy count, seen set and result maps change only under lock_ once the
 * workers run.
 */
#include "ui/folderscan.h"

#include <algorithm>
#include <utility>

namespace zv {

namespace {
// Enough to keep the disk and a few cores busy; more only contend for the folders.
constexpr unsigned MaxScanThreads = 6;
}  // namespace

TFolderScan::TFolderScan(const std::vector<std::string>& paths, const TScanRule& rule,
                         std::function<void()> done)
    : rule_(rule), done_(std::move(done)) {
    for (const std::string& path : paths) {
        if (!seen_.Enter(path)) continue;
        auto folder = std::make_unique<TURLInfo>();
        InitFolder(*folder, path);
        queue_.push_back(folder.get());
        byPath_.emplace(path, folder.get());
        folders_.push_back(std::move(folder));
    }
    // hardware_concurrency may return 0 when unknown; the clamp then still gives one worker.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, MaxScanThreads);
    // Started last, as Run uses the queue at once. With no paths, done may run before the
    // constructor returns.
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

TFolderScan::~TFolderScan() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

TURLInfo* TFolderScan::Find(const std::string& path) const {
    auto it = byPath_.find(path);
    return it == byPath_.end() ? nullptr : it->second;
}

void TFolderScan::Run() {
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty() || busy_ == 0; });
        if (stop_) return;
        if (queue_.empty()) {
            // Nothing queued and nobody scanning: no folder will come any more.
            if (done_) std::exchange(done_, nullptr)();
            wake_.notify_all();
            return;
        }
        TURLInfo* folder = queue_.front();
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        // The folder is this worker's alone until it is queued as done.
        LoadChildren(*folder, rule_);
        std::vector<std::pair<std::string, std::unique_ptr<TURLInfo>>> found;
        for (const auto& child : folder->Children) {
            if (child->IsURL != 0) continue;
            const std::string path = child->Path();
            auto sub = std::make_unique<TURLInfo>();
            InitFolder(*sub, path);
            found.emplace_back(path, std::move(sub));
        }
        lock.lock();
        // Lowered under the same lock that queues the subfolders, so no worker sees an empty queue
        // and busy_ 0 while some are still to come.
        --busy_;
        for (auto& [path, sub] : found) {
            if (stop_ || !seen_.Enter(path)) continue;
            queue_.push_back(sub.get());
            byPath_.emplace(path, sub.get());
            folders_.push_back(std::move(sub));
        }
        wake_.notify_all();
    }
}

}  // namespace zv
