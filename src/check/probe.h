#pragma once
// One HTTP probe of one entry, on libcurl.

#include <chrono>
#include <cstdint>
#include <optional>

#include "model/urlinfo.h"

namespace zv {

// The settings and shared caches of a running check (a libcurl share handle for the DNS
// and TLS-session caches, plus user agent, proxy and time-out); see check/probe_session.h.
struct TSession;

// From Option, which is copied into the session (the check's settings); null on failure. The caller
// (Work) keeps it in Work.Session.
TSession* OpenCurlSession();
// Drops the opener's reference: Work.Session no longer yields it (it is set to null when it
// still holds this session), probes still running on it end at their next step, and it is
// freed once the last of them has let go. Main thread.
void CloseCurlSession(TSession* session);

// Runs on a worker thread; verb is "HEAD" or "GET". Uses the session in Work.Session and
// reads nothing but it and the entry. The outcome is in the entry's fields, stored in its
// file when the session says so (SaveResults). A probe without a session, or cut short by
// a cancel before a status line arrived, has no verdict: the entry stays as the reset left
// it (StatChecking) and nothing is stored, so that the caller can give it back what it had.
void ProbeURL(TURLInfo& entry, const char* verb);
// Main thread: makes the entry's running transfer fail at once; later probes of the entry
// with the same session (the GET retry) fail at once too.
void CancelProbe(TURLInfo& entry);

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
