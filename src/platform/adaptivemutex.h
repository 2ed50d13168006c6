#pragma once
// A mutex for short holds that many threads take at a high rate (the check's scheduler and
// its pool of connections): a taker first spins a little while the holder runs on another
// processor, and sleeps only then. A plain mutex sleeps at once, and each sleep and wake-up
// is two system calls and a switch of threads, costing more than the hold itself. The
// POSIX implementation is in platform/posix/adaptivemutex.cpp.

#include <pthread.h>

namespace zv {

class TAdaptiveMutex {
public:
    TAdaptiveMutex();
    ~TAdaptiveMutex();
    TAdaptiveMutex(const TAdaptiveMutex&) = delete;
    TAdaptiveMutex& operator=(const TAdaptiveMutex&) = delete;

    // Lockable, for std::lock_guard, std::unique_lock and std::condition_variable_any.
    void lock();
    void unlock();
    bool try_lock();

private:
    pthread_mutex_t mutex_;
};

}  // namespace zv
