#include "check/work.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "check/endaction.h"
#include "check/results.h"
#include "settings/option.h"

namespace zv {

namespace {

// Worker stacks, kept for the next worker. A thread on a stack of the system's own is
// given a fresh mapping, a guard page and, when it ends, an madvise of the whole stack:
// four changes of the address space per probe, each stalling every thread of the process
// (TLB shootdowns), which with 100 workers cost more than the probes themselves. A stack
// of ours is mapped once and never touched by the system. Main thread only.
class TStackPool {
public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr size_t Size = 4 * 1024 * 1024;  // the sanitizers' frames are larger
#else
    static constexpr size_t Size = 1024 * 1024;  // libcurl resolves on threads of its own
#endif

    // The usable part, above its guard page; null when no memory can be had.
    void* Take() {
        if (!free_.empty()) {
            void* block = free_.back();
            free_.pop_back();
            return static_cast<char*>(block) + Guard();
        }
        void* block = mmap(nullptr, Size + Guard(), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        mprotect(block, Guard(), PROT_NONE);  // the stack grows down onto it
        return static_cast<char*>(block) + Guard();
    }
    void Give(void* stack) {
        free_.push_back(static_cast<char*>(stack) - Guard());
    }

private:
    static size_t Guard() {
        return static_cast<size_t>(sysconf(_SC_PAGESIZE));
    }
    std::vector<void*> free_;
};

// Never destroyed: a worker reaped while the program exits still gives its stack back.
TStackPool& Stacks() {
    static TStackPool* pool = new TStackPool;
    return *pool;
}

}  // namespace

TCheckThread::~TCheckThread() {
    if (!running_) return;
    pthread_join(thread_, nullptr);
    Stacks().Give(stack_);
}

bool TCheckThread::Resume() {
    void* stack = Stacks().Take();
    if (!stack) return false;
    pthread_attr_t attr;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        started = pthread_attr_setstack(&attr, stack, TStackPool::Size) == 0 &&
                  pthread_create(
                      &thread_, &attr,
                      [](void* self) -> void* {
                          static_cast<TCheckThread*>(self)->Execute();
                          return nullptr;
                      },
                      this) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        Stacks().Give(stack);
        return false;
    }
    stack_ = stack;
    running_ = true;
    return true;
}

void TCheckThread::Execute() {
    Done.store(false, std::memory_order_relaxed);
    Probe(*Entry, "HEAD");
    // After a stop the session is gone: a retry could only turn the answer we already
    // have into "no response", so a stopped worker keeps the HEAD result.
    if (Entry->Stat == StatInvalid && Option.AllowUseGET &&
        !terminated_.load(std::memory_order_relaxed))
        Probe(*Entry, "GET");
    Done.store(true, std::memory_order_release);
    if (NotifyWindow) NotifyWindow(WM_APP_CHECKDONE, CheckDoneParam, CheckDoneParam);
}

TWork::~TWork() {
    // Program exit happens only while no check runs; joining here keeps a stray worker
    // from outliving the scheduler.
    RunList.clear();
}

bool TWork::OpenSession() {
    TSession* session = OpenCurlSession();
    if (!session) return false;
    Session.store(session);
    return true;
}

void TWork::CloseSession() {
    if (TSession* session = Session.load()) CloseCurlSession(session);
    Session.store(nullptr);
}

bool TWork::ClearQueue() {
    TotalNum = 0;
    DoneNum = 0;
    WaitList.clear();
    RunList.clear();
    return true;
}

bool TWork::AddItem(TURLInfo* entry) {
    WaitList.push_back(entry);
    ++TotalNum;
    return true;
}

bool TWork::Start(int32_t mode) {
    if (Busy) return true;
    if (WaitList.empty()) return false;
    if (!OpenSession()) return false;
    Busy = true;
    CheckMode = mode;
    StartTime = Now();
    Pump();
    return true;
}

bool TWork::Pump() {
    if (!Busy) return false;

    for (size_t i = RunList.size(); i-- > 0;) {
        TCheckThread& t = *RunList[i];
        if (!t.Done.load(std::memory_order_acquire)) continue;
        ShowResult(*t.Entry);
        RunList.erase(RunList.begin() + static_cast<std::ptrdiff_t>(i));  // joins
        ++DoneNum;
    }

    const size_t maxNum = static_cast<size_t>(std::clamp(Option.ThreadMaxNum, 1, 100));
    while (!WaitList.empty() && RunList.size() < maxNum) {
        auto t = std::make_unique<TCheckThread>();
        t->NotifyWindow = Notify;
        t->Probe = Probe;
        t->Entry = WaitList.front();
        ResetResult(*t->Entry);
        ShowResult(*t->Entry);
        TCheckThread& started = *t;
        RunList.push_back(std::move(t));
        WaitList.pop_front();
        if (!started.Resume()) {
            // No thread to be had: probe on this thread rather than lose the entry or
            // leave the check waiting for a message that never comes.
            started.Execute();
        }
    }

    return WaitList.empty() && RunList.empty();
}

void TWork::Stop() {
    if (!Busy) return;
    WaitList.clear();
    for (size_t i = RunList.size(); i-- > 0;) {
        TCheckThread& t = *RunList[i];
        t.Terminate();
        Cancel(*t.Entry);
    }
    CloseSession();
    CheckMode = 2;
}

void TWork::Finish() {
    if (!Busy) return;
    Busy = false;
    ClearQueue();
    CloseSession();
    if (CheckMode != 0) return;
    RunCheckEndAction();
}

}  // namespace zv
