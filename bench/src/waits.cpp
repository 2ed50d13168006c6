// What the way a client waits for its answers costs in processor time, with raw sockets so
// that nothing else differs: the same HEAD requests over 100 kept connections (2 to each of
// 50 loopback addresses, the server answering at once), (a) a thread per connection that
// sends and then sleeps in poll() on its one socket, (c) the same with each request's end
// and the next one's take under one shared lock, as the check's worker pool does under the
// scheduler's lock, and (b) T threads, each an epoll loop over its share of the connections.
// Each against a server on the same processors and against one on processors of its own.
// --requests N (default 20,000), --rounds R (default 3; the models interleaved, medians
// printed), --threads 1,4,8,15 (the T of (b)), --layouts shared,split (either or both).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Addresses = 50, Connections = 100;

// The servers run as children: a static is destroyed (the child killed) on exit() too.
zvbench::TLoopbackServer& Server(bool split) {
    using std::chrono::milliseconds;
    if (split) {
        static zvbench::TLoopbackServer server(Addresses, milliseconds(0));
        return server;
    }
    static zvbench::TLoopbackServer server(Addresses, milliseconds(0));
    return server;
}

[[noreturn]] void Fail(const char* what, bool sys = true) {
    if (sys)
        std::perror(what);
    else
        std::fprintf(stderr, "bench_waits: %s\n", what);
    std::exit(1);
}

struct TConn {
    int Fd = -1;
    std::string Request;
    char In[1024];
    size_t Len = 0;
};

void Send(TConn& c) {
    if (send(c.Fd, c.Request.data(), c.Request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(c.Request.size()))
        Fail("send");
}

// Reads what has come; true once the whole head is in (checked, then dropped). The read
// that completes the head is the last: no further recv only to hear EAGAIN.
bool Read(TConn& c) {
    for (;;) {
        const ssize_t n = recv(c.Fd, c.In + c.Len, sizeof c.In - c.Len, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n < 0) Fail("recv");
        if (n == 0) Fail("the server closed a connection", false);
        const size_t from = c.Len < 3 ? 0 : c.Len - 3;
        c.Len += static_cast<size_t>(n);
        const void* end = memmem(c.In + from, c.Len - from, "\r\n\r\n", 4);
        if (!end) {
            if (c.Len == sizeof c.In) Fail("an answer's head is too long", false);
            continue;
        }
        if (static_cast<const char*>(end) + 4 != c.In + c.Len ||
            std::strncmp(c.In, "HTTP/1.1 200 ", 13) != 0)
            Fail("an answer other than one 200 head", false);
        c.Len = 0;
        return true;
    }
}

bool Take(std::atomic<long>& left) {
    return left.fetch_sub(1, std::memory_order_relaxed) > 0;
}

// (a): send, sleep in poll() for the one socket, read; until no request is left.
long Blocking(TConn& c, const std::function<bool()>& take) {
    long waits = 0;
    while (take()) {
        Send(c);
        do {
            pollfd p{c.Fd, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) Fail("poll");
            ++waits;
        } while (!Read(c));
    }
    return waits;
}

// (b): a request on each connection, then answers taken as epoll reports them, each
// followed by the connection's next request.
long EpollLoop(int ep, const std::vector<TConn*>& mine, std::atomic<long>& left) {
    long waits = 0;
    int busy = 0;
    for (TConn* c : mine)
        if (Take(left)) {
            Send(*c);
            ++busy;
        }
    epoll_event events[128];
    while (busy > 0) {
        const int n = epoll_wait(ep, events, 128, -1);
        if (n < 0 && errno != EINTR) Fail("epoll_wait");
        ++waits;
        for (int i = 0; i < n; ++i) {
            TConn& c = *static_cast<TConn*>(events[i].data.ptr);
            if (!Read(c)) continue;
            if (Take(left))
                Send(c);
            else
                --busy;
        }
    }
    return waits;
}

struct TResult {
    double Wall = 0, Cpu = 0, Switches = 0, Waits = 0;
    long Answered = 0;
};

double CpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs body(t) on threads threads, measured from their common start to the last one's end
// (their making and setup left out). Per request: switches and waits (body's result).
TResult Measure(zvbench::TLoopbackServer& server, int threads, long requests,
                const std::function<long(int)>& body) {
    std::latch ready(threads), go(1);
    std::vector<long> waits(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            ready.count_down();
            go.wait();
            waits[static_cast<size_t>(t)] = body(t);
        });
    ready.wait();
    const long before = server.Count().requests.load();
    rusage u0{}, u1{};
    getrusage(RUSAGE_SELF, &u0);
    const auto start = Clock::now();
    go.count_down();
    for (auto& t : pool) t.join();
    TResult r;
    r.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &u1);
    r.Answered = server.Count().requests.load() - before;
    if (r.Answered != requests) {
        std::fprintf(stderr, "bench_waits: the server counted %ld requests of %ld\n", r.Answered,
                     requests);
        std::exit(1);
    }
    const auto n = static_cast<double>(requests);
    r.Cpu = CpuSeconds(u1) - CpuSeconds(u0);
    r.Switches = static_cast<double>(u1.ru_nvcsw - u0.ru_nvcsw + u1.ru_nivcsw - u0.ru_nivcsw) / n;
    long all = 0;
    for (long w : waits) all += w;
    r.Waits = static_cast<double>(all) / n;
    return r;
}

