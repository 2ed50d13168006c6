#pragma once
// Saves of a running check, taken off the worker threads: a worker hands its result over
// and reports at once, so waiting for the disk never holds a probe slot. A few writer
// threads save what they are given; the saves of one file go to one writer, in the order
// given, and Work.Lock keeps them apart from saves of the same file under another name.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zv {

class TResultWriter {
public:
    static constexpr size_t Writers = 32;
    // Saves waiting at most; beyond, a worker saves itself (so that the end of a check
    // never waits long for a backlog).
    static constexpr size_t MaxBacklog = 256;

    TResultWriter() = default;
    ~TResultWriter() { Finish(); }
    TResultWriter(const TResultWriter&) = delete;
    TResultWriter& operator=(const TResultWriter&) = delete;

    // Main thread, when a check starts; false when no writer thread could be had (workers
    // then save themselves).
    bool Start();
    // Worker threads: takes save (which writes the file at path) for a writer; false when
    // the caller must save itself (no writers, or the backlog is full). A save of a file
    // whose earlier save is still queued replaces it; one whose earlier save is being
    // written is queued behind it, whatever the backlog, so the file ends with the newest.
    bool Offer(const std::string& path, std::function<void()> save);
    // Main thread: true when no save is waiting or being written; otherwise false, and
    // notify is called (on a writer thread) once the last one is done.
    bool IdleOrNotify(std::function<void(int, int, int)> notify);
    // Main thread, when the check ends: waits for every save taken, then ends the writers
    // and the run of replaces that Start opened.
    void Finish();

private:
    void Run(size_t index);

    std::mutex lock_;
    std::condition_variable drained_;
    // One per writer, so that a save wakes only the writer of its queue.
    std::deque<std::condition_variable> wake_;
    std::vector<std::deque<std::pair<std::string, std::function<void()>>>> queues_;
    std::unordered_map<std::string, size_t> waiting_;  // saves taken, not yet done, by path
    std::vector<std::thread> threads_;
    size_t pending_ = 0;
    std::function<void(int, int, int)> notify_;  // armed by IdleOrNotify
    bool running_ = false;
    bool run_ = false;  // a replace run (BeginReplaceRun) open from Start to Finish
    bool stopping_ = false;
};

}  // namespace zv
