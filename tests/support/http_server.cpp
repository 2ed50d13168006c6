/*
 * Answers HTTP and HTTPS requests on loopback sockets from scripted responses. The constructor
 * binds the port and starts an accept thread, which gives each connection its own thread. That
 * thread collects a request head, looks up its script, records the request and plays the answer,
 * with whatever delay, trickle or reset the script asks for. Scripts, recorded requests and the
 * connection list share one mutex, while an eventfd wakes the polling threads when the server
 * stops. Two smaller helpers hold ports on which a connect stalls or is refused.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace zv::test {
namespace {

// The sizes are compared first because std::equal gets no end for b. The casts are needed since
// std::tolower is undefined for negative char values.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// An IPv4 or IPv6 address and port.
struct TSockAddr {
    // Large enough for either family; zeroed, so fields that are not set, such as the IPv6 scope,
    // stay 0.
    sockaddr_storage Storage{};
    socklen_t Size = 0;
    int Family() const { return Storage.ss_family; }
    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&Storage); }
};

// Tries the text as IPv4, then as IPv6, and throws std::invalid_argument when neither fits; host
// names are not resolved. Port 0 lets the kernel choose a port at bind, which BoundPort then reads
// back.
TSockAddr LoopbackAddress(const std::string& address, uint16_t port) {
    TSockAddr sa;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&sa.Storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa.Storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        sa.Size = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        sa.Size = sizeof *v6;
    } else {
        throw std::invalid_argument("not an IP address: " + address);
    }
    return sa;
}

uint16_t BoundPort(int fd) {
    TSockAddr sa;
    // getsockname takes the buffer's capacity in Size and replaces it with the real length, so it
    // must be set beforehand.
    sa.Size = sizeof sa.Storage;
    getsockname(fd, sa.Get(), &sa.Size);
    return sa.Family() == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa.Storage)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&sa.Storage)->sin_port);
}

// "127.0.0.1:80", "[::1]:80".
std::string JoinHostPort(const std::string& address, uint16_t port) {
    // Only IPv6 text contains a colon; the brackets keep its colons apart from the one before the
    // port.
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// The TLS side of every HTTPS server: one self-signed certificate per test process.
struct TTlsIdentity {
    SSL_CTX* Context = nullptr;
    std::string Pem;
};

// Adds one extension from its OpenSSL text form. The certificate is passed as both issuer and
// subject because it signs itself. "hash" is computed from the subject's public key, so the key
// must be set before this is called.
void AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    // The certificate stores its own copy, appended last (-1), so ext is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Builds the key, the certificate and the server context in memory. Everything that goes into the
// certificate has to be set before X509_sign, since the signature covers it.
TTlsIdentity MakeIdentity() {
    TTlsIdentity identity;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("certificate key");
    // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(time(nullptr)));
    // Valid from an hour ago, which tolerates small clock differences, until 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Zorvane test server"), -1,
                               -1, 0);
    // Issuer equal to subject is what marks the certificate as self-signed.
    X509_set_issuer_name(cert, name);
    // Its own trust anchor as well as the server's certificate.
    AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(cert, NID_subject_key_identifier, "hash");
    AddExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    if (!X509_sign(cert, key, EVP_sha256())) throw std::runtime_error("certificate signature");

    identity.Context = SSL_CTX_new(TLS_server_method());
    if (!identity.Context || SSL_CTX_use_certificate(identity.Context, cert) != 1 ||
        SSL_CTX_use_PrivateKey(identity.Context, key) != 1)
        throw std::runtime_error("TLS server context");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text has to be copied before BIO_free.
    long size = BIO_get_mem_data(bio, &data);
    identity.Pem.assign(data, static_cast<size_t>(size));
    BIO_free(bio);
    // The context holds its own references to the certificate and key, so dropping ours leaves it
    // usable.
    X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
}

// Built on first use. Initialization of a local static is thread-safe, so connection threads can
// call this at the same time; if MakeIdentity throws, the next call tries again.
const TTlsIdentity& Identity() {
    static const TTlsIdentity identity = MakeIdentity();
    return identity;
}

void IgnoreSigPipe() {
    // TLS writes go through write(), which would kill the process when a client has gone.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Splits a head into request line and header fields. For "GET /a?q HTTP/1.1" the spaces are at 3
// and 8, giving Method "GET", Target "/a?q" and Version "HTTP/1.1". Returns false when the line
// end or either space is absent.
bool ParseRequestHead(const std::string& head, TRequest& request) {
    size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string::npos) return false;
    std::string_view line(head.data(), lineEnd);
    size_t sp1 = line.find(' ');
    // A missing first space is carried over as npos, so the single check below covers both.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return false;
    request.Method = line.substr(0, sp1);
    request.Target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.Version = line.substr(sp2 + 1);
    for (size_t pos = lineEnd + 2; pos < head.size();) {
        size_t end = head.find("\r\n", pos);
        // An empty line (end == pos) closes the head.
        if (end == std::string::npos || end == pos) break;
        std::string_view field(head.data() + pos, end - pos);
        size_t colon = field.find(':');
        THeader header;
        // Without a colon the length is npos, so the whole line becomes the name and the value
        // stays empty.
        header.Name = field.substr(0, colon);
        if (colon != std::string_view::npos) {
            std::string_view value = field.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            header.Value = value;
        }
        request.Headers.push_back(std::move(header));
        pos = end + 2;
    }
    request.Head = head;
    return true;
}

// The path that scripts are looked up by.
std::string_view RoutePath(std::string_view target) {
    size_t scheme = target.find("://");
    if (scheme != std::string_view::npos && target.find('/') > scheme) {
        size_t slash = target.find('/', scheme + 3);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    return target.substr(0, target.find('?'));
}

}  // namespace

std::string TRequest::Header(std::string_view name) const {
    for (const THeader& h : Headers)
        if (SameText(h.Name, name)) return h.Value;
    return {};
}

bool TRequest::HasHeader(std::string_view name) const {
    return std::any_of(Headers.begin(), Headers.end(),
                       [&](const THeader& h) { return SameText(h.Name, name); });
}

TResponse Reply(int status, std::string reason, std::vector<THeader> headers) {
    TResponse response;
    response.Status = status;
    response.Reason = std::move(reason);
    response.Headers = std::move(headers);
    return response;
}

TResponse Redirect(int status, std::string location) {
    return Reply(status, "Moved", {{"Location", std::move(location)}});
}

// Owned by live_ and used by its own thread through a reference. Fd and Finished are atomic
// because other threads read them while that thread runs.
struct THttpServer::TConnection {
    std::atomic<int> Fd{-1};  // -1 once a reset has closed it
    size_t Number = 0;
    SSL* Tls = nullptr;
    std::thread Thread;
    std::atomic<bool> Finished{false};

    // Reads up to size bytes; 0 on end of stream or error.
    size_t Read(char* data, size_t size) {
        if (Tls) {
            // SSL_read takes an int length, so one call is limited to 1 GiB.
            int n = SSL_read(Tls, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
            return n > 0 ? static_cast<size_t>(n) : 0;
        }
        for (;;) {
            ssize_t n = recv(Fd, data, size, 0);
            if (n >= 0) return static_cast<size_t>(n);
            // A signal only interrupts the call; any other error is reported like end of stream.
            if (errno != EINTR) return 0;
        }
    }
    // Loops because one call may take only part of the data. False means that the connection
    // failed, possibly after some bytes went out; size 0 succeeds at once.
    bool WriteAll(const char* data, size_t size) {
        while (size > 0) {
            size_t sent = 0;
            if (Tls) {
                int n = SSL_write(Tls, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
                if (n <= 0) return false;
                sent = static_cast<size_t>(n);
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of
                // SIGPIPE.
                ssize_t n = send(Fd, data, size, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                sent = static_cast<size_t>(n);
            }
            data += sent;
            size -= sent;
        }
        return true;
    }
};

THttpServer::THttpServer() : THttpServer(TOptions{}) {}

THttpServer::THttpServer(TOptions options) : options_(std::move(options)) {
    IgnoreSigPipe();
    default_ = Reply(404, "Not Found");
    if (options_.Tls) Identity();  // fail here, not in a connection thread
    TSockAddr sa = LoopbackAddress(options_.Address, options_.Port);
    listenFd_ = socket(sa.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Lets a fixed port be bound again while connections of an earlier server on it are still in
    // TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (listenFd_ < 0 || bind(listenFd_, sa.Get(), sa.Size) != 0 ||
        listen(listenFd_, SOMAXCONN) != 0) {
        // Saved first because close may overwrite errno.
        int error = errno;
        close(listenFd_);
        listenFd_ = -1;
        throw std::runtime_error(std::string("loopback server: ") + std::strerror(error));
    }
    port_ = BoundPort(listenFd_);
    // Must exist before the accept thread starts, since that thread polls it. Nothing reads it, so
    // after the one write in Stop it stays readable and wakes every poll on it.
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

THttpServer::~THttpServer() {
    Stop();
    // Closed only after Stop has joined the threads that poll it.
    if (stopFd_ >= 0) close(stopFd_);
}

std::string THttpServer::HostPort() const {
    // Uses the port actually bound, as options_.Port may be 0.
    return JoinHostPort(options_.Address, port_);
}

std::string THttpServer::Url(std::string_view pathAndQuery) const {
    return (options_.Tls ? "https://" : "http://") + HostPort() + std::string(pathAndQuery);
}

void THttpServer::Route(std::string path, TResponse response) {
    // An empty method matches every request method in Lookup.
    Route("", std::move(path), std::move(response));
}

void THttpServer::Route(std::string method, std::string path, TResponse response) {
    std::lock_guard<std::mutex> guard(lock_);
    // Left counts down to 0, which means used up; -1 never changes. Times 3 gives 3, Times 0 gives
    // -1.
    const int left = response.Times > 0 ? response.Times : -1;
    routes_.push_back({std::move(method), std::move(path), std::move(response), left});
}

void THttpServer::SetDefault(TResponse response) {
    std::lock_guard<std::mutex> guard(lock_);
    default_ = std::move(response);
}

std::vector<TRequest> THttpServer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

size_t THttpServer::RequestCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_.size();
}

bool THttpServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is checked before sleeping, so requests that arrived earlier count too.
    return changed_.wait_for(guard, timeout, [&] { return requests_.size() >= count; });
}

size_t THttpServer::OpenConnections() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Finished connections stay in live_ until the next accept or Stop reaps them, so they are
    // filtered out here.
    return static_cast<size_t>(std::count_if(live_.begin(), live_.end(),
                                             [](const auto& c) { return !c->Finished.load(); }));
}

// Picks the answer and uses up one of its Times in the same locked step, so two connections cannot
// both take the last one. With a 200 for "/a" and then a 429 with Times 1, the first request gets
// 429 and the next 200. A copy is returned, as the route may change once the lock is released.
TResponse THttpServer::Lookup(const TRequest& request) {
    std::string_view path = RoutePath(request.Target);
    std::lock_guard<std::mutex> guard(lock_);
    TRoute* exact = nullptr;
    TRoute* any = nullptr;
    // The latest script for a path counts, so a test can re-script it; one whose Times
    // are used up no longer does.
    for (TRoute& route : routes_) {
        if (route.Path != path || route.Left == 0) continue;
        if (route.Method == request.Method) exact = &route;
        if (route.Method.empty()) any = &route;
    }
    // A script for the method wins even when the one for any method was added later.
    TRoute* chosen = exact ? exact : any;
    if (!chosen) return default_;
    if (chosen->Left > 0) --chosen->Left;
    return chosen->Response;
}

void THttpServer::Record(TRequest request) {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(std::move(request));
    // Wakes WaitForRequests.
    changed_.notify_all();
}

// Sleeps in poll instead of a plain sleep so that a stop or a departing client ends it early. A
// negative delay has no time limit; a delay of 0 returns true at once.
bool THttpServer::Wait(TConnection& connection, std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    const bool forever = delay.count() < 0;
    for (;;) {
        int timeout = -1;
        if (!forever) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            // Capped at a minute so that the value fits poll's int; the loop recomputes the rest.
            // 150000 ms takes rounds of about 60000, 60000 and 30000.
            timeout = static_cast<int>(std::min<int64_t>(left.count(), 60000));
        }
        // POLLIN is not requested for the client, so data it sends meanwhile does not end the
        // wait. Closing only its sending side already counts as going away.
        pollfd fds[2] = {{connection.Fd, POLLRDHUP, 0}, {stopFd_, POLLIN, 0}};
        int n = poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) return false;
        if (n > 0) {
            if (fds[1].revents) return false;
            if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return false;
        }
    }
}

void THttpServer::Serve(TConnection& connection) {
    if (options_.Tls) {
        // The handshake runs on the connection's thread, so a slow client does not hold up
        // accepting others.
        connection.Tls = SSL_new(Identity().Context);
        SSL_set_fd(connection.Tls, connection.Fd);
        if (SSL_accept(connection.Tls) != 1) return;
    }
    std::string received;
    while (ServeOne(connection, received)) {
        // Polls only when nothing is already at hand: a complete head in received, or decrypted
        // bytes inside OpenSSL, would not make the socket readable and would look like idleness.
        if (options_.IdleTimeout.count() >= 0 && received.find("\r\n\r\n") == std::string::npos &&
            !(connection.Tls && SSL_pending(connection.Tls) > 0)) {
            pollfd fd{connection.Fd, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(options_.IdleTimeout.count())) == 0) return;
        }
    }
}

// Handles one request from head to answer. received is kept by Serve between calls because a read
// may bring bytes of the following request.
bool THttpServer::ServeOne(TConnection& connection, std::string& received) {
    char buffer[16384];
    size_t end = received.find("\r\n\r\n");
    while (end == std::string::npos) {
        // Ends the connection when more than 64 KiB arrive without a blank line.
        if (received.size() > 65536) return false;
        size_t n = connection.Read(buffer, sizeof buffer);
        if (n == 0) return false;
        received.append(buffer, n);
        end = received.find("\r\n\r\n");
    }
    // The 4 bytes of the blank line belong to this head; whatever follows stays in received for
    // the next call.
    const std::string head = received.substr(0, end + 4);
    received.erase(0, end + 4);
    TRequest request;
    if (!ParseRequestHead(head, request)) return false;
    request.Connection = connection.Number;
    TResponse response = Lookup(request);
    // This and keepAlive are worked out before Record, which moves the request away.
    const bool isHead = request.Method == "HEAD";
    // Only a plain answer, to a request that does not ask to close, keeps the connection;
    // otherwise a built head says that it closes.
    const bool keepAlive = options_.KeepAlive && response.RawHead.empty() && !response.HoldOpen &&
                           response.Trickle.empty() && !response.Reset &&
                           !SameText(request.Header("Connection"), "close") &&
                           request.Version == "HTTP/1.1";
    // Recorded before any delay or answer, so a test can see a request that is still waiting or
    // never gets a reply.
    Record(std::move(request));
    // Counted until the answer starts to go out: the client cannot send its next request
    // before it has the answer, so two requests in turn never overlap here.
    struct TInFlight {
        // Null once this request has been taken off the count.
        std::atomic<size_t>* now;
        TInFlight(std::atomic<size_t>& count, std::atomic<size_t>& most) : now(&count) {
            const size_t current = ++*now;
            // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends
            // either when the value is stored or when another thread has stored one at least as
            // high.
            size_t seen = most.load();
            while (current > seen && !most.compare_exchange_weak(seen, current)) {
            }
        }
        void Done() {
            if (now) --*now;
            now = nullptr;
        }
        // Covers the early returns; after an explicit Done it does nothing.
        ~TInFlight() { Done(); }
    } inFlight(inFlight_, maxInFlight_);

    if (response.Drop) return false;
    if (response.NeverAnswer) {
        Wait(connection, std::chrono::milliseconds(-1));
        return false;
    }
    if (response.Delay.count() > 0 && !Wait(connection, response.Delay)) return false;
    if (response.BeforeAnswer) response.BeforeAnswer();

    std::string out = response.RawHead;
    if (out.empty()) {
        out = "HTTP/1.1 " + std::to_string(response.Status);
        if (!response.Reason.empty()) out += " " + response.Reason;
        out += "\r\n";
        bool hasLength = false;
        for (const THeader& h : response.Headers) {
            out += h.Name + ": " + h.Value + "\r\n";
            hasLength = hasLength || SameText(h.Name, "Content-Length");
        }
        // The length is also sent for HEAD, although no body follows. A Body of 5 bytes with 100
        // FillerBytes gives 105.
        if (response.AutoLength && !hasLength)
            out +=
                "Content-Length: " + std::to_string(response.Body.size() + response.FillerBytes) +
                "\r\n";
        if (!keepAlive) out += "Connection: close\r\n";
        out += "\r\n";
    }
    inFlight.Done();
    // The first byte goes out without a wait, so a head of 40 bytes at 10 ms has 39 pauses, about
    // 390 ms.
    if (response.TrickleEvery.count() > 0) {
        for (size_t i = 0; i < out.size(); ++i)
            if ((i > 0 && !Wait(connection, response.TrickleEvery)) ||
                !connection.WriteAll(out.data() + i, 1))
                return false;
    } else if (!connection.WriteAll(out.data(), out.size())) {
        return false;
    }
    if (!isHead) {
        if (!connection.WriteAll(response.Body.data(), response.Body.size())) return false;
        // Added only after the whole write has succeeded, so a body that breaks off midway is not
        // counted.
        bodyBytesSent_ += response.Body.size();
        const std::string filler(65536, 'x');
        // Sent in chunks of at most 64 KiB, so 150000 bytes go out as 65536, 65536 and 18928.
        // Checking stopping_ between chunks keeps a huge body from delaying Stop.
        for (uint64_t left = response.FillerBytes; left > 0 && !stopping_.load();) {
            size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, filler.size()));
            if (!connection.WriteAll(filler.data(), chunk)) return false;
            bodyBytesSent_ += chunk;
            left -= chunk;
        }
    }
    if (!response.Trickle.empty()) {
        while (Wait(connection, response.TrickleEvery) &&
               connection.WriteAll(response.Trickle.data(), response.Trickle.size())) {
        }
        return false;
    }
    if (response.Reset && !connection.Tls) {
        // A close with a zero linger time sends RST instead of FIN.
        linger hard{1, 0};
        setsockopt(connection.Fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        // Fd becomes -1 before the close, so ReapFinished does not close the same number again
        // after it may have been reused.
        close(connection.Fd.exchange(-1));
        return false;
    }
    // keepAlive is false for a held connection, so it ends once the client goes or the server
    // stops.
    if (response.HoldOpen) Wait(connection, std::chrono::milliseconds(-1));
    return keepAlive;
}

// Runs until stopFd_ becomes readable, which is checked before the listener so that no connection
// is accepted after a stop is seen.
void THttpServer::AcceptLoop() {
    size_t number = 0;
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        auto connection = std::make_unique<TConnection>();
        connection->Fd = fd;
        connection->Number = ++number;
        // Moving the unique_ptr into live_ does not move the object, so this reference stays valid
        // until the connection is reaped.
        TConnection& c = *connection;
        {
            std::lock_guard<std::mutex> guard(lock_);
            live_.push_back(std::move(connection));
        }
        c.Thread = std::thread([this, &c] {
            Serve(c);
            // Freed while the descriptor is still open, since the TLS object works on it.
            if (c.Tls) {
                SSL_free(c.Tls);
                c.Tls = nullptr;
            }
            if (c.Fd >= 0) shutdown(c.Fd, SHUT_RDWR);  // closed once the thread is joined
            // Set last: from here on the accept thread may join this thread and destroy the
            // connection.
            c.Finished = true;
        });
        // Each new connection clears away finished ones, so threads and descriptors do not pile up
        // during a long run.
        ReapFinished(false);
    }
}

// Moves the connections to a local list under the lock, then joins them without it. Their threads
// take lock_ in Lookup and Record, so joining while holding it could deadlock.
void THttpServer::ReapFinished(bool all) {
    std::list<std::unique_ptr<TConnection>> done;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = live_.begin(); it != live_.end();) {
            // Taken before the splice, after which it belongs to the other list.
            auto next = std::next(it);
            // Thread is joinable once set; the accept thread sets it right after insertion,
            // so "all" is used only when that thread has ended.
            if (all || (*it)->Finished.load()) done.splice(done.end(), live_, it);
            it = next;
        }
    }
    for (auto& c : done) {
        // Wakes a thread blocked in a read or write, which the join would otherwise wait for.
        if (!c->Finished.load() && c->Fd >= 0) shutdown(c->Fd, SHUT_RDWR);
        if (c->Thread.joinable()) c->Thread.join();
        // Closed only after the join, so the number cannot be reused while the thread still works
        // with it.
        if (c->Fd >= 0) close(c->Fd);
    }
}

void THttpServer::Stop() {
    // listenFd_ doubles as the running flag, which makes a second call return at once.
    if (listenFd_ < 0) return;
    stopping_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
    // The accept thread has to end first: after that no connection can be added and each Thread
    // member is set, as ReapFinished(true) requires.
    acceptThread_.join();
    ReapFinished(true);
    close(listenFd_);
    listenFd_ = -1;
}

const std::string& THttpServer::CertificatePem() {
    // Creates the identity if needed, so the certificate can be fetched before any TLS server
    // exists.
    return Identity().Pem;
}

TStalledListener::TStalledListener(const std::string& address) : address_(address) {
    TSockAddr sa = LoopbackAddress(address, 0);
    listenFd_ = socket(sa.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Nothing ever calls accept on this socket, so a connection that enters the queue stays there.
    if (bind(listenFd_, sa.Get(), sa.Size) != 0 || listen(listenFd_, 0) != 0)
        throw std::runtime_error("stalled listener");
    port_ = BoundPort(listenFd_);
    // Fill the one place in the accept queue; later handshakes get no answer.
    sa = LoopbackAddress(address, port_);
    // The filler connects to the port just bound and stays open for the object's lifetime, which
    // keeps the queue full.
    fillerFd_ = socket(sa.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fillerFd_, sa.Get(), sa.Size) != 0)
        throw std::runtime_error("stalled listener filler");
}

TStalledListener::~TStalledListener() {
    close(fillerFd_);
    close(listenFd_);
}

std::string TStalledListener::Url(std::string_view pathAndQuery) const {
    return "http://" + JoinHostPort(address_, port_) + std::string(pathAndQuery);
}

TRefusingPort::TRefusingPort(const std::string& address) : address_(address) {
    TSockAddr sa = LoopbackAddress(address, 0);
    fd_ = socket(sa.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without listen the kernel refuses connects, while the bound socket keeps the port reserved
    // until the destructor closes it.
    if (bind(fd_, sa.Get(), sa.Size) != 0) throw std::runtime_error("refusing port");
    port_ = BoundPort(fd_);
}

TRefusingPort::~TRefusingPort() {
    close(fd_);
}

std::string TRefusingPort::Url(std::string_view pathAndQuery) const {
    return "http://" + JoinHostPort(address_, port_) + std::string(pathAndQuery);
}

}  // namespace zv::test