// Where the server runs: on the processors of this process, where the scheduler puts a
// woken client beside the server thread that woke it (as in bench/check), or on processors
// of its own, as a remote server would be.
struct TLayout {
    bool Split;
    std::vector<TConn> Conns;
};

struct TRow {
    TLayout* Layout;
    std::string Name;
    int Threads;  // 0: a thread per connection
    bool Locked;
    std::vector<TResult> Runs;
};

TResult Run(const TRow& m, long requests) {
    auto& server = Server(m.Layout->Split);
    auto& conns = m.Layout->Conns;
    std::atomic<long> left{requests};
    if (m.Threads == 0 && !m.Locked)
        return Measure(server, Connections, requests, [&](int t) {
            return Blocking(conns[static_cast<size_t>(t)], [&] { return Take(left); });
        });
    if (m.Threads == 0) {
        // The previous request's end and the next one's take, one hold of the shared lock.
        std::mutex lock;
        long taken = 0, ended = 0;
        const TResult r = Measure(server, Connections, requests, [&](int t) {
            bool first = true;
            return Blocking(conns[static_cast<size_t>(t)], [&] {
                std::lock_guard guard(lock);
                if (!std::exchange(first, false)) ++ended;
                if (taken == requests) return false;
                ++taken;
                return true;
            });
        });
        if (ended != requests) Fail("a request ended twice or never", false);
        return r;
    }
    std::vector<int> eps(static_cast<size_t>(m.Threads));
    std::vector<std::vector<TConn*>> shares(eps.size());
    for (int& ep : eps)
        if ((ep = epoll_create1(EPOLL_CLOEXEC)) < 0) Fail("epoll_create1");
    for (size_t i = 0; i < conns.size(); ++i) {
        const size_t t = i % eps.size();
        shares[t].push_back(&conns[i]);
        epoll_event ev{EPOLLIN, {.ptr = &conns[i]}};
        if (epoll_ctl(eps[t], EPOLL_CTL_ADD, conns[i].Fd, &ev) != 0) Fail("epoll_ctl");
    }
    const TResult r = Measure(server, m.Threads, requests, [&](int t) {
        return EpollLoop(eps[static_cast<size_t>(t)], shares[static_cast<size_t>(t)], left);
    });
    for (int ep : eps) close(ep);
    return r;
}

