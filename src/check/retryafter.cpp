#include "check/retryafter.h"

#include <chrono>
#include <thread>
#include <utility>

#include "check/probe.h"
#include "check/work.h"

namespace zv {
namespace {

// False when the check was stopped meanwhile (Stop closes the session at once).
bool WaitWhileRunning(int64_t seconds) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + std::chrono::seconds(seconds);
    while (steady_clock::now() < end) {
        if (!Work.Session.load()) return false;
        std::this_thread::sleep_for(
            std::min<steady_clock::duration>(milliseconds(50), end - steady_clock::now()));
    }
    return Work.Session.load() != nullptr;
}

}  // namespace

bool WaitsForRetry(int32_t status, int64_t retryAfterSeconds, int64_t maxWaitSeconds,
                   std::optional<std::chrono::steady_clock::time_point> deadline) {
    if ((status != 429 && status != 503) || retryAfterSeconds < 0 ||
        retryAfterSeconds > maxWaitSeconds)
        return false;
    return !deadline ||
           std::chrono::steady_clock::now() + std::chrono::seconds(retryAfterSeconds) < *deadline;
}

TProbeFunc RetryAfterProbe(TProbeFunc probe, TRetryAfterRule rule) {
    // Each worker gets a copy of the check's probe, so waited belongs to one worker.
    return [probe = std::move(probe), rule, waited = false](TURLInfo& entry, const char* verb,
                                                            TProbeState& state) mutable {
        probe(entry, verb, state);
        const int64_t wait = state.Trace.RetryAfter;
        if (waited || (entry.HTTPStat != 429 && entry.HTTPStat != 503) || wait < 0 ||
            wait > rule.MaxWaitSeconds)
            return;
        waited = true;
        // A wait that would end past the deadline of the entry's probe (TProbeScope) leaves
        // no time for a second answer: the first one stands.
        if (!WaitsForRetry(entry.HTTPStat, wait, rule.MaxWaitSeconds, TProbeScope::Deadline()))
            return;
        const TCheckResult first = entry.Result();
        const TProbeTrace firstTrace = state.Trace;
        if (!WaitWhileRunning(wait)) return;
        probe(entry, verb, state);
        if (entry.Stat == StatValid) return;
        // A second probe stopped before its answer stored nothing: the first is still the
        // file's.
        const bool stored = entry.Stat != StatChecking;
        entry.SetResult(first);
        state.Trace = firstTrace;
        if (rule.Save && stored) SaveResult(entry, rule.Repairs);
    };
}

}  // namespace zv
