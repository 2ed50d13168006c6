#pragma once
// The scan of many folders for the recursive list, on worker threads, apart from the tree:
// the window stays responsive while the files are read, and the tree is touched only by
// the main thread, which takes the scanned entries over when all are done.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "model/favorites.h"

namespace zv {

class TFolderScan {
public:
    // Scans the folders of these paths and every folder below them, each real folder once
    // (links); Done runs once on a worker thread when all are scanned (not after Cancel).
    TFolderScan(const std::vector<std::string>& paths, const TScanRule& rule,
                std::function<void()> done);
    // Cancels and waits for the workers (a folder's scan at most).
    ~TFolderScan();
    TFolderScan(const TFolderScan&) = delete;
    TFolderScan& operator=(const TFolderScan&) = delete;

    // After Done, main thread: the scanned folder of a path (see AdoptChildren), else null.
    TURLInfo* Find(const std::string& path) const;

private:
    void Run();

    TScanRule rule_;
    std::function<void()> done_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<TURLInfo*> queue_;  // folders to scan, owned by folders_
    int busy_ = 0;                 // workers scanning a folder
    bool stop_ = false;
    TWalkPath seen_;  // the real folders queued so far
    std::vector<std::unique_ptr<TURLInfo>> folders_;
    std::unordered_map<std::string, TURLInfo*> byPath_;
    std::vector<std::thread> threads_;
};

}  // namespace zv
