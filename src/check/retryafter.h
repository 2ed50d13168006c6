#pragma once
// zorvane-cli check --retry-after: a probe answered 429 or 503 with a Retry-After that is
// not longer than the time-out waits that long and probes once more.

#include <chrono>
#include <cstdint>
#include <optional>

#include "check/probe.h"
#include "check/results.h"

namespace zv {

struct TRetryAfterRule {
    int64_t MaxWaitSeconds = 30;  // the check's time-out
    bool Save = true;             // results are saved (not OffAutoSaveResult)
    TFileRepairs Repairs;         // of the saves
};

// A probe around probe, made by Work.Start when the check's configuration asks for it
// (TCheckConfig::RetryAfter). The second probe's answer is kept only when it is valid; else
// the first answer (and its trace) is put back, and saved again when results are saved.
// Once per worker, that is per entry and check: the GET retry of an entry whose HEAD has
// waited does not wait again. A stop during the wait keeps the first answer, and so does a
// wait that would end past the deadline of the entry's probe (see TProbeScope).
TProbeFunc RetryAfterProbe(TProbeFunc probe, TRetryAfterRule rule);

// The rule of the wait, for every request that honours Retry-After: an answer 429 or 503
// whose Retry-After (seconds, -1 for none) is at most maxWaitSeconds waits and asks once
// more, unless the wait would end at or past the deadline of the whole request.
bool WaitsForRetry(int32_t status, int64_t retryAfterSeconds, int64_t maxWaitSeconds,
                   std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace zv
