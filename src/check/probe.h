#pragma once
// One HTTP probe of one entry, on libcurl.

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

// Runs on a worker thread; verb is "HEAD" or "GET". Uses the session in Work.Session (none:
// no response, not stored) and reads nothing but it and the entry. The outcome is in the
// entry's fields, stored in its file when the session says so (SaveResults).
void ProbeURL(TURLInfo& entry, const char* verb);
// Main thread: makes the entry's running transfer fail at once; later probes of the entry
// with the same session (the GET retry) fail at once too.
void CancelProbe(TURLInfo& entry);

}  // namespace zv
