#pragma once
// The session of a running check as the probes see it: the shared libcurl caches and the
// settings taken from Option when the check started. Every probe holds a reference while
// it runs, so closing the session (Work.Stop) while probes are still running frees nothing
// that they use; the last reference frees it.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "check/probe_pool.h"
#include "check/results.h"
#include "check/soft404.h"

namespace zv {

struct TSession {
    std::string UserAgent = "Zorvane172Free";
    // Plain-http requests to host names with a dot go through this proxy when UseProxy.
    bool UseProxy = false;
    std::string ProxyName;
    std::string ProxyPort;
    long TimeOutMs = 30000;  // connecting, and sending or receiving without progress
    // The rest of what a check needs from Option, copied when it starts: worker threads read
    // only the session and their entry, so a change of the options meanwhile never races them.
    bool AllowUseGET = true;   // an invalid HEAD answer is retried with GET
    bool SaveResults = true;   // not OffAutoSaveResult
    bool ClearResults = true;  // InitCheckClear: a check forgets size, server and dates
    TFileRepairs Repairs;      // what a save repairs in the file first
    // The soft dead link signs of a valid answer (check/soft404.h): the parking list and
    // the random path's look per host, for this check.
    bool SoftDeadSigns = false;
    std::vector<std::string> ParkingHosts;
    TSoft404Cache Soft404;
    // Trust anchors (PEM) in place of the system's; empty: the system's. A test seam.
    std::string TrustPem;
    // Runs on the probe's thread before each redirect is followed. A test seam.
    std::function<void()> BeforeRedirect;

    uint64_t Id = 0;          // serial number, never reused within one run of the program
    CURLSH* Share = nullptr;  // DNS and TLS-session caches
    std::mutex ShareLocks[CURL_LOCK_DATA_LAST];
    std::atomic<int> Refs{1};  // the opener's reference plus one per running probe
    std::atomic<bool> Closed{false};
    // Connections kept open after an answer for the next request to the same place, and
    // the handles of closed ones; closed with the session.
    TConnectionPool Pool;
};

}  // namespace zv
