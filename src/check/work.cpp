#include "check/work.h"

#include <algorithm>
#include <system_error>

#include "check/endaction.h"
#include "check/results.h"
#include "settings/option.h"

namespace zv {

TCheckThread::~TCheckThread() {
    if (thread_.joinable()) thread_.join();
}

bool TCheckThread::Resume() {
    try {
        thread_ = std::thread([this] { Execute(); });
    } catch (const std::system_error&) {
        return false;
    }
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
