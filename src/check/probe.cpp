// The probe speaks HTTP/1.1 itself over a connection that libcurl opens (CONNECT_ONLY):
// libcurl does name resolution, TCP, TLS with certificate checks and the time-out of
// connecting; the probe writes the request head and reads the response head byte for byte.
// That way the request is exactly ours (the target as written, our own headers), a body is
// read only to be dropped (a small one, for the connection's reuse), and a status line that libcurl
// would reject ("HTTP/1.1 abc Weird") still gives its status text.

#include "check/probe.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "check/probe_http.h"
#include "check/probe_pool.h"
#include "check/probe_session.h"
#include "check/results.h"
#include "check/soft404.h"
#include "check/work.h"
#include "model/checkdate.h"
#include "platform/ascii.h"

namespace zv {
namespace {

constexpr int MaxRedirects = 10;
// How long a probe waits for the rest of a small body (see TProbe::Drain).
constexpr auto DrainTime = std::chrono::milliseconds(250);

using Clock = std::chrono::steady_clock;

// The scope of the probes on this thread (see TProbeScope in probe.h).
thread_local TProbeScope* currentScope = nullptr;

void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Orders a probe's taking a reference to Work.Session against the session's closing.
std::mutex sessionLock;
std::atomic<uint64_t> lastSessionId{0};

TSession* CurrentSession() {
    std::lock_guard<std::mutex> guard(sessionLock);
    return Work.Session;
}

void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void* session) {
    static_cast<TSession*>(session)->ShareLocks[data].lock();
}

void ShareUnlock(CURL*, curl_lock_data data, void* session) {
    static_cast<TSession*>(session)->ShareLocks[data].unlock();
}

void Release(TSession* session) {
    if (session->Refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    session->Pool.Close();  // its handles use the share
    curl_share_cleanup(session->Share);
    delete session;
}

struct TSessionRelease {
    void operator()(TSession* session) const { Release(session); }
};
using TSessionRef = std::unique_ptr<TSession, TSessionRelease>;

TSessionRef AcquireSession() {
    std::lock_guard<std::mutex> guard(sessionLock);
    TSession* session = Work.Session;
    if (!session || session->Closed.load()) return nullptr;
    session->Refs.fetch_add(1, std::memory_order_relaxed);
    return TSessionRef(session);
}

struct TUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TUrlPtr = std::unique_ptr<CURLU, TUrlFree>;

// A part of the URL; none when libcurl has none or fails.
std::optional<std::string> GetPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    std::optional<std::string> value;
    if (curl_url_get(url, part, &text, flags) == CURLUE_OK && text) value.emplace(text);
    curl_free(text);  // libcurl may hand text back together with an error
    return value;
}

std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    return GetPart(url, part, flags).value_or("");
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// libcurl converts international host names to punycode with libidn2, which reads them in
// the thread's character encoding: in the C locale (zorvane-cli never calls setlocale) no
// such name converts. Our URLs are UTF-8, so a probe runs in a UTF-8 character locale.
class TUtf8Thread {
public:
    TUtf8Thread() {
        if (locale_t utf8 = Utf8()) previous_ = uselocale(utf8);
    }
    ~TUtf8Thread() {
        if (previous_) uselocale(previous_);
    }
    TUtf8Thread(const TUtf8Thread&) = delete;
    TUtf8Thread& operator=(const TUtf8Thread&) = delete;

private:
    static locale_t Utf8() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return utf8;
    }
    locale_t previous_ = nullptr;
};

// One hop of a probe: a URL split into what the request needs.
struct THop {
    TUrlPtr Url;
    std::string Scheme;
    std::string Host;        // as in the URL but in punycode, IPv6 in brackets
    std::string HostHeader;  // host, with the port when one is written and not the default
    std::string Origin;      // scheme://host:port, letter case folded
    std::string Target;      // the request target in origin form, from libcurl's parse
    std::string User, Password;
};

