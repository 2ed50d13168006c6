/*
 * Replaces the network probe with one that a test can hold, release and count. Worker threads
 * enter through the Work.Probe hook and may block on changed_, while the test steers them and
 * reads the counters. One mutex guards all the state, and each change that a waiter may depend on
 * is announced to every waiter, since workers and the test share the condition variable.
 */
#include "support/fakeprobe.h"

#include <algorithm>

#include "check/probe.h"
#include "check/work.h"

namespace zv::test {

namespace {
constexpr auto Patience = std::chrono::seconds(10);  // only reached when something is broken
}

TFakeProbe::TFakeProbe() {
    Work.Probe = [this](TURLInfo& entry, const char* verb, TProbeState& state) {
        Probe(entry, verb, state);
    };
    Work.Cancel = [this](TCheckThread& worker) { Cancel(*worker.Entry); };
}

TFakeProbe::~TFakeProbe() {
    // Opening the gate first lets blocked workers go on at once instead of sitting out Patience.
    ReleaseAll();
    Work.Probe = ProbeURL;
    Work.Cancel = CancelWorker;
}

void TFakeProbe::Probe(TURLInfo& entry, const char* verb, TProbeState&) {
    std::unique_lock lock(m_);
    calls_.push_back(entry.Title + " " + verb);
    if (std::this_thread::get_id() == mainThread_) ++onMainThread_;
    ++running_;
    maxRunning_ = std::max(maxRunning_, running_);
    changed_.notify_all();
    // The entry's own release or cancel is tested before the permits, so such a probe does not use
    // up a permit meant for another. After Patience the probe goes on as if it had been let
    // through.
    changed_.wait_for(lock, Patience, [&] {
        if (!gated_ || released_.count(&entry) || cancelled_.count(&entry)) return true;
        if (permits_ == 0) return false;
        --permits_;
        return true;
    });
    const auto plan = plans_.find(&entry);
    const Plan p = plan == plans_.end() ? Plan{} : plan->second;
    const bool head = std::string(verb) == "HEAD";
    const bool cancelled = cancelled_.count(&entry) > 0 && !(head && p.headAnswered);
    const int status = head ? p.head : p.get;
    if (!cancelled) {
        // ResultLock is taken while m_ is held, so a thread that holds an entry's ResultLock must
        // not call into this object, or both could wait forever.
        std::lock_guard result(entry.ResultLock);
        entry.HTTPStat = status;
        entry.HTTPStatText = status == 200 ? "200 OK" : "";
        // 200 gives StatValid, 404 gives StatInvalid and 0 gives StatNoResponse.
        entry.Stat = status == 200 ? StatValid : status > 0 ? StatInvalid : StatNoResponse;
    }
    --running_;
    ++ended_;
    changed_.notify_all();
}

void TFakeProbe::Cancel(TURLInfo& entry) {
    std::lock_guard lock(m_);
    // The mark stays, so later probes of this entry pass the gate too.
    cancelled_.insert(&entry);
    changed_.notify_all();
}

void TFakeProbe::SetPlan(const TURLInfo& entry, Plan plan) {
    std::lock_guard lock(m_);
    plans_[&entry] = plan;
}

void TFakeProbe::GateAll() {
    std::lock_guard lock(m_);
    gated_ = true;
}

void TFakeProbe::Release(const TURLInfo& entry) {
    std::lock_guard lock(m_);
    released_.insert(&entry);
    changed_.notify_all();
}

void TFakeProbe::Release() {
    std::lock_guard lock(m_);
    // Permits add up when no probe is waiting: two calls let the next two gated probes through.
    ++permits_;
    changed_.notify_all();
}

void TFakeProbe::ReleaseAll() {
    std::lock_guard lock(m_);
    gated_ = false;
    changed_.notify_all();
}

bool TFakeProbe::WaitRunning(int n) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, Patience, [&] { return running_ == n; });
}

bool TFakeProbe::WaitCalls(size_t n) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, Patience, [&] { return calls_.size() >= n; });
}

std::vector<std::string> TFakeProbe::Calls() {
    std::lock_guard lock(m_);
    return calls_;
}

// An ungated probe keeps m_ from its start to its end, so overlap shows up here only when probes
// block at the gate.
int TFakeProbe::MaxRunning() {
    std::lock_guard lock(m_);
    return maxRunning_;
}

int TFakeProbe::Ended() {
    std::lock_guard lock(m_);
    return ended_;
}

int TFakeProbe::OnMainThread() {
    std::lock_guard lock(m_);
    return onMainThread_;
}

}  // namespace zv::test
