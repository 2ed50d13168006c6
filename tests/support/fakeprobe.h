#pragma once
// The one fake probe of the tests: it stands in for ProbeURL (and CancelProbe) from its
// construction to its destruction. Each entry answers HEAD and GET with the status of its
// plan (200 by default). Once gated, a probe blocks until its entry is released, a permit
// lets it through (Release()), the gate opens (ReleaseAll()) or it is cancelled (then, as
// the real probe stopped before a status line, it writes nothing, unless HEAD had been
// answered). Results are written under the entry's ResultLock, as the real probe does.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "check/probe.h"
#include "model/urlinfo.h"

namespace zv::test {

class TFakeProbe {
public:
    struct Plan {
        int head = 200;
        int get = 200;
        bool headAnswered = false;  // HEAD's status line came before a cancel
    };

    TFakeProbe();   // installs itself as Work.Probe and Work.Cancel
    ~TFakeProbe();  // opens the gate and puts ProbeURL and CancelProbe back
    TFakeProbe(const TFakeProbe&) = delete;
    TFakeProbe& operator=(const TFakeProbe&) = delete;

    void SetPlan(const TURLInfo& entry, Plan plan);
    void GateAll();
    void Release(const TURLInfo& entry);  // that entry's probes pass
    void Release();                       // one waiting (or the next) probe passes
    void ReleaseAll();                    // the gate opens for good

    // Waits until this many probes are blocked or running at once.
    bool WaitRunning(int n);
    // Waits until this many probes have begun, in all.
    bool WaitCalls(size_t n);
    std::vector<std::string> Calls();  // "TITLE VERB", in order
    int MaxRunning();
    int Ended();
    int OnMainThread();

private:
    void Probe(TURLInfo& entry, const char* verb, TProbeState& state);
    void Cancel(TURLInfo& entry);

    std::mutex m_;
    std::condition_variable changed_;
    std::map<const TURLInfo*, Plan> plans_;  // filled before the check starts
    bool gated_ = false;
    int permits_ = 0;
    std::set<const TURLInfo*> released_, cancelled_;
    std::vector<std::string> calls_;
    int running_ = 0, maxRunning_ = 0, ended_ = 0, onMainThread_ = 0;
    const std::thread::id mainThread_ = std::this_thread::get_id();  // made by the test
};

}  // namespace zv::test
