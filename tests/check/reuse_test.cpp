// Connections kept open after HEAD and used again by the next probe to the same place.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "check/probe.h"
#include "check/probe_http.h"
#include "check/probe_session.h"
#include "check/work.h"
#include "settings/option.h"
#include "support/http_server.h"
#include "support/optionscope.h"

namespace zv {
namespace {

using zv::test::TOptionScope;

using namespace std::chrono_literals;
using test::Reply;
using test::THttpServer;
using test::TResponse;
using Clock = std::chrono::steady_clock;

// The slots of this process's descriptor table ("FDSize" of /proc/self/status); 0 unknown.
size_t DescriptorTableSize() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
    return 0;
}

class ReuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        Option.CheckTimeOut = 5;
        Option.OffAutoSaveResult = true;
        Option.ProxyEnable = false;
        Work.Session = OpenCurlSession(CheckConfigOf(Option, CheckModeSelection));
        ASSERT_NE(Work.Session, nullptr);
        Work.Session.load()->TrustPem = THttpServer::CertificatePem();
    }
    void TearDown() override {
        CloseCurlSession(Work.Session);
        Work.Session = nullptr;
    }
    static int32_t Probe(const std::string& url, const char* verb = "HEAD") {
        TURLInfo entry;
        entry.URL = url;
        TProbeState state;
        ProbeURL(entry, verb, state);
        return entry.Stat;
    }
    static size_t Idle() { return Work.Session.load()->Pool.IdleCount(); }
    // The connection number of each request, in order.
    static std::vector<size_t> Connections(const THttpServer& server) {
        std::vector<size_t> numbers;
        for (const auto& r : server.Requests()) numbers.push_back(r.Connection);
        return numbers;
    }
    static bool WaitOpen(const THttpServer& server, size_t open) {
        const auto until = Clock::now() + 5s;
        while (server.OpenConnections() != open && Clock::now() < until)
            std::this_thread::sleep_for(5ms);
        return server.OpenConnections() == open;
    }

    TOptionScope options_;  // every test starts from and leaves the same options
};

THttpServer::TOptions KeepAlive(bool tls = false) {
    THttpServer::TOptions options;
    options.KeepAlive = true;
    options.Tls = tls;
    return options;
}

TEST_F(ReuseTest, AnswersKeepTheConnectionUnlessTheServerClosesIt) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        THttpServer server(KeepAlive(tls));
        server.Route("/ok", Reply(200, "OK"));
        server.Route("/bye", Reply(200, "OK", {{"Connection", "keep-alive, close"}}));
        server.Route("/moved", test::Redirect(302, "/ok"));

        EXPECT_EQ(Probe(server.Url("/ok")), StatValid);
        EXPECT_EQ(Probe(server.Url("/ok")), StatValid);
        EXPECT_EQ(Probe(server.Url("/moved")), StatValid);      // both hops on it
        EXPECT_EQ(Probe(server.Url("/ok"), "GET"), StatValid);  // an empty body: kept
        EXPECT_EQ(Idle(), 1u);
        EXPECT_EQ(Probe(server.Url("/bye")), StatValid);  // takes it, then closes it
        EXPECT_EQ(Idle(), 0u);
        EXPECT_EQ(Probe(server.Url("/ok")), StatValid);  // a new one, kept
        EXPECT_EQ(Connections(server), (std::vector<size_t>{1, 1, 1, 1, 1, 1, 2}));
        EXPECT_EQ(Idle(), 1u);
        EXPECT_TRUE(WaitOpen(server, 1));

        // The request bytes are those of a new connection.
        const auto requests = server.Requests();
        EXPECT_EQ(requests[1].Head, requests[0].Head);
        EXPECT_EQ(requests[6].Head, requests[0].Head);

        // Closing the session closes what it kept.
        CloseCurlSession(Work.Session);
        EXPECT_TRUE(WaitOpen(server, 0));
        SetUp();
    }
}

