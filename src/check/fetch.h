#pragma once
// A GET whose answer is read to its end, for the services that answer in the body (the web
// archive's availability service of zorvane-cli rescue). The probe never reads a body, so
// this is libcurl's own HTTP on a session of the check's (OpenCurlSession): the same user
// agent, DNS and TLS caches, proxy rule and time-out, the deadline of ProbeDeadlineFactor
// time-outs, and the Retry-After rule of --retry-after (WaitsForRetry).

#include <cstddef>
#include <cstdint>
#include <string>

namespace zv {

struct TCheckConfig;
struct TSession;

struct TFetchAnswer {
    int32_t Status = 0;  // 0: no answer (see Error)
    std::string Body;
    // Why there is no usable answer: "timed out", libcurl's words, or a body over the limit.
    std::string Error;
};

class TFetcher {
public:
    // The session of a check with config's user agent, proxy and time-out; Ready() false
    // when libcurl could not make one.
    explicit TFetcher(const TCheckConfig& config);
    ~TFetcher();
    TFetcher(const TFetcher&) = delete;
    TFetcher& operator=(const TFetcher&) = delete;

    bool Ready() const { return session_ != nullptr; }
    // One GET of url (http or https), redirects not followed, a body of at most maxBytes.
    // An answer 429 or 503 whose Retry-After is at most the time-out waits that long and
    // asks once more, when the wait ends before the deadline. Any thread, at once.
    TFetchAnswer Get(const std::string& url, size_t maxBytes) const;

    // Test seam: the trust anchors (PEM) in place of the system's.
    void SetTrustPem(std::string pem);

private:
    TSession* session_ = nullptr;
    int64_t maxWaitSeconds_ = 30;
};

}  // namespace zv
