/*
 * Serves canned HTTP answers from a child process, so that a benchmark can load a client without a
 * real network. The constructor opens the listening sockets, notes their origins and forks; in the
 * child one Serve loop per socket accepts connections, cuts whole requests out of the bytes read
 * and has Response build each answer, which is written at once or queued until it is due. The
 * parent works with just the origins and the counters, which live in a mapping made before the
 * fork. The destructor kills and reaps the child, then unmaps the counters.
 */
#pragma once
// A loopback HTTP/1.1 server for the benchmarks: one process of its own (forked), one
// epoll thread per address, every response held back by a fixed latency (or, with
// SlowOnly, only those of /slow/). Paths:
//   /ok/...      200 (a HEAD gets the headers only)
//   /slow/...    200
//   /nf/...      404
//   /nohead/...  405 to HEAD, 200 to GET
//   /redir/X     302 to /ok/X
//   /moved/X     301 to /ok/X
//   /hang/...    read, never answered
//   anything else 404 (a random path asked by check --soft404, as most sites answer it)
// Keep-alive is honoured; requests are counted in memory shared with the parent.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zvbench {

class TLoopbackServer {
public:
    // Lock-free atomics, since the serving threads of the child add to them while the parent
    // reads.
    struct Counters {
        std::atomic<long> requests{0};     // complete requests read
        std::atomic<long> answered{0};     // responses written
        std::atomic<long> connections{0};  // connections accepted
    };

    enum TDelay { All, SlowOnly };
    // Listens on 127.0.0.1 .. 127.0.0.<addresses> (each on a port of its own) and forks.
    TLoopbackServer(int addresses, std::chrono::milliseconds latency, TDelay delay = All)
        : latency_(latency), delay_(delay) {
        // Shared and mapped before the fork: with private pages the child would count in its own
        // copy and the parent would see zeros.
        void* shared = mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) Die("mmap");
        counters_ = new (shared) Counters;
        // Binding in the parent lets it know the ports without asking the child, and a client that
        // connects before the child runs waits in the listen backlog.
        for (int i = 1; i <= addresses; ++i) {
            const std::string host = "127.0.0." + std::to_string(i);
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
            if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                listen(fd, 4096) != 0)
                Die("bind/listen");
            // sin_port was left 0, so the kernel chose a free port; getsockname tells which.
            socklen_t len = sizeof addr;
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            listeners_.push_back(fd);
            origins_.push_back("http://" + host + ":" + std::to_string(ntohs(addr.sin_port)));
        }
        pid_ = fork();
        if (pid_ < 0) Die("fork");
        // The child does not return from the constructor: Serve loops without end, so the joins
        // hold it until SIGTERM. SIGPIPE is ignored because one client closing early would
        // otherwise end the process with all its loops.
        if (pid_ == 0) {
            // One loop per address, so that the server is never the bottleneck.
            signal(SIGPIPE, SIG_IGN);
            std::vector<std::thread> loops;
            for (int fd : listeners_) loops.emplace_back([this, fd] { Serve(fd); });
            for (auto& t : loops) t.join();
            _exit(0);
        }
        // The child alone holds the listening sockets from here on; the numbers left in listeners_
        // mean nothing in the parent.
        for (int fd : listeners_) close(fd);
    }

    ~TLoopbackServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        munmap(counters_, sizeof(Counters));
    }

    // "http://127.0.0.N:PORT" of address i (0-based).
    const std::string& Origin(size_t i) const { return origins_[i % origins_.size()]; }
    Counters& Count() { return *counters_; }

