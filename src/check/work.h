#pragma once
// The check scheduler and its worker threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "check/filelocks.h"
#include "check/hostcap.h"
#include "check/probe.h"
#include "check/results.h"
#include "check/resultwriter.h"
#include "model/urlinfo.h"
#include "platform/adaptivemutex.h"

namespace zv {

class TOption;
class TCheckThread;
class TWorkerPool;

inline constexpr int WM_APP_CHECKDONE = 0x8000 + 100;  // WM_APP + 100
inline constexpr int CheckDoneParam = 123;

// Delivers (WM_APP_CHECKDONE, 123, 123) to the main thread; called on worker threads, once
// for each run of finished entries that the main thread has not yet reaped (not once per
// entry: one message may stand for several).
using TNotifier = std::function<void(int msg, int wparam, int lparam)>;
// Main thread: the stop of one running worker's probes.
using TCancelFunc = std::function<void(TCheckThread&)>;
// Test seam: asked before each attempt to create a worker thread of the pool; true makes it
// fail.
using TThreadFault = std::function<bool()>;

// What a check is (TWork::CheckMode). Only a list-wide check that ran to its end runs the
// end-of-check action.
enum TCheckMode : int32_t {
    CheckModeList = 0,       // the whole list
    CheckModeSelection = 1,  // the selected entries
    CheckModeStopped = 2,    // stopped, or ended for want of worker threads
};

// How one check runs, given to Start and fixed for the check: nothing of it is read from
// Option later, so changing the options during a check changes nothing in it.
struct TCheckConfig {
    int32_t Mode = CheckModeList;  // TCheckMode
    int32_t ThreadMax = 10;        // probes at once, 1 to 100
    // Probes at once against one host name (zorvane-cli check --per-host); 0, the window's
    // setting, caps nothing. An entry whose host is at its cap waits, the next one starts.
    int32_t PerHostMax = 0;
    // The session's settings (TSession).
    int64_t TimeOutSeconds = 30;  // connecting, and sending or receiving without progress
    bool UseProxy = false;        // plain-http requests to dotted names go through the proxy
    std::string ProxyName;
    std::string ProxyPort;
    bool AllowUseGET = true;   // an invalid HEAD answer is retried with GET
    bool SaveResults = true;   // results go into the shortcut files
    bool ClearResults = true;  // a check forgets size, server and dates first
    TFileRepairs Repairs;      // what a save repairs in the file first
    // zorvane-cli check --retry-after: a 429 or 503 answer waits and asks once more (see
    // retryafter.h).
    bool RetryAfter = false;
    // A valid answer is also looked at for the signs of a soft dead link (Option.Soft404,
    // check --soft404; see soft404.h): extra requests, and TCheckResult::Suspect.
    bool Soft404 = false;
    // Main thread: an entry whose probes have ended, when its worker has been reaped, with
    // what they saw on the way. Never for an entry that got its earlier results back (no
    // worker thread for it, or a stop before any answer).
    std::function<void(TURLInfo& entry, const TProbeTrace& trace)> EntryDone;
};

// The check the options describe (the window's): ThreadMaxNum, CheckTimeOut, the proxy,
// AllowUseGET, OffAutoSaveResult, InitCheckClear, Soft404 and the repairs of a save.
TCheckConfig CheckConfigOf(const TOption& option, int32_t mode);

// The progress of a check as the window and zorvane-cli show it: "done/total", and once a
// probe has ended the time left at the mean time per entry so far, "12/40 残 0分 9秒".
// While probes run (lastDeadlineDays > 0: when, since the check's start, the last of their
// deadlines falls) the time left is never shorter than to that deadline, and never 0.
std::string CheckProgressText(int32_t done, int32_t total, double elapsedDays,
                              double lastDeadlineDays = 0);

// The probes of one entry, run by a thread of the check's worker pool (the name is that of
// the thread per probe it once had). Made when an entry starts (by Pump, or by the worker
// that has just finished another); once Pump has reaped it, a worker takes it again for a
// later entry, and it is freed when the check ends, after the workers: the main thread
// never frees what a worker allocated while that worker runs (glibc's free then waits
// for the worker's arena). Nothing of a probe outlives the check but what the entry
// shows and stores.
class TCheckThread {
public:
    TCheckThread() = default;
    TCheckThread(const TCheckThread&) = delete;
    TCheckThread& operator=(const TCheckThread&) = delete;