// The kept connections to a server, 2 to each address.
std::vector<TConn> Connect(zvbench::TLoopbackServer& server) {
    std::vector<TConn> conns(Connections);
    for (int i = 0; i < Connections; ++i) {
        const std::string hostPort = server.Origin(static_cast<size_t>(i)).substr(7);
        const size_t colon = hostPort.rfind(':');
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(std::atoi(hostPort.c_str() + colon + 1)));
        inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &addr.sin_addr);
        TConn& c = conns[static_cast<size_t>(i)];
        c.Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c.Fd < 0 || connect(c.Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            Fail("connect");
        int one = 1;
        setsockopt(c.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fcntl(c.Fd, F_SETFL, fcntl(c.Fd, F_GETFL) | O_NONBLOCK);
        c.Request = "HEAD /ok/" + std::to_string(i) + " HTTP/1.1\r\nHost: " + hostPort +
                    "\r\nUser-Agent: zvbench-waits\r\nAccept: */*\r\n\r\n";
    }
    return conns;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    long requests = 20000;
    int rounds = 3;
    std::vector<int> epollThreads{1, 4, 8, 15};
    std::string layouts = "shared,split";
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--requests")
            requests = std::max(1L, std::atol(argv[++i]));
        else if (arg == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--layouts")
            layouts = argv[++i];
        else if (arg == "--threads") {
            epollThreads.clear();
            for (char* p = argv[++i]; *p;) {
                const long t = std::strtol(p, &p, 10);
                if (t >= 1 && t <= Connections) epollThreads.push_back(static_cast<int>(t));
                if (*p == ',')
                    ++p;
                else if (*p)
                    Fail("--threads takes numbers such as 1,4,8,15", false);
            }
        }
    }

    // split: the server on the upper half of the processors, this process on the lower.
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    const size_t half = cpus.size() / 2;
    auto pin = [&](size_t from, size_t to) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t c = from; c < to; ++c) CPU_SET(cpus[c], &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) Fail("sched_setaffinity");
    };
    std::vector<TLayout> chosen;
    for (const bool split : {false, true}) {
        if (layouts.find(split ? "split" : "shared") == std::string::npos) continue;
        if (split) pin(half, cpus.size());  // the child and its threads inherit it
        chosen.push_back({split, Connect(Server(split))});
        pin(0, cpus.size());
    }
    if (chosen.empty() || half == 0) Fail("--layouts takes shared, split or both", false);

    std::vector<TRow> rows;
    for (auto& layout : chosen) {
        rows.push_back({&layout, "(a) a thread per connection, blocking poll", 0, false, {}});
        rows.push_back(
            {&layout, "(c) as (a), next request taken under one shared lock", 0, true, {}});
        for (int t : epollThreads)
            rows.push_back(
                {&layout, "(b) epoll loops over a share of the connections", t, false, {}});
    }
    auto pinFor = [&](const TRow& row) { pin(0, row.Layout->Split ? half : cpus.size()); };
    for (const auto& row : rows)  // warm-up, not counted
        if (row.Threads == 0 && !row.Locked) {
            pinFor(row);
            Run(row, std::min(requests, 2000L));
        }
    for (int r = 0; r < rounds; ++r)
        for (auto& row : rows) {
            pinFor(row);
            row.Runs.push_back(Run(row, requests));
        }

    std::printf("command:");
    for (int i = 0; i < argc; ++i) std::printf(" %s", argv[i]);
    std::printf(
        "\n\n%ld HEAD requests over %d kept connections (2 to each of %d loopback addresses, "
        "answered at once), medians of %d round(s), the models interleaved. Server: shared, on "
        "the %zu processors of this process; split, on %zu processors of its own, this process "
        "on the other %zu. CPU is this process's user + system time (the server is a process of "
        "its own); switches are voluntary + involuntary context switches, waits the poll() or "
        "epoll_wait() calls. The machine is shared: compare the rows of one run.\n\n",
        requests, Connections, Addresses, rounds, cpus.size(), cpus.size() - half, half);
    std::printf(
        "| server | model | threads | wall | CPU | CPU / request | switches / request | waits / "
        "request | answered |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& row : rows) {
        auto median = [&](double TResult::*field) {
            std::vector<double> v;
            for (const auto& run : row.Runs) v.push_back(run.*field);
            return Median(v);
        };
        const double cpu = median(&TResult::Cpu);
        std::printf("| %s | %s | %d | %.3f s | %.3f s | %.1f us | %.2f | %.2f | %ld |\n",
                    row.Layout->Split ? "split" : "shared", row.Name.c_str(),
                    row.Threads ? row.Threads : Connections, median(&TResult::Wall), cpu,
                    cpu / static_cast<double>(requests) * 1e6, median(&TResult::Switches),
                    median(&TResult::Waits), row.Runs.front().Answered);
    }
    for (auto& layout : chosen)
        for (auto& c : layout.Conns) close(c.Fd);
    return 0;
}
