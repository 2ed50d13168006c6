#include "check/work.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "check/endaction.h"
#include "check/probe.h"
#include "check/results.h"
#include "check/retryafter.h"
#include "model/checkdate.h"
#include "settings/option.h"

namespace zv {

using Clock = std::chrono::steady_clock;

// Threads a Pump makes at most (see Pump): on a loaded machine each can take milliseconds.
constexpr int GrowPerPump = 4;

// Pushes job onto a lock-free list through its link; true when the list was empty.
bool PushJob(std::atomic<TCheckThread*>& list, TCheckThread* job,
             TCheckThread* TCheckThread::*link) {
    TCheckThread* head = list.load(std::memory_order_relaxed);
    do job->*link = head;
    while (!list.compare_exchange_weak(head, job, std::memory_order_release,
                                       std::memory_order_relaxed));
    return head == nullptr;
}

// The whole list, oldest first.
std::vector<TCheckThread*> TakeJobs(std::atomic<TCheckThread*>& list,
                                    TCheckThread* TCheckThread::*link) {
    std::vector<TCheckThread*> jobs;
    for (TCheckThread* job = list.exchange(nullptr, std::memory_order_acquire); job;
         job = job->*link)
        jobs.push_back(job);
    std::reverse(jobs.begin(), jobs.end());
    return jobs;
}

// The stacks of one pool's threads, in one mapping made with the pool: glibc gives the
// pages of a stack it made back to the system as its thread ends (a madvise, and with it a
// TLB shoot-down on every processor that runs the process, for each of a hundred threads:
// a tenth of the workers' processor time in a check of 20,000 URLs), and it makes each
// stack with an mmap and an mprotect of its own. The pool's end unmaps them all at once,
// after the joins.
class TStacks {
public:
    TStacks(size_t count, size_t size) : size_(RoundToPages(size) + Page()) {
        void* base = ::mmap(nullptr, size_ * count, PROT_NONE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return;  // glibc makes the stacks then
        base_ = static_cast<char*>(base);
        count_ = count;
    }
    ~TStacks() {
        if (base_) ::munmap(base_, size_ * count_);
    }
    TStacks(const TStacks&) = delete;
    TStacks& operator=(const TStacks&) = delete;

    // Gives the next stack to attr, the page below it left as its guard; false when none is
    // left or it cannot be had (attr is then unchanged).
    bool Next(pthread_attr_t& attr) {
        if (used_ >= count_) return false;
        char* low = base_ + used_ * size_ + Page();
        if (::mprotect(low, size_ - Page(), PROT_READ | PROT_WRITE) != 0 ||
            pthread_attr_setstack(&attr, low, size_ - Page()) != 0)
            return false;
        ++used_;
        return true;
    }

private:
    static size_t Page() {
        static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        return page;
    }
    static size_t RoundToPages(size_t n) { return (n + Page() - 1) / Page() * Page(); }

    char* base_ = nullptr;
    size_t count_ = 0, used_ = 0;
    const size_t size_;  // a stack with its guard page
};

// The worker threads of one check: each runs the probes of an entry, then, under the
// scheduler's lock, hands it back and takes the next one itself, until the check ends. A
// thread per probe cost more than the probe on a keep-alive server (its creation, its end
// and the context switches around them), and so did a hand-over through the main thread
// (two wake-ups per entry), so the threads are made as entries need them, at most
// ThreadMax, and serve the whole check; the main thread is woken only to show the progress,
// once for however many entries have ended since it last looked.
class TWorkerPool {
public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr size_t StackSize = 4 * 1024 * 1024;  // the sanitizers' frames are larger
#else
    static constexpr size_t StackSize = 1024 * 1024;  // libcurl resolves on threads of its own
#endif