    void Terminate() { terminated_.store(true, std::memory_order_relaxed); }
    // On a worker thread; sets Done when the probes have ended. Pump sees the job only
    // once its worker has handed it over (EndedLocked), and may give it to another worker
    // at once.
    void Execute();

    std::atomic<bool> Done{false};  // release by the worker
    TURLInfo* Entry = nullptr;
    // The scheduler's; the worker reads it only once it has begun.
    // The entry's results before the check: given back when no thread takes it, and when
    // a stop cuts the probe short before any answer.
    TCheckResult Saved;
    bool AllowGet = false;              // the check's AllowUseGET
    const TProbeFunc* Probe = nullptr;  // Work.Probe, as the check's configuration wraps it
    // The probes' handles, stop and trace (see probe.h); Stop cancels through it.
    TProbeState State;
    // A probe gave the entry a verdict (it did not only get its earlier results back).
    // Written by the worker before Done, read by Pump after it.
    bool HasVerdict = false;
    // When the entry started, in days since the check's start (Work.StartTime).
    double StartedDays = 0;
    // Links of the scheduler's lock-free lists: ended (then given back for reuse), and
    // started by a worker, to be shown.
    TCheckThread* NextDone = nullptr;
    TCheckThread* NextShown = nullptr;

    // For the next entry: as a new one, but keeping the memory of its texts.
    void Reuse();

private:
    // Probe, and the entry's results before it when the probe left it without a verdict.
    void RunProbe(const char* verb, TCheckResult before);

    std::atomic<bool> terminated_{false};
};

// Work.Cancel's own: CancelProbe on the worker's probe state.
void CancelWorker(TCheckThread& worker);

class TWork {
public:
    TWork();  // out of line: TWorkerPool is complete only in work.cpp
    ~TWork();
    TWork(const TWork&) = delete;
    TWork& operator=(const TWork&) = delete;

    // Read by probes on worker threads, hence atomic; null when no check runs and after Stop.
    std::atomic<TSession*> Session{nullptr};
    bool Busy = false;
    int32_t CheckMode = CheckModeList;  // TCheckMode
    double StartTime = 0;
    int32_t TotalNum = 0;
    int32_t DoneNum = 0;
    // Entries the last check left unchecked because no worker thread could be created for
    // them (see Pump); cleared by Start, kept after Finish for the command to report.
    int32_t UncheckedNum = 0;
    // With PerHostMax, entries taken out of turn are null until they reach the front.
    // While a check runs, workers take entries from it themselves (under the scheduler's
    // lock): the main thread reads it only while they are held up (tests), or under Pump.
    std::deque<TURLInfo*> WaitList;
    // The entries being probed, at most the check's ThreadMax, each on a worker thread or
    // about to be taken by an idle one. An entry whose probes have ended leaves it at once
    // (for Pump to reap); the same lock guards it.
    std::vector<std::unique_ptr<TCheckThread>> RunList;
    TFileLocks Lock;  // a lock per shortcut file, taken by SaveResult only
    // Takes the saves of the running check off the workers (see resultwriter.h); Finish
    // waits for them.
    TResultWriter Writer;

    // Shortcut files whose result could not be saved (SaveResult, on worker and writer
    // threads); Unsaved gives them sorted by path, each once. Cleared by Start, kept after
    // Finish for the command to report.
    void AddUnsaved(const std::string& path);
    std::vector<std::string> Unsaved() const;

    bool OpenSession(const TCheckConfig& config);
    // Session becomes null at once; probes still running on it hold their own reference
    // (see CloseCurlSession), so this is safe while workers run.
    void CloseSession();
    void ClearQueue();
    void AddItem(TURLInfo* entry);
    // Starts the queued check as config says; a Start while a check runs changes nothing
    // (and returns true). False also when not one worker thread could be created: the
    // check has then ended (Busy is false) and UncheckedNum says why. The worker threads
    // are made as entries need them, up to ThreadMax, and serve the whole check: a worker
    // whose entry has ended takes the next one itself (queue order, the per-host cap), so
    // the main thread is needed only to show the progress and to make threads.
    bool Start(const TCheckConfig& config);
    // True when the check is over. Reaps every entry that has ended since the last Pump
    // (ShowResult and EntryDone for each, DoneNum), shows the entries workers have started
    // meanwhile, and starts entries on new threads while fewer than ThreadMax run. It takes
    // the scheduler's lock only while threads are still to be made: the ended and started
    // entries come through lists the workers push onto without waiting. A Pump
    // while no check runs (a late completion message
    // of a check that has already ended) does nothing and returns false, so the end steps
    // run once per check. An entry for which no worker is idle and none can be created
    // stays at the front of WaitList for the next Pump; when no worker runs either, no message will
    // come, so the check ends, as after a stop (no end-of-check action), with the entries still
    // waiting left unchecked (UncheckedNum).
    bool Pump();
    void Stop();
    // Ends the check; does nothing while no check runs (a second call for the same check).
    void Finish();
    // One completion message, as every front end handles it: Pump, and when that says the
    // check is over, ending (the front end's own end, such as hiding its progress), then
    // Finish. True when this message ended the check; a message of a check that has
    // already ended does nothing and returns false.
    bool HandleCompletion(const std::function<void()>& ending = {});
    // When, in days since StartTime, the deadline of the last running entry's probes
    // falls (ProbeDeadlineFactor time-outs after its start); 0 while none runs.
    double LastDeadline() const;
    // CheckProgressText of this check at the time now (days, as Now()).
    std::string ProgressText(double now) const;

