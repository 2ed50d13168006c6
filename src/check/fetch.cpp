/*
 * Fetches one URL into memory over HTTP or HTTPS, with a size limit and a deadline, using a curl
 * session set up from the check's configuration. Get fixes the deadline and passes it to Once,
 * which makes a single request on a fresh curl handle while two callbacks gather the body and the
 * Retry-After value in a TTransfer. If that answer asks for a wait that WaitsForRetry accepts, Get
 * sleeps and calls Once a second time under the same deadline. Failures come back as text in the
 * answer's Error.
 */
#include "check/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "check/probe.h"
#include "check/probe_http.h"
#include "check/probe_session.h"
#include "check/retryafter.h"
#include "check/work.h"
#include "platform/ascii.h"

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

// What the two callbacks share during one request. RetryAfter is -1 while the current head has
// given no usable value.
struct TTransfer {
    std::string Body;
    size_t MaxBytes = 0;
    bool TooLarge = false;
    int64_t RetryAfter = -1;  // of the last head
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<TTransfer*>(user);
    const size_t bytes = size * count;
    // The limit is tested before appending, so Body never exceeds MaxBytes: with a limit of 100
    // and 90 bytes held, a piece of 10 fits and one of 11 ends the transfer.
    if (transfer.Body.size() + bytes > transfer.MaxBytes) {
        transfer.TooLarge = true;
        return 0;  // ends the transfer
    }
    transfer.Body.append(data, bytes);
    return bytes;
}

// Returns a view into the caller's text, which must outlive it. Line ends are cut at the back
// because curl passes header lines with them.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// curl calls this once for each header line, without a terminating null, hence the view with an
// explicit length. Returning any other count would make curl abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<TTransfer*>(user);
    const std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        transfer.RetryAfter = -1;  // a new head (after an interim one)
    } else if (const size_t colon = line.find(':');
               colon != std::string_view::npos && transfer.RetryAfter < 0 &&
               EqualsNoCaseASCII(Trimmed(line.substr(0, colon)), "Retry-After")) {
        // The current time is passed because the header may hold an HTTP date instead of a number
        // of seconds.
        transfer.RetryAfter =
            RetryAfterSeconds(Trimmed(line.substr(colon + 1)), std::time(nullptr));
    }
    return size * count;
}

struct TUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The check's proxy rule: plain-http requests to names with a dot go through the proxy.
bool ViaProxy(const TSession& session, const std::string& url) {
    // A URL that cannot be parsed also counts as direct; the request itself then reports the
    // error.
    if (!session.UseProxy) return false;
    std::unique_ptr<CURLU, TUrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    const bool via = scheme && host && LowerASCII(scheme) == "http" &&
                     std::string_view(host).find('.') != std::string_view::npos;
    // Both strings were allocated by curl; curl_free accepts the null left by a part that was not
    // found.
    curl_free(scheme);
    curl_free(host);
    return via;
}

std::string ProxyUrl(const TSession& session) {
    std::string name = session.ProxyName;
    if (name.find(':') != std::string::npos && name.front() != '[') name = "[" + name + "]";
    return "http://" + name + ":" + (session.ProxyPort.empty() ? "80" : session.ProxyPort);
}

struct TEasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct TListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Makes one request with whatever time is left until deadline. retryAfter is written only once a
// request has been performed; the early returns leave it as it was.
TFetchAnswer Once(const TSession& session, const std::string& url, size_t maxBytes,
                  Clock::time_point deadline, int64_t& retryAfter) {
    TFetchAnswer answer;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // This return also keeps 0 from reaching CURLOPT_TIMEOUT_MS below, where it would mean no
    // limit.
    if (left <= 0) {
        answer.Error = "timed out";
        return answer;
    }
    std::unique_ptr<CURL, TEasyFree> easy(curl_easy_init());
    if (!easy) {
        answer.Error = "out of memory";
        return answer;
    }
    CURL* e = easy.get();
    TTransfer transfer;
    transfer.MaxBytes = maxBytes;
    char error[CURL_ERROR_SIZE] = "";
    const bool proxy = ViaProxy(session, url);
    const std::string proxyUrl = proxy ? ProxyUrl(session) : std::string();
    std::unique_ptr<curl_slist, TListFree> headers;
    if (proxy) {
        // As the probe: a caching proxy asks the service instead of answering from its cache.
        curl_slist* list = curl_slist_append(nullptr, "Pragma: no-cache");
        if (list) list = curl_slist_append(list, "Cache-Control: no-cache");
        headers.reset(list);
    }
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, session.Share);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, session.UserAgent.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY, proxyUrl.c_str());  // "": none, not the environment's
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, session.TimeOutMs);
    // The time-out also bounds a wait without progress; the deadline the whole request.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, at least 1: a time-out of 500 ms divides to 0, which would switch the
    // low-speed check off.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, session.TimeOutMs / 1000));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min<int64_t>(left, LONG_MAX)));
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is returned as the answer, with its own status and body.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    if (!session.TrustPem.empty()) {
        // CURL_BLOB_COPY makes curl keep its own copy, so blob may end with this block.
        curl_blob blob{const_cast<char*>(session.TrustPem.data()), session.TrustPem.size(),
                       CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    const CURLcode result = curl_easy_perform(e);
    long status = 0;
    // Stays 0 when no response arrived.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    answer.Status = static_cast<int32_t>(status);
    retryAfter = transfer.RetryAfter;
    // Tested first, because curl reports the stop made by OnBody only as a write error.
    if (transfer.TooLarge)
        answer.Error = "answer larger than " + std::to_string(maxBytes) + " bytes";
    else if (result == CURLE_OPERATION_TIMEDOUT)
        answer.Error = "timed out";
    else if (result != CURLE_OK)
        answer.Error = error[0] ? error : curl_easy_strerror(result);
    // Moved even after an error, so Body can hold part of an answer; Error tells whether it is
    // complete.
    answer.Body = std::move(transfer.Body);
    return answer;
}

}  // namespace

// session_ may be null when no session could be opened; Get turns that into an error. The longest
// accepted wait is the configured time-out, at least 1 second.
TFetcher::TFetcher(const TCheckConfig& config)
    : session_(OpenCurlSession(config)),
      maxWaitSeconds_(std::max<int64_t>(config.TimeOutSeconds, 1)) {}

TFetcher::~TFetcher() {
    CloseCurlSession(session_);
}

// Applies to requests begun after the call, and does nothing without a session.
void TFetcher::SetTrustPem(std::string pem) {
    if (session_) session_->TrustPem = std::move(pem);
}

TFetchAnswer TFetcher::Get(const std::string& url, size_t maxBytes) const {
    if (!session_) {
        TFetchAnswer none;
        none.Error = "no connection could be set up";
        return none;
    }
    // One deadline covers both requests and the wait between them: of 20 seconds, a first request
    // of 2 and a wait of 5 leave 13 for the second. The cast widens the product to 64 bits.
    const auto deadline =
        Clock::now() +
        std::chrono::milliseconds(static_cast<int64_t>(session_->TimeOutMs) * ProbeDeadlineFactor);
    int64_t retryAfter = -1;
    TFetchAnswer answer = Once(*session_, url, maxBytes, deadline, retryAfter);
    if (!WaitsForRetry(answer.Status, retryAfter, maxWaitSeconds_, deadline)) return answer;
    std::this_thread::sleep_for(std::chrono::seconds(retryAfter));
    // The second answer is final, even if it asks for another wait.
    return Once(*session_, url, maxBytes, deadline, retryAfter);
}

}  // namespace zv