    TWorkerPool(TWork& work, TNotifier notify, size_t threadMax)
        : stacks_(threadMax, StackSize),
          work_(work),
          notify_(std::move(notify)),
          endedFault_(work.EndedFault),
          threadEndFault_(work.ThreadEndFault) {}
    // Lets the threads end once nothing is queued, and joins them.
    ~TWorkerPool() {
        Quit();
        for (pthread_t thread : threads_) pthread_join(thread, nullptr);
    }
    // Main thread, once every entry has ended: from here on the threads neither take work
    // nor send a message (one being sent is waited for); they only end, so that the pool
    // can be joined on another thread while the scheduler starts the next check.
    void Retire() {
        Quit();
        std::lock_guard mute(notifyLock_);
        muted_ = true;
    }
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Main thread: the threads made so far.
    size_t Size() const {
        return threads_.size();
    }
    // Main thread: one more thread; false when the system (or fault, a test seam) has none.
    bool Grow(const TThreadFault& fault) {
        if (fault && fault()) return false;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return false;
        if (!stacks_.Next(attr)) pthread_attr_setstacksize(&attr, StackSize);
        pthread_t thread{};
        const bool started = pthread_create(
                                 &thread, &attr,
                                 [](void* self) -> void* {
                                     static_cast<TWorkerPool*>(self)->Run();
                                     return nullptr;
                                 },
                                 this) == 0;
        pthread_attr_destroy(&attr);
        if (!started) return false;
        threads_.push_back(thread);
        return true;
    }
    // Main thread, under the scheduler's lock: the next idle thread takes the job.
    void SubmitLocked(TCheckThread* job) {
        queue_.push_back(job);
        ++submitted_;
    }
    // Main thread, after the lock: wakes the idle threads for the jobs submitted.
    void Wake() {
        for (; submitted_ > 0; --submitted_) ready_.notify_one();
    }

private:
    void Quit() {
        {
            std::lock_guard lock(work_.lock_);
            quit_ = true;
        }
        ready_.notify_all();
    }

    void Run() {
        // Named, so that top -H and a profiler tell the probes from the rest (by the thread
        // itself: another thread's name is set through a file in /proc).
        pthread_setname_np(pthread_self(), "zv-check");
        TCheckThread* job = nullptr;
        for (;;) {
            bool notify = false, quit = false;
            {
                std::unique_lock lock(work_.lock_);
                if (job) {
                    if (endedFault_) endedFault_(*job->Entry);
                    notify = work_.EndedLocked(job);  // Pump may reuse job from here on
                }
                job = nullptr;
                for (;;) {
                    if (!queue_.empty()) {
                        job = queue_.front();
                        queue_.pop_front();
                        break;
                    }
                    if ((quit = quit_)) break;
                    if ((job = work_.TakeLocked(true))) {
                        PushJob(work_.shown_, job, &TCheckThread::NextShown);  // for the next Pump
                        // Every thread busy and more may start: Pump is to make threads.
                        if (work_.NextLocked() != THostCap::None)
                            work_.wantThreads_.store(true, std::memory_order_relaxed);
                        break;
                    }
                    if (notify) break;  // the message goes out before the wait
                    ready_.wait(lock);
                }
            }
            if (notify && notify_) {
                std::shared_lock mute(notifyLock_);
                if (!muted_) notify_(WM_APP_CHECKDONE, CheckDoneParam, CheckDoneParam);
            }
            if (job)
                job->Execute();
            else if (quit) {
                if (threadEndFault_) threadEndFault_();
                return;
            }
        }
    }