    // Waits until the threads of the checks that ended have ended too (they are joined
    // apart from the main thread); before the program ends, so that no library's exit
    // handler runs while one of them still lets go of its own.
    void WaitRetired();

    // Seams, read by the main thread when a check starts or a worker is created. Notify
    // must deliver the completion message to the main thread, which then calls
    // HandleCompletion once per message (one when the first entry ends after a Pump, none
    // for those that end before the next Pump, plus the writer's last).
    TNotifier Notify;
    TProbeFunc Probe = ProbeURL;
    TCancelFunc Cancel = CancelWorker;
    TThreadFault ThreadFault;
    // Test seam: called by a worker under the scheduler's lock as its entry's probes end
    // (read when a check starts).
    std::function<void(TURLInfo&)> EndedFault;
    // Test seam: called by each worker thread as it ends (read when a check starts).
    std::function<void()> ThreadEndFault;

private:
    friend class TWorkerPool;
    // Under lock_: the index in WaitList of the entry that may start now (queue order, the
    // per-host cap, fewer than ThreadMax running); THostCap::None when none may.
    size_t NextLocked();
    // Under lock_: that entry (NextLocked) made into a job in RunList; null when none may.
    // A worker takes a job Pump has given back (byWorker); the main thread makes a new one,
    // since reusing one frees the texts a worker allocated.
    TCheckThread* TakeLocked(bool byWorker);
    // Under lock_, by the worker: job's probes have ended; it moves from RunList to done_.
    // True when done_ was empty, so a completion message is due.
    bool EndedLocked(TCheckThread* job);
    // Frees the jobs given back; once the workers have been joined.
    void FreeJobs();
    void RetirePool();

    // The scheduler's lock: WaitList, RunList, hostCap_, spare_, the pool's queue.
    mutable TAdaptiveMutex lock_;
    // Lock-free lists (through the jobs' links, newest first): pushed by workers under
    // lock_, taken whole by Pump with one exchange, so the main thread never waits for the
    // lock there. Ended and not yet reaped; started by workers and not yet shown; reaped
    // and given back by Pump.
    std::atomic<TCheckThread*> done_{nullptr};
    std::atomic<TCheckThread*> shown_{nullptr};
    std::atomic<TCheckThread*> returned_{nullptr};
    TCheckThread* spare_ = nullptr;  // under lock_: given back, taken from returned_
    // Main thread: the entries of the check not yet reaped and not dropped (waiting,
    // running, ended); the check is over at 0.
    int32_t open_ = 0;
    // Set under lock_ when an entry may start that no thread has taken: Pump then makes
    // threads (under the lock).
    std::atomic<bool> wantThreads_{false};
    TCheckConfig config_;                                // of the check that runs, from Start
    std::chrono::steady_clock::time_point steadyStart_;  // StartTime, by the steady clock
    TProbeFunc probe_;  // Probe, wrapped as config_ asks; each job points to it
    THostCap hostCap_;
    // The worker threads of the running check, retired by Finish (when they have nothing
    // left but their last message) and then joined by a thread of their own, which the
    // next Start and the destructor wait for.
    std::unique_ptr<TWorkerPool> pool_;
    std::mutex retiredLock_;
    std::condition_variable retiredDone_;
    int retiring_ = 0;  // pools being joined; guarded by retiredLock_
    mutable std::mutex unsavedLock_;
    std::vector<std::string> unsaved_;
};

extern TWork Work;

}  // namespace zv