// A GET's body is read to its end and dropped when that is small and known, so that the
// next request goes on the same connection; otherwise the connection is closed.
TEST_F(ReuseTest, GetBodiesAreDrainedWhenSmallElseTheConnectionCloses) {
    auto body = [](std::string text, std::vector<test::THeader> headers = {}, bool length = true) {
        TResponse r = Reply(404, "Not Found", std::move(headers));
        r.Body = std::move(text);
        r.AutoLength = length;
        return r;
    };
    auto filler = [](uint64_t bytes) {
        TResponse r = Reply(404, "Not Found");
        r.FillerBytes = bytes;
        return r;
    };
    const struct {
        const char* name;
        TResponse response;
        bool kept;
    } cases[] = {
        {"length", body("not found\n"), true},
        {"chunked",
         body("4\r\nnot \r\n6;x=1\r\nfound\n\r\n0\r\nX-T: 1\r\n\r\n",
              {{"Transfer-Encoding", "chunked"}}, false),
         true},
        {"64 KiB", filler(MaxDrainBytes), true},
        {"larger", filler(MaxDrainBytes + 1), false},
        {"chunked, larger",
         body("10001\r\n" + std::string(0x10001, 'x') + "\r\n0\r\n\r\n",
              {{"Transfer-Encoding", "chunked"}}, false),
         false},
        {"to the close", body("not found\n", {}, false), false},
        {"gzip, to the close", body("x", {{"Transfer-Encoding", "gzip"}}, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THttpServer server(KeepAlive());
        server.Route("/page", c.response);
        server.Route("/ok", Reply(200, "OK"));
        EXPECT_EQ(Probe(server.Url("/page"), "GET"), StatInvalid);
        EXPECT_EQ(Probe(server.Url("/ok")), StatValid);
        EXPECT_EQ(server.ConnectionCount(), c.kept ? 1u : 2u);
    }
}

TEST(ProbeHttp, KeepsConnection) {
    struct {
        const char* head;
        bool keeps;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true},
        {"HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nconnection: Upgrade, CLOSE\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nConnection: close\r\n\r\n", false},
        {"HTTP/1.0 200 OK\r\n\r\n", false},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n\r\n", true},
        {"HTTP/1.1 101 Switching Protocols\r\n\r\n", false},
        {"HTTP/2 200 OK\r\n\r\n", false},
        {"HTTP/0.9 200 OK\r\n\r\n", false},
        {"HTTP/1.1 100 Continue\r\nConnection: close\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        THeadParser parser;
        ASSERT_TRUE(parser.Feed(c.head));
        EXPECT_TRUE(parser.EndedCleanly());
        EXPECT_EQ(KeepsConnection(parser.Head()), c.keeps);
    }
    // Bytes after the head (a body sent to HEAD) stay unread on the connection.
    THeadParser extra;
    ASSERT_TRUE(extra.Feed("HTTP/1.1 200 OK\r\n\r\nbody"));
    EXPECT_FALSE(extra.EndedCleanly());
    THeadParser cut;
    cut.Feed("HTTP/1.1 200 OK\r\n");
    cut.Finish();
    EXPECT_FALSE(cut.EndedCleanly());
}

TEST_F(ReuseTest, AClosedIdleConnectionIsReplaced) {
    auto options = KeepAlive();
    options.IdleTimeout = 100ms;
    THttpServer server(options);
    server.Route("/ok", Reply(200, "OK"));
    EXPECT_EQ(Probe(server.Url("/ok")), StatValid);
    EXPECT_TRUE(WaitOpen(server, 0));  // the server has closed it while it was idle
    EXPECT_EQ(Probe(server.Url("/ok")), StatValid);
    EXPECT_EQ(Connections(server), (std::vector<size_t>{1, 2}));
}

TEST_F(ReuseTest, OneRetryWhenAKeptConnectionFailsBeforeAnyByte) {
    THttpServer server(KeepAlive());
    server.Route("/ok", Reply(200, "OK"));
    TResponse drop;
    drop.Drop = true;  // closes the connection as the request arrives
    server.Route("/drop", drop);
    auto reset = Reply(200, "OK");
    reset.RawHead = "HTTP/1.1 200 OK\r\n";
    reset.Reset = true;  // a byte came: no retry
    server.Route("/reset", reset);

    EXPECT_EQ(Probe(server.Url("/ok")), StatValid);
    EXPECT_EQ(Probe(server.Url("/drop")), StatNoResponse);  // kept one, then one new one
    EXPECT_EQ(Probe(server.Url("/drop")), StatNoResponse);  // a new one only
    EXPECT_EQ(Probe(server.Url("/ok")), StatValid);
    EXPECT_EQ(Probe(server.Url("/reset")), StatNoResponse);
    EXPECT_EQ(Connections(server), (std::vector<size_t>{1, 1, 2, 3, 4, 4}));
}

// Up to the probes at once (or the per-host cap) per place.
TEST_F(ReuseTest, FewIdleConnectionsPerPlace) {
    Option.ThreadMaxNum = 4;
    TearDown();
    SetUp();
    const size_t perKey = Work.Session.load()->Pool.MaxPerKey();
    EXPECT_EQ(perKey, 4u);
    THttpServer server(KeepAlive());
    auto slow = Reply(200, "OK");
    slow.Delay = 300ms;  // so that all ten are open at once
    server.Route("/slow", slow);
    std::vector<std::thread> probes;
    probes.reserve(10);
    for (int i = 0; i < 10; ++i)
        probes.emplace_back([&] { EXPECT_EQ(Probe(server.Url("/slow")), StatValid); });
    for (auto& t : probes) t.join();
    EXPECT_EQ(server.ConnectionCount(), 10u);
    EXPECT_EQ(Idle(), perKey);
    EXPECT_TRUE(WaitOpen(server, perKey));

    // Another place has idle connections of its own.
    THttpServer other(KeepAlive());
    other.Route("/ok", Reply(200, "OK"));
    EXPECT_EQ(Probe(other.Url("/ok")), StatValid);
    EXPECT_EQ(Probe(other.Url("/ok")), StatValid);
    EXPECT_EQ(other.ConnectionCount(), 1u);
    EXPECT_EQ(Idle(), perKey + 1);
}

// A request to a host whose every connection is in use waits a moment for one to come back
// rather than opening another, once the host has twice its share of the probes in use (one
// probe, one place: two); past the wait it opens one. Below that share it opens one at once.
TEST_F(ReuseTest, ARequestWaitsForABusyConnectionToComeBack) {
    Option.ThreadMaxNum = 1;
    for (const bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack ? "put back during the wait" : "not back within the wait");
        TearDown();
        SetUp();
        TConnectionPool& pool = Work.Session.load()->Pool;
        EXPECT_EQ(pool.WaitFrom(), 2u);
        // Long enough that a request that waited could not have reached the server below.
        pool.SetReturnWait(comesBack ? 60s : 50ms);
        THttpServer server(KeepAlive());
        std::mutex lock;
        std::condition_variable changed;
        bool release = false;
        TResponse held = Reply(200, "OK");
        held.BeforeAnswer = [&] {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return release; });
        };
        server.Route("/held", held);
        server.Route("/ok", Reply(200, "OK"));
        std::vector<std::thread> probes;
        for (int i = 0; i < 2; ++i) {
            probes.emplace_back([&] { EXPECT_EQ(Probe(server.Url("/held")), StatValid); });
            ASSERT_TRUE(server.WaitForRequests(static_cast<size_t>(i) + 1, 10s)) << i;
        }
        EXPECT_EQ(pool.Waiting(), 0u);
        probes.emplace_back([&] { EXPECT_EQ(Probe(server.Url("/ok")), StatValid); });
        if (comesBack) {
            const auto until = Clock::now() + 10s;
            while (pool.Waiting() == 0 && server.Requests().size() < 3 && Clock::now() < until)
                std::this_thread::sleep_for(1ms);
            EXPECT_EQ(pool.Waiting(), 1u);
        } else {
            EXPECT_TRUE(server.WaitForRequests(3, 10s));  // on a connection of its own
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            release = true;
        }
        changed.notify_all();
        for (auto& t : probes) t.join();
        const std::vector<size_t> numbers = Connections(server);
        ASSERT_EQ(numbers.size(), 3u);
        EXPECT_EQ(numbers[0], 1u);
        EXPECT_EQ(numbers[1], 2u);  // the second held one did not wait
        if (comesBack)
            EXPECT_LE(numbers[2], 2u);
        else
            EXPECT_EQ(numbers[2], 3u);
    }
}

