#pragma once
// The check scheduler and its worker threads.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "check/probe.h"
#include "model/urlinfo.h"

namespace zv {

inline constexpr int WM_APP_CHECKDONE = 0x8000 + 100;  // WM_APP + 100
inline constexpr int CheckDoneParam = 123;

class TCheckThread {
public:
    TCheckThread() = default;  // created suspended
    ~TCheckThread();           // joins a thread that is still running
    void Resume();
    void Terminate() { terminated_.store(true, std::memory_order_relaxed); }
    void Execute();

    std::atomic<bool> Done{false};  // release by the worker, acquire by Pump
    TURLInfo* Entry = nullptr;

private:
    std::thread thread_;
    std::atomic<bool> terminated_{false};
};

class TWork {
public:
    TSession* Session = nullptr;
    bool Busy = false;
    int32_t CheckMode = 0;
    double StartTime = 0;
    int32_t TotalNum = 0;
    int32_t DoneNum = 0;
    std::deque<TURLInfo*> WaitList;
    std::vector<std::unique_ptr<TCheckThread>> RunList;
    std::mutex Lock;

    bool OpenSession();
    void CloseSession();
    bool ClearQueue();
    bool AddItem(TURLInfo* entry);
    bool Start(int32_t mode);
    // True when the check is over. A Pump while no check runs (a late completion
    // message of a check that has already ended) does nothing and returns false.
    bool Pump();
    void Stop();
    void Finish();

    // Seams. Notify is called by worker threads and must deliver
    // (WM_APP_CHECKDONE, 123, 123) to the main thread.
    std::function<void(int msg, int wparam, int lparam)> Notify;
    std::function<void(TURLInfo&, const char*)> Probe = ProbeURL;
};

extern TWork Work;

}  // namespace zv
