#include "check/resultwriter.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "check/work.h"
#include "platform/files.h"

namespace zv {

bool TResultWriter::Start() {
    Finish();
    // The check's saves reuse the old files they take out (until Finish).
    BeginReplaceRun();
    std::lock_guard<std::mutex> guard(lock_);
    run_ = true;
    queues_.assign(Writers, {});
    if (wake_.size() != Writers) wake_ = std::deque<std::condition_variable>(Writers);
    stopping_ = false;
    try {
        for (size_t i = 0; i < Writers; ++i) threads_.emplace_back([this, i] { Run(i); });
    } catch (const std::system_error&) {
        // Fewer writers than asked: those that run serve every queue's share below.
        if (threads_.empty()) return false;
        queues_.resize(threads_.size());
    }
    running_ = true;
    return true;
}

bool TResultWriter::Offer(const std::string& path, std::function<void()> save) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_) return false;
    auto earlier = waiting_.find(path);
    if (pending_ >= MaxBacklog && earlier == waiting_.end()) return false;
    const size_t index = std::hash<std::string>{}(path) % queues_.size();
    auto& queue = queues_[index];
    if (earlier != waiting_.end()) {
        // A newer result of a file whose save has not begun takes its place: the file
        // goes straight from its old content to the newest.
        for (auto& job : queue)
            if (job.first == path) {
                job.second = std::move(save);
                return true;
            }
    }
    queue.emplace_back(path, std::move(save));
    ++waiting_[path];
    ++pending_;
    wake_[index].notify_one();
    return true;
}

void TResultWriter::Run(size_t index) {
    // Below the window and the probes: a busy disk must not take their processor time.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    pthread_setname_np(pthread_self(), "zv-save");  // for top -H and profilers
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_[index].wait(guard, [&] { return stopping_ || !queues_[index].empty(); });
        if (queues_[index].empty()) return;  // stopping, and nothing left
        auto [path, save] = std::move(queues_[index].front());
        queues_[index].pop_front();
        guard.unlock();
        save();
        guard.lock();
        if (--waiting_[path] == 0) waiting_.erase(path);
        if (--pending_ == 0) {
            drained_.notify_all();
            if (auto notify = std::exchange(notify_, nullptr)) {
                guard.unlock();
                notify(WM_APP_CHECKDONE, CheckDoneParam, CheckDoneParam);
                guard.lock();
            }
        }
    }
}

bool TResultWriter::IdleOrNotify(std::function<void(int, int, int)> notify) {
    std::lock_guard<std::mutex> guard(lock_);
    if (pending_ == 0) return true;
    notify_ = std::move(notify);
    return false;
}

void TResultWriter::Finish() {
    std::unique_lock<std::mutex> guard(lock_);
    if (!threads_.empty()) {
        running_ = false;
        drained_.wait(guard, [&] { return pending_ == 0; });
        stopping_ = true;
        for (auto& wake : wake_) wake.notify_all();
        guard.unlock();
        for (auto& t : threads_) t.join();
        guard.lock();
        threads_.clear();
    }
    if (std::exchange(run_, false)) EndReplaceRun();
}

}  // namespace zv