// The share of a key: twice the probes over the keys kept for, never under two.
TEST(ConnectionPool, WaitsFromTwiceAKeysShare) {
    struct {
        size_t probes;
        int keys;
        size_t waitFrom;
    } cases[] = {{100, 0, 200}, {100, 1, 200}, {100, 50, 4}, {100, 30, 7},
                 {100, 100, 2}, {100, 150, 2}, {1, 1, 2},    {10, 3, 7}};
    for (const auto& c : cases) {
        TConnectionPool pool;
        pool.Configure(c.probes, c.probes);
        for (int i = 0; i < c.keys; ++i) {
            TConnection spare = pool.Spare();
            ASSERT_TRUE(spare);
            pool.Put("k" + std::to_string(i), spare);
        }
        EXPECT_EQ(pool.WaitFrom(), c.waitFrom) << c.probes << " probes, " << c.keys << " keys";
        pool.Close();
    }
}

// In all eight per probe, and no more than the places kept for may keep each, nor than the
// descriptors allow; the one idle the longest goes first.
TEST(ConnectionPool, KeepsWhatTheProbesAndPlacesNeed) {
    TConnectionPool pool;
    pool.Configure(2, 2);
    auto put = [&](const char* key, int n) {
        for (int i = 0; i < n; ++i) {
            TConnection c = pool.Spare();  // handles without a connection do here
            ASSERT_TRUE(c);
            pool.Put(key, c);
        }
    };
    put("a", 3);
    EXPECT_EQ(pool.IdleCount(), 2u);  // two per key
    put("b", 1);
    EXPECT_EQ(pool.IdleCount(), 3u);
    EXPECT_EQ(pool.MaxIdle(), 4u);
    put("c", 1);
    put("d", 1);
    EXPECT_EQ(pool.IdleCount(), 4u);  // a gave one up
    EXPECT_EQ(pool.MaxIdle(), 4u);
    put("b", 1);
    EXPECT_EQ(pool.IdleCount(), 4u);
    pool.Close();
    put("e", 1);
    EXPECT_EQ(pool.IdleCount(), 0u);

    // Eight per probe once there are places enough (nine probes, nine per place: the
    // eighth place reaches 72), less when the descriptors are fewer.
    for (const size_t descriptors : {SIZE_MAX, size_t{20}}) {
        TConnectionPool wide;
        wide.Configure(9, 9, descriptors);
        for (size_t places = 1; places <= 10; ++places) {
            TConnection c = wide.Spare();
            ASSERT_TRUE(c);
            wide.Put(std::string(1, static_cast<char>('a' + places)), c);
            EXPECT_EQ(wide.MaxIdle(),
                      std::min({9 * std::min<size_t>(places, 9), size_t{72}, descriptors}))
                << places;
        }
    }
}