// Where libcurl connects for the hop when no proxy is used: its origin alone. Made only for
// a new connection, since most requests go out on a kept one.
std::string ConnectUrlOf(const THop& hop) {
    TUrlPtr connect(curl_url_dup(hop.Url.get()));
    if (!connect) return {};
    curl_url_set(connect.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(connect.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(connect.get(), CURLUPART_OPTIONS, nullptr, 0);
    curl_url_set(connect.get(), CURLUPART_PATH, "/", 0);
    curl_url_set(connect.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(connect.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return UrlPart(connect.get(), CURLUPART_URL, CURLU_PUNYCODE);
}

// The entry's own URL is taken as written (no dot segments removed); a Location is resolved
// against the URL that answered with it.
bool SplitUrl(const std::string& text, CURLU* base, THop& hop) {
    hop.Url.reset(base ? curl_url_dup(base) : curl_url());
    if (!hop.Url) return false;
    const unsigned flags = base ? CURLU_ALLOW_SPACE : CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS;
    if (curl_url_set(hop.Url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return false;
    CURLU* url = hop.Url.get();
    hop.Scheme = LowerASCII(UrlPart(url, CURLUPART_SCHEME));
    if (hop.Scheme != "http" && hop.Scheme != "https") return false;
    // An international name goes out in punycode; one that does not convert makes the URL
    // unusable, so no raw non-ASCII byte ever reaches the Host header or the proxy.
    hop.Host = UrlPart(url, CURLUPART_HOST, CURLU_PUNYCODE);
    if (hop.Host.empty() || !IsAscii(hop.Host)) return false;
    // A port other than the scheme's is one written in the URL (libcurl keeps it as a
    // number, so ":080" is 80); the default one, written or not, stays out of the header.
    const std::string port = UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    hop.HostHeader = hop.Host;
    if (port != (hop.Scheme == "https" ? "443" : "80")) hop.HostHeader += ":" + port;
    hop.Origin = hop.Scheme + "://" + LowerASCII(hop.Host) + ":" + port;
    // Path and query as libcurl split them, so the target always belongs to the host that
    // libcurl found ("http:///host/x" is host "host", path "/x"); neither is decoded.
    hop.Target = RequestTarget(UrlPart(url, CURLUPART_PATH), GetPart(url, CURLUPART_QUERY));
    hop.User = UrlPart(url, CURLUPART_USER, CURLU_URLDECODE);
    hop.Password = UrlPart(url, CURLUPART_PASSWORD, CURLU_URLDECODE);
    return true;
}

bool IsRedirect(const THttpHead& head) {
    const int32_t code = ParseStatusCode(head.StatusCode);
    return (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
           head.Location && !head.Location->empty();
}

// One probe in progress on a worker thread.
class TProbe {
public:
    // deadline: the end of the whole probe, however steadily a server trickles bytes or
    // interim heads and however many hops there are.
    TProbe(std::string url, TProbeState& state, TSession& session, std::string verb,
           Clock::time_point deadline)
        : url_(std::move(url)),
          state_(state),
          session_(session),
          verb_(std::move(verb)),
          deadline_(deadline) {}

    // Runs the exchanges (the request and the redirects it is given) and returns the head
    // of the last response whose status line arrived, empty when the last hop got none.
    THttpHead Run();
    // The probe was cancelled (a stop, or its session is no longer the check's).
    bool Stopped() { return Cancelled(); }
    // The redirects and the Retry-After that Run met.
    const TProbeTrace& Trace() const { return trace_; }
    // libcurl's words for the last hop's failed connection (TLS, name, refused); "" else.
    const std::string& Reason() const { return reason_; }
    // A GET keeps the final answer's body here (its start, see TBodyReader).
    void KeepBody(std::string* body) { body_ = body; }

private:
    enum class TWait { Ready, TimedOut, Cancelled };
    enum class TEnd { Complete, Closed, Failed, TimedOut, Cancelled };

    bool Cancelled();
    // One request and the head of its answer; empty when none counts (see the .cpp).
    THttpHead Exchange(const THop& hop);
    // Sends the request and reads the answer's head into parser; anyByte tells whether a
    // byte of the answer came.
    TEnd Transfer(const TConnection& connection, const std::string& request,
                  Clock::time_point deadline, THeadParser& parser, bool& anyByte,
                  std::string& rest);
    // Reads the body after head to its end and drops it (rest: what came with the head);
    // false when it does not end within MaxDrainBytes and DrainTime, or the connection
    // holds anything after it.
    bool Drain(const TConnection& connection, const THttpHead& head, std::string_view rest);
    // A new connection, published, with the one retry of connecting; empty on failure.
    TConnection Open(const std::string& url, Clock::time_point deadline);
    CURLcode RunConnect(const TConnection& connection, Clock::time_point deadline);
    // Waits for the socket, a cancel, the time-out since lastProgress or the deadline.
    TWait WaitSocket(const TConnection& connection, short events, Clock::time_point lastProgress,
                     Clock::time_point deadline);
    // The connection's handles become the state's, so that CancelProbe can wake its wait;
    // false (nothing published) when the probe is cancelled already.
    bool Publish(const TConnection& connection);
    void Unpublish();
    std::string Authorization(const THop& hop) const;
    void ReadBody(const TConnection& connection, const THeadParser& parser, std::string_view rest);

    const std::string url_;
    TProbeState& state_;
    TSession& session_;
    std::string verb_;
    Clock::time_point deadline_;
    std::string firstOrigin_, firstUser_, firstPassword_;
    TProbeTrace trace_;
    std::string reason_;
    std::string* body_ = nullptr;
};

bool TProbe::Cancelled() {
    // Only a comparison, so no lock: 100 probes asking under one lock queued on it.
    if (session_.Closed.load() || Work.Session.load() != &session_) return true;
    std::lock_guard<std::mutex> guard(state_.HandleLock);
    return state_.CancelRequested == session_.Id;
}

THttpHead TProbe::Run() {
    THttpHead head;
    std::string url = url_;
    TUrlPtr previous;
    for (int hop = 0;; ++hop) {
        THop next;
        if (!SplitUrl(url, previous.get(), next)) break;  // an unusable Location ends the chain
        if (hop == 0) {
            firstOrigin_ = next.Origin;
            firstUser_ = next.User;
            firstPassword_ = next.Password;
        } else if (session_.BeforeRedirect) {
            session_.BeforeRedirect();
        }
        if (Cancelled()) {
            head = THttpHead{};  // cut between hops: no answer, as within a hop
            break;
        }
        head = Exchange(next);
        if (hop > 0) trace_.FinalURL = UrlPart(next.Url.get(), CURLUPART_URL);
        if (!IsRedirect(head) || hop == MaxRedirects) break;
        const int32_t code = ParseStatusCode(head.StatusCode);
        if (hop == 0) trace_.FirstRedirect = code;
        trace_.AllPermanent = (hop == 0 || trace_.AllPermanent) && (code == 301 || code == 308);
        url = *head.Location;
        previous = std::move(next.Url);
    }
    if (head.RetryAfter) trace_.RetryAfter = RetryAfterSeconds(*head.RetryAfter, time(nullptr));
    return head;
}

std::string TProbe::Authorization(const THop& hop) const {
    // Credentials go only where they were written: their own URL, or a redirect that stays
    // on the same origin.
    const bool own = !hop.User.empty() || !hop.Password.empty();
    const std::string& user = own ? hop.User : firstUser_;
    const std::string& password = own ? hop.Password : firstPassword_;
    if (!own && hop.Origin != firstOrigin_) return {};
    if (user.empty() && password.empty()) return {};
    return "Basic " + Base64(user + ":" + password);
}

bool TProbe::Publish(const TConnection& connection) {
    std::lock_guard<std::mutex> guard(state_.HandleLock);
    if (state_.CancelRequested == session_.Id) return false;
    state_.ConnectHandle = connection.Multi;
    state_.RequestHandle = connection.Easy;
    state_.Socket = connection.Socket;
    return true;
}

void TProbe::Unpublish() {
    std::lock_guard<std::mutex> guard(state_.HandleLock);
    state_.ConnectHandle = nullptr;
    state_.RequestHandle = nullptr;
    state_.Socket = -1;
}

TConnection TProbe::Open(const std::string& url, Clock::time_point deadline) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Cancelled()) return {};
        TConnection c = session_.Pool.Spare();
        if (!c) return {};
        CURL* easy = c.Easy;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(easy, CURLOPT_SHARE, session_.Share);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);  // a cancel never waits for a resolver
        curl_easy_setopt(easy, CURLOPT_PROXY, "");       // no proxy from the environment either
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, session_.TimeOutMs);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);  // ALPN http/1.1
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // The probe reads into buffers of its own: libcurl's 16 KiB one per kept connection
        // would only cost memory.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 1024L);
        // Only while connecting: a kept connection outlives this probe and its buffer.
        char error[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
        if (!session_.TrustPem.empty()) {
            curl_blob blob{const_cast<char*>(session_.TrustPem.data()), session_.TrustPem.size(),
                           CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (curl_multi_add_handle(c.Multi, easy) != CURLM_OK || !Publish(c)) {
            session_.Pool.Recycle(c);
            return {};
        }
        const CURLcode result = RunConnect(c, deadline);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        // A time-out says nothing new, and an abort is our own (cancel, deadline).
        reason_.clear();
        if (result != CURLE_OK && result != CURLE_OPERATION_TIMEDOUT &&
            result != CURLE_ABORTED_BY_CALLBACK)
            reason_ = error[0] ? error : curl_easy_strerror(result);
        if (result == CURLE_OK &&
            curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &c.Socket) == CURLE_OK &&
            c.Socket != CURL_SOCKET_BAD) {
            c.Tls = url.rfind("https:", 0) == 0;  // what libcurl connected to
            if (Publish(c)) return c;             // now with its socket, for a cancel's wake-up
            Unpublish();
            session_.Pool.Recycle(c);
            return {};  // cancelled
        }
        Unpublish();
        session_.Pool.Recycle(c);
        // One retry, for a connection that failed or timed out; not for names, TLS or cancel.
        if (result != CURLE_COULDNT_CONNECT && result != CURLE_OPERATION_TIMEDOUT) return {};
    }
    return {};
}

CURLcode TProbe::RunConnect(const TConnection& connection, Clock::time_point deadline) {
    for (;;) {
        int running = 0;
        if (curl_multi_perform(connection.Multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(connection.Multi, &queued))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == connection.Easy)
                return msg->data.result;
        if (Cancelled()) return CURLE_ABORTED_BY_CALLBACK;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return CURLE_ABORTED_BY_CALLBACK;  // not retried: the deadline is spent
        // libcurl shortens the wait to its own timers (connect time-out, happy eyeballs).
        curl_multi_poll(connection.Multi, nullptr, 0,
                        static_cast<int>(std::min<int64_t>(left, 1000)), nullptr);
        if (Cancelled()) return CURLE_ABORTED_BY_CALLBACK;
    }
}

TProbe::TWait TProbe::WaitSocket(const TConnection& connection, short events,
                                 Clock::time_point lastProgress, Clock::time_point deadline) {
    if (Cancelled()) return TWait::Cancelled;
    const auto until =
        std::min(lastProgress + std::chrono::milliseconds(session_.TimeOutMs), deadline);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return TWait::TimedOut;
    // On the socket alone: a cancel shuts it down (see CancelProbe), and libcurl has no
    // timer of its own on a connection it has made. Rounded up, so that a wait never ends a
    // moment before its time and spins.
    pollfd wait{connection.Socket, events, 0};
    ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(left + 1, INT_MAX)));
    return Cancelled() ? TWait::Cancelled : TWait::Ready;
}

TProbe::TEnd TProbe::Transfer(const TConnection& connection, const std::string& request,
                              Clock::time_point deadline, THeadParser& parser, bool& anyByte,
                              std::string& rest) {
    auto waited = [](TWait wait) {
        return wait == TWait::Cancelled ? TEnd::Cancelled : TEnd::TimedOut;
    };
    // A cancel shuts the socket down: the end it makes is the cancel's, not the server's.
    auto ended = [this](TEnd end) { return Cancelled() ? TEnd::Cancelled : end; };
    auto lastProgress = Clock::now();
    for (size_t sent = 0; sent < request.size();) {
        size_t n = 0;
        const CURLcode result =
            SendSome(connection, request.data() + sent, request.size() - sent, n);
        if (result == CURLE_OK) {
            sent += n;
            lastProgress = Clock::now();
            continue;
        }
        if (result != CURLE_AGAIN) return ended(TEnd::Failed);
        const TWait wait = WaitSocket(connection, POLLOUT, lastProgress, deadline);
        if (wait != TWait::Ready) return waited(wait);
    }

    lastProgress = Clock::now();
    char buffer[16384];
    // The answer cannot be there yet when the request has only just gone, and a connection
    // holds nothing unread before it (a kept one was tested, TLS reads only whole records):
    // the first read comes after the wait, saving a read that would only find nothing.
    for (bool wait = true;;) {
        if (wait) {
            const TWait waitEnd = WaitSocket(connection, POLLIN, lastProgress, deadline);
            if (waitEnd != TWait::Ready) return waited(waitEnd);
        }
        size_t n = 0;
        const CURLcode result = RecvSome(connection, buffer, sizeof buffer, n);
        wait = result == CURLE_AGAIN;
        if (result == CURLE_OK) {
            if (n == 0) return ended(TEnd::Closed);
            anyByte = true;
            lastProgress = Clock::now();
            if (parser.Feed(std::string_view(buffer, n))) {
                rest.assign(buffer + n - parser.Unread(), parser.Unread());
                return TEnd::Complete;
            }
            continue;
        }
        if (!wait) return ended(TEnd::Failed);  // a reset or another error
    }
}

bool TProbe::Drain(const TConnection& connection, const THttpHead& head, std::string_view rest) {
    TBodyDrain body(head, MaxDrainBytes);
    if (body.Feed(rest)) return true;
    // A small body comes with its head or right after it; one that takes longer would hold
    // the probe's slot for nothing but the connection.
    const auto deadline = std::min(deadline_, Clock::now() + DrainTime);
    char buffer[16384];
    while (!body.Failed()) {
        size_t n = 0;
        const CURLcode result = RecvSome(connection, buffer, sizeof buffer, n);
        if (result == CURLE_OK) {
            if (n == 0) return false;  // closed
            if (body.Feed(std::string_view(buffer, n))) return true;
            continue;
        }
        if (result != CURLE_AGAIN) return false;
        if (WaitSocket(connection, POLLIN, Clock::now(), deadline) != TWait::Ready ||
            Clock::now() >= deadline)
            return false;
    }
    return false;
}

// What counts of the answer: a complete final head; a head that the server ended by
// closing the connection cleanly (an old server that closes after its head), its last line
// taken even without a line break; after a cancel, what had arrived (the status line
// decides, as for a stopped check). A time-out, the deadline or an error such as a reset
// inside the head leave nothing, nor does an interim head without a final one.
// The connection is kept for the next request to the same place after a complete answer
// that the server does not close: to HEAD when nothing follows the head, to GET when its
// body is small and comes at once (read and dropped, see Drain); else it is closed. A kept
// connection that fails before the first byte of its answer (the server closed it meanwhile) is
// replaced by a new one, once.
THttpHead TProbe::Exchange(const THop& hop) {
    // Plain-http requests to names with a dot go through the proxy; https and local names
    // ("<local>": no dot) go direct.
    const bool viaProxy =
        session_.UseProxy && hop.Scheme == "http" && hop.Host.find('.') != std::string::npos;
    std::string connectUrl;
    if (viaProxy) {
        std::string name = session_.ProxyName;
        if (name.find(':') != std::string::npos && name.front() != '[') name = "[" + name + "]";
        connectUrl = "http://" + name + ":" +
                     (session_.ProxyPort.empty() ? std::string("80") : session_.ProxyPort) + "/";
    }
    // Scheme, host and port of the origin, and the proxy when one is used.
    const std::string key = hop.Origin + (viaProxy ? " via " + connectUrl : std::string());

    THttpRequest request;
    request.Method = verb_;
    request.Target = viaProxy ? hop.Scheme + "://" + hop.HostHeader + hop.Target : hop.Target;
    request.Host = hop.HostHeader;
    request.UserAgent = session_.UserAgent;
    request.Authorization = Authorization(hop);
    request.NoCache = viaProxy;
    const std::string out = BuildRequestHead(request);
    reason_.clear();  // a reused connection has no failure of its own to tell
    if (body_) body_->clear();

    for (bool retried = false;; retried = true) {
        // Past the deadline no request goes out, not even on a kept connection.
        if (Cancelled() || Clock::now() >= deadline_) return {};
        TConnection connection = retried ? TConnection{} : session_.Pool.Take(key);
        if (connection && !Publish(connection)) {
            session_.Pool.Put(key, connection);
            return {};
        }
        if (!connection) {
            if (connectUrl.empty()) connectUrl = ConnectUrlOf(hop);
            if (connectUrl.empty()) return {};
            connection = Open(connectUrl, deadline_);
            if (connection) session_.Pool.Opened(key);
        }
        if (!connection) return {};

        THeadParser parser;
        bool anyByte = false;
        std::string rest;
        const TEnd end = Transfer(connection, out, deadline_, parser, anyByte, rest);
        // A body kept for the soft dead link signs is read here, so the connection is not
        // drained for reuse after it.
        const bool bodyRead = body_ && end == TEnd::Complete;
        if (bodyRead) ReadBody(connection, parser, rest);
        if (connection.Reused && !anyByte && (end == TEnd::Closed || end == TEnd::Failed)) {
            CountConnectionReplaced();
            Unpublish();
            session_.Pool.Drop(key, connection);
            continue;
        }

        THttpHead head;
        if (end == TEnd::Closed) parser.Finish();
        if (end == TEnd::Complete || end == TEnd::Closed || end == TEnd::Cancelled)
            head = parser.Head();
        if (IsInterim(head)) head = THttpHead{};
        bool keep = end == TEnd::Complete && !bodyRead && parser.Ended() && KeepsConnection(head);
        if (keep) {
            switch (TBodyDrain::KindOf(head, verb_, MaxDrainBytes)) {
                case TBodyDrain::None:
                    keep = rest.empty();
                    break;
                case TBodyDrain::Known:
                    keep = Drain(connection, head, rest);  // still published: a stop wakes it
                    break;
                case TBodyDrain::Unknown:
                    keep = false;
                    break;
            }
        }
        Unpublish();
        if (keep)
            session_.Pool.Put(key, connection);
        else
            session_.Pool.Drop(key, connection);
        return head;
    }
}

// Still published, so that a cancel wakes the wait. What arrives by the time-out or the
// deadline is kept.
void TProbe::ReadBody(const TConnection& connection, const THeadParser& parser,
                      std::string_view rest) {
    const THttpHead& head = parser.Head();
    const int32_t code = ParseStatusCode(head.StatusCode);
    if (verb_ != "GET" || IsRedirect(head) || code == 204 || code == 304) return;
    const std::string coding = LowerASCII(head.TransferEncoding.value_or(""));
    const bool chunked = coding.size() >= 7 && coding.compare(coding.size() - 7, 7, "chunked") == 0;
    TBodyReader reader(head.ContentLength ? ParseContentLength(*head.ContentLength) : -1, chunked);
    bool done = reader.Feed(rest);
    auto lastProgress = Clock::now();
    char buffer[16384];
    while (!done) {
        size_t n = 0;
        const CURLcode result = RecvSome(connection, buffer, sizeof buffer, n);
        if (result == CURLE_OK) {
            if (n == 0) break;
            lastProgress = Clock::now();
            done = reader.Feed(std::string_view(buffer, n));
        } else if (result != CURLE_AGAIN ||
                   WaitSocket(connection, POLLIN, lastProgress, deadline_) != TWait::Ready) {
            break;
        }
    }
    *body_ = reader.Body();
}

// A GET of url for the soft dead link signs, within the entry's deadline.
TPage FetchPage(const std::string& url, TProbeState& state, TSession& session,
                Clock::time_point deadline) {
    TProbe probe(url, state, session, "GET", deadline);
    TPage page;
    probe.KeepBody(&page.Body);
    const THttpHead head = probe.Run();
    page.Answered = head.HasStatus;
    page.Status = ParseStatusCode(head.StatusCode);
    page.Redirected = !probe.Trace().FinalURL.empty();
    if (page.Redirected) {
        page.FinalURL = probe.Trace().FinalURL;
    } else {
        // Written as the redirects' addresses are, so that the two compare.
        THop hop;
        if (SplitUrl(url, nullptr, hop)) page.FinalURL = UrlPart(hop.Url.get(), CURLUPART_URL);
    }
    return page;
}

TSuspect SoftDeadSignOf(const std::string& url, TProbe& probe, TProbeState& state,
                        TSession& session, Clock::time_point deadline) {
    TSoft404Context context;
    context.Cache = &session.Soft404;
    context.ParkingHosts = &session.ParkingHosts;
    context.Fetch = [&](const std::string& address) {
        return FetchPage(address, state, session, deadline);
    };
    context.GiveUp = [&] { return probe.Stopped() || Clock::now() >= deadline; };
    return SoftDeadSign(url, probe.Trace().FinalURL, context);
}

// A header value longer than the 1024-byte buffer leaves its field as the reset left it.
bool Fits(const std::optional<std::string>& value) {
    return value && value->size() <= MaxFieldText;
}

void ApplyHead(const THttpHead& head, TCheckResult& f) {
    if (!head.HasStatus) return;
    if (head.StatusCode.size() <= MaxFieldText) f.HTTPStat = ParseStatusCode(head.StatusCode);
    if (head.StatusText.size() <= MaxFieldText) f.HTTPStatText = head.StatusText;
    if (Fits(head.Server)) f.Server = *head.Server;
    if (Fits(head.ContentLength)) f.Size = ParseContentLength(*head.ContentLength);
    if (Fits(head.LastModified)) {
        f.Date = *head.LastModified;  // shown as received unless it converts
        int64_t seconds = 0;
        if (ParseHttpDate(*head.LastModified, seconds)) {
            f.FileTime = FileTimeFromUnix(seconds);
            std::string local;
            if (FormatLocalDate(seconds, local)) f.Date = local;
        }
    }
}

// Each connection holds its socket and its multi handle's two wake-up sockets. The soft limit
// of open files is raised, within the hard one (the system's word), to what the idle ones
// and a busy one per probe need besides 384 for the rest of the program (up to 128 old files
// kept for the saves, the saves in flight, the window); the idle ones the pool may keep are
// what the limit in effect leaves.
constexpr size_t DescriptorsPerConnection = 3;
constexpr size_t OtherDescriptors = 384;

// The kernel's table of a process's descriptors grows by doubling as they are opened, and
// each growth, while threads share the table, waits for an RCU grace period with every
// other open of the process waiting behind it: a hundred workers opening their first
// connections at once spent up to a sixth of their processor time in those waits. One
// descriptor opened (and closed) at the top of what the check may use grows it once, here.
void GrowDescriptorTable(size_t count) {
    if (count < 2 || count > INT_MAX) return;
    const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (any < 0) return;
    const int top = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
    if (top >= 0) ::close(top);
    ::close(any);
}

size_t AllowDescriptors(size_t probes) {
    const size_t busy = probes * (DescriptorsPerConnection + 1);
    const size_t want =
        probes * TConnectionPool::IdlePerProbe * DescriptorsPerConnection + busy + OtherDescriptors;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? want : std::min<rlim_t>(want, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    GrowDescriptorTable(limit.rlim_cur == RLIM_INFINITY
                            ? want
                            : std::min(want, static_cast<size_t>(limit.rlim_cur)));
    if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    const size_t have = static_cast<size_t>(limit.rlim_cur);
    return have > busy + OtherDescriptors
               ? (have - busy - OtherDescriptors) / DescriptorsPerConnection
               : 1;
}

}  // namespace

void PrepareDescriptorsForChecks() {
    AllowDescriptors(MaxProbesAtOnce);
}

TSession* OpenCurlSession(const TCheckConfig& config) {
    InitCurl();
    auto session = std::make_unique<TSession>();
    session->Id = ++lastSessionId;
    session->UseProxy = config.UseProxy;
    session->ProxyName = config.ProxyName;
    session->ProxyPort = config.ProxyPort;
    const int64_t seconds = std::max<int64_t>(config.TimeOutSeconds, 1);
    session->TimeOutMs = static_cast<long>(std::min<int64_t>(seconds, INT_MAX / 1000) * 1000);
    session->AllowUseGET = config.AllowUseGET;
    session->SaveResults = config.SaveResults;
    session->ClearResults = config.ClearResults;
    session->Repairs = config.Repairs;
    session->SoftDeadSigns = config.Soft404;
    if (config.Soft404) session->ParkingHosts = LoadParkingHosts();
    const size_t probes = static_cast<size_t>(std::clamp(config.ThreadMax, 1, MaxProbesAtOnce));
    session->Pool.Configure(probes,
                            config.PerHostMax > 0 ? static_cast<size_t>(config.PerHostMax) : probes,
                            AllowDescriptors(probes));
    session->Share = curl_share_init();
    if (!session->Share) return nullptr;
    curl_share_setopt(session->Share, CURLSHOPT_LOCKFUNC, ShareLock);
    curl_share_setopt(session->Share, CURLSHOPT_UNLOCKFUNC, ShareUnlock);
    curl_share_setopt(session->Share, CURLSHOPT_USERDATA, session.get());
    if (curl_share_setopt(session->Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
        curl_share_setopt(session->Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) !=
            CURLSHE_OK) {
        curl_share_cleanup(session->Share);
        return nullptr;
    }
    return session.release();
}

void CloseCurlSession(TSession* session) {
    if (!session) return;
    {
        std::lock_guard<std::mutex> guard(sessionLock);
        if (Work.Session == session) Work.Session = nullptr;
        session->Closed.store(true);
    }
    session->Pool.Close();
    Release(session);
}

void ProbeURL(TURLInfo& entry, const char* verb, TProbeState& state) {
    TUtf8Thread utf8;
    InitCurl();
    // Without a session (the check was stopped before this probe began) there is nothing
    // to go by: the entry is left without a verdict and the file keeps its stored result.
    TSessionRef session = AcquireSession();
    ResetResult(entry, session && session->ClearResults);
    if (!session) return;
    // The fields as the reset left them; this thread is their only writer now.
    TCheckResult result = entry.Result();

    const std::string method = verb ? verb : "";
    const bool knownVerb = method == "HEAD" || method == "GET";
    TProbeTrace trace;
    std::string reason;
    if (knownVerb) {
        const auto deadline = TProbeScope::Begin(
            Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(session->TimeOutMs) *
                                                     ProbeDeadlineFactor));
        TProbe probe(entry.URL, state, *session, method, deadline);
        const THttpHead head = probe.Run();
        // Stopped before a status line: nothing arrived to go by, so no verdict and no save
        // (a time-out of its own is no response, stored).
        if (!head.HasStatus && probe.Stopped()) return;
        ApplyHead(head, result);
        if (result.HTTPStat == 200 && session->SoftDeadSigns)
            result.Suspect = SoftDeadSignOf(entry.URL, probe, state, *session, deadline);
        trace = probe.Trace();
        reason = probe.Reason();
    }
    state.Trace = std::move(trace);

    result.Stat = StatNoResponse;
    if (result.HTTPStat > 0 || !result.HTTPStatText.empty()) result.Stat = StatInvalid;
    if (result.HTTPStat == 200) result.Stat = StatValid;
    if (result.Stat == StatNoResponse) result.Reason = std::move(reason);
    result.CheckDate = Now();
    entry.SetResult(std::move(result));
    if (session->SaveResults) SaveResult(entry, session->Repairs);
}

TProbeScope::TProbeScope() : previous_(currentScope) {
    currentScope = this;
}

TProbeScope::~TProbeScope() {
    currentScope = previous_;
}

std::optional<TProbeScope::TTime> TProbeScope::Deadline() {
    return currentScope ? currentScope->deadline_ : std::nullopt;
}

TProbeScope::TTime TProbeScope::Begin(TTime deadline) {
    if (!currentScope) return deadline;
    if (!currentScope->deadline_) currentScope->deadline_ = deadline;
    return *currentScope->deadline_;
}

void CancelProbe(TProbeState& state) {
    // Only this (main) thread closes sessions, so the current one stays valid here.
    TSession* current = CurrentSession();
    std::lock_guard<std::mutex> guard(state.HandleLock);
    if (current) state.CancelRequested = current->Id;
    if (state.ConnectHandle) curl_multi_wakeup(static_cast<CURLM*>(state.ConnectHandle));
    if (state.Socket >= 0) ::shutdown(state.Socket, SHUT_RDWR);
}

}  // namespace zv
