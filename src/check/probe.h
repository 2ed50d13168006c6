#pragma once
// One HTTP probe of one entry, on libcurl.

#include "model/urlinfo.h"

namespace zv {

// The settings and shared caches of a running check (a libcurl share handle for the DNS
// and TLS-session caches, plus proxy and time-outs).
struct TSession;

TSession* OpenCurlSession();  // from Option; null on failure
void CloseCurlSession(TSession* session);

// Runs on a worker thread; verb is "HEAD" or "GET". The outcome is in the entry's fields.
void ProbeURL(TURLInfo& entry, const char* verb);
// Main thread: makes the entry's running transfer fail at once.
void CancelProbe(TURLInfo& entry);

}  // namespace zv