// A session raises the soft limit of open files to what its idle connections may take
// (three descriptors each, eight per probe) beside a busy one per probe and 384 others.
TEST_F(ReuseTest, OpenFilesCoverTheIdleConnections) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(1024, before.rlim_cur);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    TearDown();
    Option.ThreadMaxNum = 100;
    SetUp();
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    const rlim_t want = 100 * (8 * 3 + 4) + 384;
    EXPECT_EQ(now.rlim_cur,
              before.rlim_max == RLIM_INFINITY ? want : std::min(want, before.rlim_max));
    // The kernel's descriptor table is grown once, to all of them, before a worker opens one.
    EXPECT_GE(DescriptorTableSize(), std::min<size_t>(want, now.rlim_cur));
    setrlimit(RLIMIT_NOFILE, &before);
}

TEST_F(ReuseTest, CancelOnAKeptConnectionReturnsAtOnce) {
    Option.CheckTimeOut = 30;
    TearDown();
    SetUp();
    THttpServer server(KeepAlive());
    server.Route("/ok", Reply(200, "OK"));
    TResponse silent;
    silent.NeverAnswer = true;
    server.Route("/silent", silent);
    EXPECT_EQ(Probe(server.Url("/ok")), StatValid);

    TURLInfo entry;
    entry.URL = server.Url("/silent");
    TProbeState state;
    std::thread worker([&] { ProbeURL(entry, "HEAD", state); });
    ASSERT_TRUE(server.WaitForRequests(2, 10s));
    const auto start = Clock::now();
    CancelProbe(state);
    worker.join();
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(entry.Stat, StatChecking);  // cancelled before a status line: no verdict
    EXPECT_EQ(Connections(server), (std::vector<size_t>{1, 1}));
    EXPECT_EQ(Idle(), 0u);
}

}  // namespace
}  // namespace zv