private:
    struct Conn {
        int fd;
        std::string in, out;
    };
    struct Pending {
        std::chrono::steady_clock::time_point due;
        // An id and not a descriptor or pointer: the connection may be closed before the answer is
        // due, and its descriptor number may be given to a new one.
        long conn;
        std::string response;
        bool close;
    };

    [[noreturn]] static void Die(const char* what) {
        std::perror(what);
        std::exit(2);
    }

    // Uses only the request line and the Connection header. For GET /redir/12 HTTP/1.1 the blanks
    // are at 3 and 13, the path is the 9 characters between, and substr(7) leaves 12 for Location:
    // /ok/12.
    static std::string Response(const std::string& request, bool& close, bool& hang) {
        const size_t sp1 = request.find(' ');
        const size_t sp2 = request.find(' ', sp1 + 1);
        const std::string method = request.substr(0, sp1);
        const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        close = request.find("\r\nConnection: close") != std::string::npos ||
                request.find("\r\nconnection: close") != std::string::npos;
        hang = path.rfind("/hang/", 0) == 0;
        const bool head = method == "HEAD";
        std::string status = "200 OK", extra, body = "ok\n";
        // Has to come before the last test, where /nohead/ counts as a good path; that is how a
        // GET of it keeps the 200.
        if (path.rfind("/nohead/", 0) == 0 && head) {
            status = "405 Method Not Allowed";
            extra = "Allow: GET\r\n";
            body.clear();
        } else if (path.rfind("/redir/", 0) == 0) {
            status = "302 Found";
            extra = "Location: /ok/" + path.substr(7) + "\r\n";
            body.clear();
        } else if (path.rfind("/moved/", 0) == 0) {
            status = "301 Moved Permanently";
            extra = "Location: /ok/" + path.substr(7) + "\r\n";
            body.clear();
        } else if (path.rfind("/ok/", 0) != 0 && path.rfind("/nohead/", 0) != 0 &&
                   path.rfind("/slow/", 0) != 0) {  // /nf/ and every other path
            status = "404 Not Found";
            body = "not found\n";
        }
        // Content-Length is sent even when it is 0, since on a connection kept open it is how the
        // client finds the end of the body. A HEAD gets the length with no body after it.
        std::string r = "HTTP/1.1 " + status +
                        "\r\nServer: zvbench\r\nLast-Modified: Mon, 05 Mar 2001 00:07:02 GMT\r\n" +
                        extra + "Content-Length: " + std::to_string(body.size()) + "\r\n" +
                        (close ? "Connection: close\r\n" : "") + "\r\n";
        if (!head) r += body;
        return r;
    }

    void Serve(int listener) {
        const int ep = epoll_create1(0);
        {
            // Listeners get negative tags and connections their positive ids: descriptor 5 is
            // tagged -6, and -1 - (-6) gives 5 again.
            epoll_event ev{EPOLLIN, {.u64 = static_cast<uint64_t>(-1 - listener)}};
            epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
        }
        std::unordered_map<long, Conn> conns;
        std::deque<Pending> pending;  // equal latency: deadlines come in order
        // Ids are not reused, so a queued answer for a closed connection finds nothing in conns
        // rather than a stranger.
        long nextId = 1;
        std::vector<epoll_event> events(1024);

        auto closeConn = [&](long id) {
            auto it = conns.find(id);
            if (it == conns.end()) return;
            close(it->second.fd);
            conns.erase(it);
        };
        auto flush = [](Conn& c) {
            while (!c.out.empty()) {
                const ssize_t n = write(c.fd, c.out.data(), c.out.size());
                if (n <= 0) break;
                c.out.erase(0, static_cast<size_t>(n));
            }
        };

        for (;;) {
            // Nanosecond time-out: millisecond rounding would add to every response.
            timespec timeout{}, *wait = nullptr;
            // The front is due first, so the wait ends with it; with nothing queued wait stays
            // null and the call blocks until a socket is ready. An overdue front gives a wait of
            // 0.
            if (!pending.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    pending.front().due - std::chrono::steady_clock::now());
                const long long ns = left.count() < 0 ? 0 : left.count();
                timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
                timeout.tv_nsec = static_cast<long>(ns % 1000000000);
                wait = &timeout;
            }
            const int n =
                epoll_pwait2(ep, events.data(), static_cast<int>(events.size()), wait, nullptr);
            for (int i = 0; i < n; ++i) {
                const auto tag = static_cast<int64_t>(events[i].data.u64);
                if (tag < 0) {
                    const int lfd = static_cast<int>(-1 - tag);
                    for (;;) {
                        const int fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (fd < 0) break;
                        counters_->connections.fetch_add(1);
                        int one = 1;
                        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        const long id = nextId++;
                        conns[id] = Conn{fd, {}, {}};
                        epoll_event ev{EPOLLIN | EPOLLRDHUP, {.u64 = static_cast<uint64_t>(id)}};
                        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
                    }
                    continue;
                }
                const long id = static_cast<long>(tag);
                auto it = conns.find(id);
                if (it == conns.end()) continue;
                Conn& c = it->second;
                char buf[8192];
                bool gone = false;
                for (;;) {
                    const ssize_t r = read(c.fd, buf, sizeof buf);
                    if (r > 0) {
                        c.in.append(buf, static_cast<size_t>(r));
                        continue;
                    }
                    // The end of the peer is only noted here, since whole requests already in c.in
                    // are still taken; delayed answers to them are dropped when due, as the
                    // connection is closed below.
                    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) gone = true;
                    break;
                }
                size_t end;
                // One read may bring several requests, or part of one; the rest stays in c.in. A
                // request ends at its blank line, so bodies are not expected.
                while ((end = c.in.find("\r\n\r\n")) != std::string::npos) {
                    const std::string request = c.in.substr(0, end + 4);
                    c.in.erase(0, end + 4);
                    counters_->requests.fetch_add(1);
                    bool closeAfter = false, hang = false;
                    std::string response = Response(request, closeAfter, hang);
                    // Counted as a request but not as answered; the connection stays open.
                    if (hang) continue;
                    const bool slow = delay_ == All || request.find(" /slow/") != std::string::npos;
                    if (slow && latency_.count() > 0) {
                        pending.push_back(Pending{std::chrono::steady_clock::now() + latency_, id,
                                                  std::move(response), closeAfter});
                        continue;
                    }
                    c.out += response;  // at once
                    flush(c);
                    counters_->answered.fetch_add(1);
                    if (closeAfter) {
                        gone = true;
                        break;
                    }
                }
                // Closed only now, since c refers to the Conn that closeConn erases.
                if (gone) closeConn(id);
            }
            const auto now = std::chrono::steady_clock::now();
            while (!pending.empty() && pending.front().due <= now) {
                Pending p = std::move(pending.front());
                pending.pop_front();
                auto it = conns.find(p.conn);
                if (it == conns.end()) continue;
                it->second.out += p.response;
                flush(it->second);
                counters_->answered.fetch_add(1);
                if (p.close) closeConn(p.conn);
            }
        }
    }

    std::chrono::milliseconds latency_;
    TDelay delay_ = All;
    std::vector<int> listeners_;
    std::vector<std::string> origins_;
    Counters* counters_ = nullptr;
    pid_t pid_ = -1;
};

}  // namespace zvbench
