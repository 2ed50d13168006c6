#pragma once
// One HTTP probe of one entry, on libcurl.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "model/urlinfo.h"

namespace zv {

// The settings and shared caches of a running check (a libcurl share handle for the DNS
// and TLS-session caches, plus user agent, proxy and time-out); see check/probe_session.h.
struct TSession;
struct TCheckConfig;

// What the probes of an entry saw on their way, beside its result: the redirects they
// followed and how long the last answer asked to wait. Never stored in the shortcut file.
struct TProbeTrace {
    int32_t FirstRedirect = 0;  // status of the first redirect followed; 0: none
    bool AllPermanent = false;  // every redirect followed was a 301 or a 308
    std::string FinalURL;       // the address of the last request, when there were redirects
    int64_t RetryAfter = -1;    // seconds from the last answer's Retry-After; -1: none
};

// The state of one worker's probes of its entry, owned by the worker: the handles a stop
// wakes, the stop itself, and the trace. The entry holds only what is shown and stored.
struct TProbeState {
    // Written by the probes; read by others once the worker has been reaped.
    TProbeTrace Trace;

    // Handles of the probe in progress (its libcurl multi handle, and the easy handle of
    // the exchange under way), null outside a probe. Only the probe creates, uses and
    // releases them; it clears them under HandleLock before releasing, and CancelProbe
    // wakes the multi handle under the same lock, so a cancel never meets a freed handle.
    void* ConnectHandle = nullptr;
    void* RequestHandle = nullptr;
    // The connection's socket once it is connected, -1 before: CancelProbe shuts it down
    // (the connection is not kept after a cancel), which ends a wait on it at once.
    int Socket = -1;
    // Serial number of the session whose probes are cancelled, 0 for none: a cancel also
    // stops the GET retry of the same check, not the probes of a later one. Guarded by
    // HandleLock.
    uint64_t CancelRequested = 0;
    std::mutex HandleLock;
};

// A probe of an entry with the "HEAD" or "GET" verb (ProbeURL, or a test's stand-in).
using TProbeFunc = std::function<void(TURLInfo&, const char* verb, TProbeState&)>;

// The most probes a check runs at once, whatever ThreadMaxNum says.
inline constexpr int MaxProbesAtOnce = 100;

// The session settings of config; null on failure. The caller (Work) keeps it in
// Work.Session.
TSession* OpenCurlSession(const TCheckConfig& config);
// What a session does to the limit of open files and the kernel's descriptor table, for
// the most probes a check may run. Early in a program that starts threads of its own (the
// window), while it has one thread: growing the table later, while threads share it,
// waits for an RCU grace period (15 ms and more on the main thread at a check's start).
void PrepareDescriptorsForChecks();
// Drops the opener's reference: Work.Session no longer yields it (it is set to null when it
// still holds this session), probes still running on it end at their next step, and it is
// freed once the last of them has let go. Main thread.
void CloseCurlSession(TSession* session);

// Runs on a worker thread; verb is "HEAD" or "GET". Uses the session in Work.Session and
// reads nothing but it, the entry and state. The outcome is in the entry's fields, stored
// in its file when the session says so (SaveResults), and the way to it in state.Trace. A
// probe without a session, or cut short by a cancel before a status line arrived, has no
// verdict: the entry stays as the reset left it (StatChecking), nothing is stored and the
// trace stays as it was, so that the caller can give the entry back what it had.
void ProbeURL(TURLInfo& entry, const char* verb, TProbeState& state);
// Main thread: makes the running transfer of the probes on state fail at once; their later
// probes with the same session (the GET retry) fail at once too.
void CancelProbe(TProbeState& state);

// The whole probe of one entry (every redirect hop, the GET retry and a Retry-After wait)
// ends as no response by one deadline: this many time-outs after its first probe began.
inline constexpr int64_t ProbeDeadlineFactor = 3;

// While one lives on a thread, the probes made on that thread share one deadline, set by
// the first of them; a worker holds one for its entry. A probe outside a scope has a
// deadline of its own.
class TProbeScope {
public:
    using TTime = std::chrono::steady_clock::time_point;
    TProbeScope();
    ~TProbeScope();
    TProbeScope(const TProbeScope&) = delete;
    TProbeScope& operator=(const TProbeScope&) = delete;

    // The deadline of this thread's scope, once a probe in it has begun; none otherwise.
    static std::optional<TTime> Deadline();
    // This thread's scope takes deadline unless a probe has already set one; without a
    // scope the deadline is returned as it is.
    static TTime Begin(TTime deadline);

private:
    std::optional<TTime> deadline_;
    TProbeScope* previous_;
};

}  // namespace zv