    TStacks stacks_;  // the first member: unmapped only after the joins
    TWork& work_;
    const TNotifier notify_;  // Work.Notify when the check started
    const std::function<void(TURLInfo&)> endedFault_;
    const std::function<void()> threadEndFault_;
    std::vector<pthread_t> threads_;
    std::condition_variable_any ready_;  // with work_.lock_
    std::deque<TCheckThread*> queue_;
    size_t submitted_ = 0;  // main thread only
    bool quit_ = false;
    std::shared_mutex notifyLock_;  // held shared while a message is sent
    bool muted_ = false;
};

TCheckConfig CheckConfigOf(const TOption& option, int32_t mode) {
    TCheckConfig config;
    config.Mode = mode;
    config.ThreadMax = option.ThreadMaxNum;
    config.TimeOutSeconds = option.CheckTimeOut < 1 ? 30 : option.CheckTimeOut;
    config.UseProxy = option.ProxyEnable && !option.ProxyName.empty();
    config.ProxyName = option.ProxyName;
    config.ProxyPort = option.ProxyPort;
    config.AllowUseGET = option.AllowUseGET;
    config.SaveResults = !option.OffAutoSaveResult;
    config.ClearResults = option.InitCheckClear != 0;
    config.Repairs = FileRepairsOf(option);
    config.Soft404 = option.Soft404;
    return config;
}

std::string CheckProgressText(int32_t done, int32_t total, double elapsedDays,
                              double lastDeadlineDays) {
    constexpr double DaySeconds = 24 * 60 * 60;
    std::string text = std::to_string(done) + "/" + std::to_string(total);
    if (done <= 0) return text;
    // The mean time per finished probe so far, for each entry still to come.
    const double perEntry = elapsedDays / done;
    long left = std::lround((total - done) * perEntry * DaySeconds);
    if (lastDeadlineDays > 0) {
        // A running probe may take until its deadline; the check is not over before it
        // ends, so it never reads 0 (whole seconds up, less a rounding error of the days).
        const double toDeadline = std::ceil((lastDeadlineDays - elapsedDays) * DaySeconds - 1e-3);
        left = std::max({left, static_cast<long>(std::max(toDeadline, 0.0)), 1L});
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " 残 %ld分%2ld秒", left / 60, left % 60);
    return text + buffer;
}

void TCheckThread::Execute() {
    {
        TProbeScope scope;  // one deadline for all the probes of the entry
        RunProbe("HEAD", Saved);
        // After a stop the session is gone: a retry could only turn the answer we already
        // have into "no response", so a stopped worker keeps the HEAD result.
        if (Entry->Stat == StatInvalid && AllowGet && !terminated_.load(std::memory_order_relaxed))
            RunProbe("GET", Entry->Result());
    }
    Done.store(true, std::memory_order_release);
}

void TCheckThread::RunProbe(const char* verb, TCheckResult before) {
    (*Probe)(*Entry, verb, State);
    // A stop before any answer leaves the entry without a verdict: a working link must
    // not turn dead for it, so it keeps what it had (its file was not written).
    if (Entry->Stat == StatChecking)
        Entry->SetResult(std::move(before));
    else
        HasVerdict = true;
}

void TCheckThread::Reuse() {
    Done.store(false, std::memory_order_relaxed);
    terminated_.store(false, std::memory_order_relaxed);
    HasVerdict = false;
    State.Trace = TProbeTrace{};
    {
        std::lock_guard lock(State.HandleLock);
        State.CancelRequested = 0;
    }
    NextDone = NextShown = nullptr;
}

void CancelWorker(TCheckThread& worker) {
    CancelProbe(worker.State);
}

TWork::TWork() = default;

TWork::~TWork() {
    // Program exit happens only while no check runs; joining here keeps a stray worker
    // from outliving the scheduler.
    pool_.reset();
    WaitRetired();
    RunList.clear();
    FreeJobs();
}

void TWork::FreeJobs() {
    for (TCheckThread* list : {done_.exchange(nullptr), returned_.exchange(nullptr), spare_}) {
        while (TCheckThread* job = list) {
            list = job->NextDone;
            delete job;
        }
    }
    spare_ = nullptr;
    shown_.store(nullptr);  // its jobs are in the lists above
}

bool TWork::OpenSession(const TCheckConfig& config) {
    TSession* session = OpenCurlSession(config);
    if (!session) return false;
    Session.store(session);
    return true;
}

void TWork::CloseSession() {
    if (TSession* session = Session.load()) CloseCurlSession(session);
    Session.store(nullptr);
}

void TWork::ClearQueue() {
    std::lock_guard lock(lock_);
    TotalNum = 0;
    DoneNum = 0;
    WaitList.clear();
    RunList.clear();
    hostCap_.Reset();
}

void TWork::AddItem(TURLInfo* entry) {
    std::lock_guard lock(lock_);
    WaitList.push_back(entry);
    ++TotalNum;
}

bool TWork::Start(const TCheckConfig& config) {
    if (Busy) return true;
    if (WaitList.empty()) return false;
    if (!OpenSession(config)) return false;
    config_ = config;
    config_.ThreadMax = std::clamp(config.ThreadMax, 1, MaxProbesAtOnce);
    probe_ = Probe;
    if (config.RetryAfter) {
        TRetryAfterRule rule;
        rule.MaxWaitSeconds = std::max<int64_t>(config.TimeOutSeconds, 1);
        rule.Save = config.SaveResults;
        rule.Repairs = config.Repairs;
        probe_ = RetryAfterProbe(probe_, rule);
    }
    Busy = true;
    CheckMode = config.Mode;
    StartTime = Now();
    steadyStart_ = Clock::now();
    UncheckedNum = 0;
    {
        std::lock_guard lock(unsavedLock_);
        unsaved_.clear();
    }
    // Without writer threads the workers save themselves. A check that saves nothing starts
    // none: 32 threads made and ended for nothing, each end a madvise of its stack and a TLB
    // shoot-down on every processor the workers run on.
    if (config.SaveResults) Writer.Start();
    open_ = static_cast<int32_t>(WaitList.size() -
                                 std::count(WaitList.begin(), WaitList.end(), nullptr));
    RunList.reserve(static_cast<size_t>(config_.ThreadMax));  // workers never reallocate it
    wantThreads_.store(true);
    WaitRetired();  // the last check's threads, long ended as a rule
    pool_ = std::make_unique<TWorkerPool>(*this, Notify, static_cast<size_t>(config_.ThreadMax));
    if (Pump()) {
        // Not one worker could be created: no message will ever come for this check.
        Finish();
        return false;
    }
    return true;
}

double TWork::LastDeadline() const {
    std::lock_guard lock(lock_);
    if (RunList.empty()) return 0;
    double last = 0;
    for (const auto& t : RunList) last = std::max(last, t->StartedDays);
    const double deadline =
        static_cast<double>(ProbeDeadlineFactor * std::max<int64_t>(config_.TimeOutSeconds, 1));
    return last + deadline / (24 * 60 * 60);
}

std::string TWork::ProgressText(double now) const {
    return CheckProgressText(DoneNum, TotalNum, now - StartTime, LastDeadline());
}

size_t TWork::NextLocked() {
    if (WaitList.empty() || RunList.size() >= static_cast<size_t>(config_.ThreadMax))
        return THostCap::None;
    // None when every waiting host is at its cap.
    return config_.PerHostMax > 0 ? hostCap_.Next(WaitList, config_.PerHostMax) : 0;
}

TCheckThread* TWork::TakeLocked(bool byWorker) {
    const size_t index = NextLocked();
    if (index == THostCap::None) return nullptr;
    std::unique_ptr<TCheckThread> t;
    if (byWorker && !spare_) spare_ = returned_.exchange(nullptr, std::memory_order_acquire);
    if (byWorker && spare_) {
        t.reset(spare_);
        spare_ = spare_->NextDone;
        t->Reuse();
    } else {
        t = std::make_unique<TCheckThread>();
    }
    t->Probe = &probe_;
    t->Entry = WaitList[index];
    t->AllowGet = config_.AllowUseGET;
    // By the steady clock: Now() takes the C library's time zone lock, which the probes'
    // dates take too, and this runs under the scheduler's lock.
    t->StartedDays =
        std::chrono::duration<double, std::ratio<24 * 60 * 60>>(Clock::now() - steadyStart_)
            .count();
    // The reset comes before a worker runs it; a stop before any answer gives the entry
    // back the results it had.
    t->Saved = t->Entry->LockedResult();
    ResetResult(*t->Entry, config_.ClearResults);
    if (config_.PerHostMax > 0)
        hostCap_.Take(WaitList, index);
    else
        WaitList.pop_front();
    RunList.push_back(std::move(t));
    return RunList.back().get();
}

bool TWork::EndedLocked(TCheckThread* job) {
    const auto it = std::find_if(RunList.begin(), RunList.end(),
                                 [job](const auto& t) { return t.get() == job; });
    if (config_.PerHostMax > 0) hostCap_.Ended(job->Entry);
    static_cast<void>(it->release());  // owned by the lists until the check ends
    RunList.erase(it);
    return PushJob(done_, job, &TCheckThread::NextDone);
}

bool TWork::Pump() {
    if (!Busy) return false;

    const std::vector<TCheckThread*> done = TakeJobs(done_, &TCheckThread::NextDone);
    for (TCheckThread* t : done) {
        ShowResult(*t->Entry);
        if (t->HasVerdict && config_.EntryDone) config_.EntryDone(*t->Entry, t->State.Trace);
        ++DoneNum;
        --open_;
    }

    // Threads for the entries that may start now, while fewer than ThreadMax run; a new
    // thread may take one itself at once. Never probe here: the main thread must not wait
    // for the network. Without a thread an entry waits for a running worker to take it
    // when its own has ended.
    bool growMore = false;
    std::vector<TURLInfo*> started;
    if (pool_->Size() < static_cast<size_t>(config_.ThreadMax) &&
        wantThreads_.load(std::memory_order_relaxed)) {
        std::unique_lock lock(lock_);
        int grownNow = 0;
        bool failed = false;
        while (NextLocked() != THostCap::None) {
            if (RunList.size() >= pool_->Size()) {
                // A few threads a turn: making a hundred at once held the window's event
                // loop for 14 ms. A message of our own brings the next turn's.
                if (grownNow == GrowPerPump) {
                    growMore = true;
                    break;
                }
                lock.unlock();  // the workers need the lock meanwhile
                const bool grown = pool_->Grow(ThreadFault);
                lock.lock();
                if (!grown) {
                    failed = true;
                    break;
                }
                ++grownNow;
                continue;
            }
            TCheckThread* job = TakeLocked(false);
            started.push_back(job->Entry);
            pool_->SubmitLocked(job);
        }
        // Tried again at the next Pump while an entry may start that no thread took.
        if (!growMore && !failed) wantThreads_.store(false, std::memory_order_relaxed);
        if (pool_->Size() == 0) {
            // No worker runs, so no message will come: end the check as a stopped one, the
            // entries still waiting keep their results.
            std::erase(WaitList, nullptr);
            UncheckedNum = static_cast<int32_t>(WaitList.size());
            open_ -= UncheckedNum;
            WaitList.clear();
            CheckMode = CheckModeStopped;
        }
    }
    pool_->Wake();
    for (TURLInfo* entry : started) ShowResult(*entry);
    // Those the workers have started since the last Pump (the new threads too). Taken
    // after the ended: an ended job that a worker started is among them, or among an
    // earlier Pump's, so no job is given back before it has been shown.
    const std::vector<TCheckThread*> shown = TakeJobs(shown_, &TCheckThread::NextShown);
    for (TCheckThread* t : shown) ShowResult(*t->Entry);
    // Reaped: the workers take them again for later entries.
    for (TCheckThread* t : done) PushJob(returned_, t, &TCheckThread::NextDone);
    if (growMore && Notify) Notify(WM_APP_CHECKDONE, CheckDoneParam, CheckDoneParam);

    // The last saves may still be on their way to the disk: the writer then sends one more
    // completion message when it is done, so the main thread never waits for them.
    return open_ == 0 && Writer.IdleOrNotify(Notify);
}

void TWork::Stop() {
    if (!Busy) return;
    {
        std::lock_guard lock(lock_);
        open_ -= static_cast<int32_t>(WaitList.size() -
                                      std::count(WaitList.begin(), WaitList.end(), nullptr));
        WaitList.clear();
        hostCap_.Reset();
        for (size_t i = RunList.size(); i-- > 0;) {
            TCheckThread& t = *RunList[i];
            t.Terminate();
            Cancel(t);
        }
    }
    CloseSession();
    CheckMode = CheckModeStopped;
}

void TWork::AddUnsaved(const std::string& path) {
    std::lock_guard lock(unsavedLock_);
    unsaved_.push_back(path);
}

std::vector<std::string> TWork::Unsaved() const {
    std::vector<std::string> files;
    {
        std::lock_guard lock(unsavedLock_);
        files = unsaved_;
    }
    // In the order of the folder tree's paths, not of the threads that failed.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// Joining a hundred threads that have to be woken first took the window's event loop up to
// 77 ms on a loaded machine: a thread of its own joins them. Detached, so that no ended
// thread waits to be joined (a child forked meanwhile would count it as leaked); it says
// when it is done under retiredLock_, and touches nothing of ours after that. Where no
// thread can be made, the pool goes with the closure right here.
void TWork::RetirePool() {
    if (!pool_) return;
    pool_->Retire();
    WaitRetired();
    {
        std::lock_guard lock(retiredLock_);
        ++retiring_;
    }
    try {
        std::thread([this, pool = std::move(pool_)]() mutable {
            pool.reset();
            std::lock_guard lock(retiredLock_);
            --retiring_;
            retiredDone_.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(retiredLock_);
        --retiring_;
    }
    pool_.reset();
}

void TWork::WaitRetired() {
    std::unique_lock lock(retiredLock_);
    retiredDone_.wait(lock, [this] { return retiring_ == 0; });
}

void TWork::Finish() {
    if (!Busy) return;
    Busy = false;
    // Every result is in its file before the end (and before a power-off); the backlog
    // is small, so this waits for a few saves at most.
    Writer.Finish();
    RetirePool();  // every entry has ended: the threads only have their message left
    FreeJobs();
    ClearQueue();
    CloseSession();
    config_ = TCheckConfig{};  // lets go of the front end's callback
    probe_ = nullptr;
    if (CheckMode != CheckModeList) return;
    RunCheckEndAction();
}

bool TWork::HandleCompletion(const std::function<void()>& ending) {
    if (!Pump()) return false;
    if (ending) ending();
    Finish();
    return true;
}

}  // namespace zv
