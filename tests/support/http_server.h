#pragma once
// Loopback HTTP and HTTPS servers for tests and benchmarks: scripted responses per path,
// latency, "never answer", request recording, one thread per connection.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zv::test {

struct THeader {
    std::string Name;
    std::string Value;
};

// One request head as it reached the server.
struct TRequest {
    std::string Method;
    std::string Target;  // as received: "/a%41?q" or, through a proxy, "http://host/a%41?q"
    std::string Version;
    std::vector<THeader> Headers;  // in the order received
    std::string Head;              // the whole head as received, blank line included
    size_t Connection = 0;         // number of the connection it came on, from 1

    // The first header of that name (letter case ignored); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

struct TResponse {
    int Status = 200;
    std::string Reason = "OK";
    std::vector<THeader> Headers;
    std::string Body;
    // Filler bytes streamed after Body, for huge bodies; counted in the automatic length.
    uint64_t FillerBytes = 0;
    // Adds "Content-Length" for the body unless the headers already have one.
    bool AutoLength = true;
    // When not empty, sent verbatim instead of status line and headers (malformed heads).
    std::string RawHead;
    std::chrono::milliseconds Delay{0};  // latency before the head is sent
    // Runs on the connection's thread before the head is sent: a test holds the answer
    // back until the client has shown what it should show meanwhile.
    std::function<void()> BeforeAnswer;
    bool NeverAnswer = false;  // keep the connection open and send nothing
    bool HoldOpen = false;     // after sending, keep the connection open until the client goes
    // With TrickleEvery: the head goes out one byte at a time, TrickleEvery apart; then,
    // when Trickle is not empty, Trickle follows again and again, TrickleEvery apart, until
    // the client goes (a head without end, or interim heads without end).
    std::chrono::milliseconds TrickleEvery{0};
    std::string Trickle;
    bool Reset = false;  // after sending, reset the connection (RST) instead of closing it
    bool Drop = false;   // close the connection at once, without any answer
    // > 0: the script answers this many requests, then the path's earlier script counts
    // again (a 429 before the answer, without any timing).
    int Times = 0;
};

TResponse Reply(int status, std::string reason, std::vector<THeader> headers = {});
TResponse Redirect(int status, std::string location);

class THttpServer {
public:
    struct TOptions {
        std::string Address = "127.0.0.1";  // any 127.0.0.x, or ::1
        uint16_t Port = 0;                  // 0: a free port
        bool Tls = false;                   // HTTPS with the self-signed certificate below
        // Plain answers to HTTP/1.1 requests keep the connection open for the next request;
        // otherwise every built head says "Connection: close" and the connection ends.
        bool KeepAlive = false;
        // With KeepAlive: a connection that brings no next request for this long is closed
        // (negative: never).
        std::chrono::milliseconds IdleTimeout{-1};
    };

    THttpServer();
    explicit THttpServer(TOptions options);
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    bool Listening() const { return listenFd_ >= 0; }
    const std::string& Address() const { return options_.Address; }
    uint16_t Port() const { return port_; }
    std::string HostPort() const;  // "127.0.0.1:port", "[::1]:port"
    // "http://127.0.0.1:port" (https with TLS) followed by pathAndQuery.
    std::string Url(std::string_view pathAndQuery = "/") const;

    // Scripts the answer for a path: the request target up to its "?", compared byte for
    // byte (absolute targets sent to a proxy are compared by their path). A script for one
    // method wins over the path's script for every method.
    void Route(std::string path, TResponse response);
    void Route(std::string method, std::string path, TResponse response);
    // The answer for paths without a script; at first 404 Not Found.
    void SetDefault(TResponse response);

    std::vector<TRequest> Requests() const;
    size_t RequestCount() const;
    // Waits until at least count requests have arrived; false when the time ran out.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    size_t ConnectionCount() const { return connections_.load(); }
    // The most requests that were being answered at once (from their head's arrival until
    // the server has done with them), over all connections.
    size_t MaxInFlight() const { return maxInFlight_.load(); }
    // Connections still being served (held open, waiting, or sending).
    size_t OpenConnections() const;
    // Body bytes (filler included) that the server managed to send, over all connections.
    uint64_t BodyBytesSent() const { return bodyBytesSent_.load(); }

    // Closes the listener and every connection and joins all threads; repeatable.
    void Stop();

    // The certificate every TLS server presents (self-signed, for 127.0.0.1, ::1 and
    // localhost), as PEM: a test that trusts it puts it in the client's trust store.
    static const std::string& CertificatePem();

private:
    struct TConnection;
    struct TRoute {
        std::string Method;  // empty: any
        std::string Path;
        TResponse Response;
        int Left = -1;  // answers left (Times), -1 for any number
    };

    void AcceptLoop();
    void Serve(TConnection& connection);
    // One request of the connection (received holds what came after the last one); false
    // when the connection ends.
    bool ServeOne(TConnection& connection, std::string& received);
    TResponse Lookup(const TRequest& request);
    void Record(TRequest request);
    // Waits up to delay; false when the server stops or the client goes away first.
    bool Wait(TConnection& connection, std::chrono::milliseconds delay);
    void ReapFinished(bool all);

    TOptions options_;
    int listenFd_ = -1;
    int stopFd_ = -1;  // eventfd, readable once Stop has begun
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<TRoute> routes_;
    TResponse default_;
    std::vector<TRequest> requests_;
    std::list<std::unique_ptr<TConnection>> live_;

    std::atomic<size_t> connections_{0};
    std::atomic<size_t> inFlight_{0}, maxInFlight_{0};
    std::atomic<uint64_t> bodyBytesSent_{0};
};

// A listening port whose backlog is full: a connect to it neither succeeds nor fails, so a
// client waits until its own time-out (or cancel).
class TStalledListener {
public:
    explicit TStalledListener(const std::string& address = "127.0.0.1");
    ~TStalledListener();
    TStalledListener(const TStalledListener&) = delete;
    TStalledListener& operator=(const TStalledListener&) = delete;
    uint16_t Port() const { return port_; }
    std::string Url(std::string_view pathAndQuery = "/") const;

private:
    std::string address_;
    int listenFd_ = -1;
    int fillerFd_ = -1;
    uint16_t port_ = 0;
};

// A port held bound but not listening: a connect to it is refused at once.
class TRefusingPort {
public:
    explicit TRefusingPort(const std::string& address = "127.0.0.1");
    ~TRefusingPort();
    TRefusingPort(const TRefusingPort&) = delete;
    TRefusingPort& operator=(const TRefusingPort&) = delete;
    uint16_t Port() const { return port_; }
    std::string Url(std::string_view pathAndQuery = "/") const;

private:
    std::string address_;
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace zv::test
