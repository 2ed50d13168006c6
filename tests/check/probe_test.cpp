#include "check/probe.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "check/probe_http.h"
#include "check/probe_session.h"
#include "check/work.h"
#include "model/checkdate.h"
#include "settings/option.h"
#include "support/env.h"
#include "support/fakeresolver.h"
#include "support/http_server.h"
#include "support/optionscope.h"

namespace zv {
namespace {

using zv::test::TOptionScope;

using namespace std::chrono_literals;
using test::Redirect;
using test::Reply;
using test::THttpServer;
using test::TRequest;
using test::TResponse;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A raw head sent verbatim, for status lines a well-behaved server would not send.
TResponse Raw(std::string head) {
    TResponse r;
    r.RawHead = std::move(head);
    return r;
}

std::vector<std::string> HeaderNames(const TRequest& request) {
    std::vector<std::string> names;
    for (const auto& h : request.Headers) names.push_back(h.Name);
    return names;
}

using zv::test::TEnv;

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Option.CheckTimeOut = 5;
        Option.OffAutoSaveResult = true;
        Option.InitCheckClear = 1;
        Option.ProxyEnable = false;
        Reopen();
    }
    void TearDown() override {
        CloseCurlSession(Work.Session);
        Work.Session = nullptr;
    }

    // A new session from the current options, trusting the loopback TLS servers.
    void Reopen() {
        CloseCurlSession(Work.Session);
        Work.Session = OpenCurlSession(CheckConfigOf(Option, CheckModeSelection));
        ASSERT_NE(Work.Session, nullptr);
        Work.Session.load()->TrustPem = THttpServer::CertificatePem();
    }

    static void Probe(TURLInfo& entry, const std::string& url, const char* verb = "HEAD") {
        entry.URL = url;
        TProbeState state;
        ProbeURL(entry, verb, state);
    }

    TOptionScope options_;  // every test starts from and leaves the same options
};

// Runs a probe on a worker thread, cancels it once it is under way, and returns how long
// the cancel call and the rest of the probe took.
struct TCancelTimes {
    double cancel = 0;
    double finish = 0;
};

template <typename Ready>
TCancelTimes ProbeAndCancel(TURLInfo& entry, TProbeState& state, const std::string& url,
                            Ready ready) {
    entry.URL = url;
    std::thread worker([&] { ProbeURL(entry, "HEAD", state); });
    ready();
    TCancelTimes times;
    auto start = Clock::now();
    CancelProbe(state);
    times.cancel = Seconds(Clock::now() - start);
    worker.join();
    times.finish = Seconds(Clock::now() - start);
    return times;
}

bool HasHandles(TProbeState& state) {
    std::lock_guard<std::mutex> guard(state.HandleLock);
    return state.ConnectHandle && state.RequestHandle;
}

TEST_F(ProbeTest, StatusLineGivesCodeTextAndVerdict) {
    THttpServer server;
    const std::string longText(MaxFieldText, 'r');
    server.Route("/ok", Reply(200, "OK"));
    server.Route("/missing", Reply(404, "Not Found"));
    server.Route("/forbidden", Reply(403, "Forbidden"));
    server.Route("/error", Reply(500, "Internal Server Error"));
    server.Route("/weird", Raw("HTTP/1.1 abc Weird\r\nServer: w\r\n\r\n"));
    server.Route("/bare", Raw("HTTP/1.1 204\r\n\r\n"));
    server.Route("/interim", Raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 Fine\r\n\r\n"));
    // Interim heads and then the close, without a final head: not an answer.
    server.Route("/interimonly", Raw("HTTP/1.1 100 Continue\r\n\r\n"));
    server.Route("/hints", Raw("HTTP/1.1 103 Early Hints\r\nServer: early\r\n\r\n"));
    server.Route("/interimcut", Raw("HTTP/1.1 100 Continue\r\nServer: early"));
    server.Route("/twointerim",
                 Raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n"));
    server.Route("/lower", Raw("http/1.0 200 OK\r\n\r\n"));
    server.Route("/notcode", Raw("HTTP/1.1 abc\r\n\r\n"));
    server.Route("/nothttp", Raw("hello there\r\n\r\n"));
    server.Route("/empty", Raw(" "));
    server.Route("/cut", Raw("HTTP/1.0 200 OK"));  // no line break, then the close
    server.Route("/fits", Reply(404, longText));
    server.Route("/toolong", Reply(404, longText + "r"));

    struct {
        const char* path;
        int32_t code;
        std::string text;
        int32_t stat;
    } cases[] = {
        {"/ok", 200, "OK", StatValid},
        {"/missing", 404, "Not Found", StatInvalid},
        {"/forbidden", 403, "Forbidden", StatInvalid},
        {"/error", 500, "Internal Server Error", StatInvalid},
        {"/weird", 0, "Weird", StatInvalid},  // text without a number: invalid
        {"/bare", 204, "", StatInvalid},
        {"/interim", 200, "Fine", StatValid},
        {"/interimonly", 0, "", StatNoResponse},
        {"/hints", 0, "", StatNoResponse},
        {"/interimcut", 0, "", StatNoResponse},
        {"/twointerim", 0, "", StatNoResponse},
        {"/lower", 200, "OK", StatValid},
        {"/notcode", 0, "", StatNoResponse},
        {"/nothttp", 0, "", StatNoResponse},
        {"/empty", 0, "", StatNoResponse},
        {"/cut", 200, "OK", StatValid},
        {"/fits", 404, longText, StatInvalid},
        {"/toolong", 404, "", StatInvalid},  // too long for the field: left as reset
    };
    for (const char* verb : {"HEAD", "GET"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(verb) + " " + c.path);
            TURLInfo entry;
            Probe(entry, server.Url(c.path), verb);
            EXPECT_EQ(entry.HTTPStat, c.code);
            EXPECT_EQ(entry.HTTPStatText, c.text);
            EXPECT_EQ(entry.Stat, c.stat);
            if (c.stat == StatNoResponse) {
                EXPECT_EQ(entry.Server, "");
            }
            EXPECT_GT(entry.CheckDate, 0);
        }
    }
}

TEST_F(ProbeTest, HeadRefusedGetAnswered) {
    THttpServer server;
    server.Route("HEAD", "/page", Reply(405, "Method Not Allowed"));
    server.Route("GET", "/page", Reply(200, "OK"));
    TURLInfo entry;
    Probe(entry, server.Url("/page"), "HEAD");
    EXPECT_EQ(entry.HTTPStat, 405);
    EXPECT_EQ(entry.Stat, StatInvalid);
    Probe(entry, server.Url("/page"), "GET");
    EXPECT_EQ(entry.HTTPStat, 200);
    EXPECT_EQ(entry.Stat, StatValid);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Method, "HEAD");
    EXPECT_EQ(requests[1].Method, "GET");
}

TEST_F(ProbeTest, RequestIsTheTargetAsWrittenWithOurHeadersOnly) {
    THttpServer server;
    server.SetDefault(Reply(200, "OK"));
    const std::string base = server.Url("");
    const std::string hostPort = server.HostPort();
    struct {
        std::string url;
        std::string target;
    } cases[] = {
        {base + "/a%41b/c%2Fd?q=%20x&y=%zz#frag", "/a%41b/c%2Fd?q=%20x&y=%zz"},
        {base + "/p?q#a#b", "/p?q"},
        {base + "/a/../b/./c", "/a/../b/./c"},
        {base, "/"},
        {base + "?x=1", "/?x=1"},
        {base + "#top", "/"},
        {base + "/p?", "/p?"},
        {base + "/a b?c d", "/a%20b?c%20d"},
        {base + "/a\\b%", "/a\\b%"},
        {base + "/\xc3\xa9?\xc3\xa9", "/%C3%A9?%C3%A9"},
        // Slashes that libcurl skips before the host are not part of the path.
        {"http:///" + hostPort + "/x?y", "/x?y"},
        {"http:/" + hostPort + "/x", "/x"},
        {"http:///" + hostPort, "/"},
    };
    for (const char* verb : {"HEAD", "GET"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(verb) + " " + c.url);
            const size_t before = server.RequestCount();
            TURLInfo entry;
            Probe(entry, c.url, verb);
            EXPECT_EQ(entry.Stat, StatValid);
            auto requests = server.Requests();
            ASSERT_EQ(requests.size(), before + 1);
            const TRequest& r = requests.back();
            EXPECT_EQ(r.Method, verb);
            EXPECT_EQ(r.Target, c.target);
            EXPECT_EQ(r.Version, "HTTP/1.1");
            EXPECT_EQ(HeaderNames(r), (std::vector<std::string>{"Host", "User-Agent", "Accept"}));
            EXPECT_EQ(r.Header("Host"), hostPort);
            EXPECT_EQ(r.Header("User-Agent"), "Zorvane172Free");
            EXPECT_EQ(r.Header("Accept"), "*/*");
        }
    }
}

TEST_F(ProbeTest, Ipv6Literal) {
    std::optional<THttpServer> server;
    try {
        server.emplace(THttpServer::TOptions{"::1"});
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no ::1: " << e.what();
    }
    server->SetDefault(Reply(200, "OK"));
    const std::string hostPort = "[::1]:" + std::to_string(server->Port());
    TURLInfo entry;
    Probe(entry, "http://" + hostPort + "/x?y#z");
    EXPECT_EQ(entry.Stat, StatValid);
    ASSERT_EQ(server->RequestCount(), 1u);
    EXPECT_EQ(server->Requests()[0].Target, "/x?y");
    EXPECT_EQ(server->Requests()[0].Header("Host"), hostPort);
}

// The thread runs in the C locale during the probe (zorvane-cli never calls setlocale),
// and is found in it again afterwards.
void ProbeInTheCLocale(TURLInfo& entry, const std::string& url) {
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(c, nullptr);
    locale_t old = uselocale(c);
    entry.URL = url;
    TProbeState state;
    ProbeURL(entry, "HEAD", state);
    EXPECT_EQ(uselocale(nullptr), c);
    uselocale(old);
    freelocale(c);
}

TEST_F(ProbeTest, InternationalNamesGoOutInPunycode) {
    THttpServer server;
    server.SetDefault(Reply(200, "OK"));
    const std::string port = std::to_string(server.Port());
    test::TLoopbackName name("xn--bcher-kva.test");
    TURLInfo entry;
    ProbeInTheCLocale(entry, "http://B\u00dccher.test:" + port + "/x");
    EXPECT_EQ(entry.Stat, StatValid);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Host"), "xn--bcher-kva.test:" + port);

    // Through the proxy the name goes into the target as well; a name that does not
    // convert (not UTF-8) is no response, and no request at all.
    THttpServer proxy;
    proxy.SetDefault(Reply(200, "OK"));
    Option.ProxyEnable = true;
    Option.ProxyName = "127.0.0.1";
    Option.ProxyPort = std::to_string(proxy.Port());
    Reopen();
    ProbeInTheCLocale(entry, "http://b\u00fccher.test/p?q");
    EXPECT_EQ(entry.Stat, StatValid);
    ASSERT_EQ(proxy.RequestCount(), 1u);
    EXPECT_EQ(proxy.Requests()[0].Target, "http://xn--bcher-kva.test/p?q");
    EXPECT_EQ(proxy.Requests()[0].Header("Host"), "xn--bcher-kva.test");
    ProbeInTheCLocale(entry, "http://\xff\xfe.test/");
    EXPECT_EQ(entry.Stat, StatNoResponse);
    EXPECT_EQ(proxy.RequestCount(), 1u);
}

TEST_F(ProbeTest, RedirectsAreFollowedToTheFinalResponse) {
    THttpServer server;
    THttpServer other(THttpServer::TOptions{"127.0.0.2"});
    server.Route("/r1", Redirect(302, "/r2"));
    server.Route("/r2", Redirect(301, server.Url("/dir/r3")));
    server.Route("/dir/r3", Redirect(307, "r4?x=%41#frag"));
    server.Route("/dir/r4", Reply(200, "OK", {{"Server", "final"}}));
    server.Route("/gone1", Redirect(303, "/gone2"));
    server.Route("/gone2", Reply(404, "Not Found"));
    server.Route("/loop", Redirect(302, "/loop"));
    server.Route("/away", Redirect(308, other.Url("/there")));
    server.Route("/mailto", Redirect(302, "mailto:someone@example.test"));
    other.Route("/there", Reply(200, "OK"));

    TURLInfo entry;
    Probe(entry, server.Url("/r1"));
    EXPECT_EQ(entry.Stat, StatValid);
    EXPECT_EQ(entry.Server, "final");
    std::vector<std::string> targets;
    for (const auto& r : server.Requests()) {
        EXPECT_EQ(r.Method, "HEAD");
        targets.push_back(r.Target);
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"/r1", "/r2", "/dir/r3", "/dir/r4?x=%41"}));

    Probe(entry, server.Url("/gone1"), "GET");
    EXPECT_EQ(entry.HTTPStat, 404);
    EXPECT_EQ(entry.Stat, StatInvalid);

    // A loop ends after ten redirects; the last redirect is the response examined.
    const size_t before = server.RequestCount();
    Probe(entry, server.Url("/loop"));
    EXPECT_EQ(server.RequestCount() - before, 11u);
    EXPECT_EQ(entry.HTTPStat, 302);
    EXPECT_EQ(entry.Stat, StatInvalid);

    // A Location that is not http(s) is not followed.
    Probe(entry, server.Url("/mailto"));
    EXPECT_EQ(entry.HTTPStat, 302);

    // Credentials of the URL go to its own origin only, never to another one.
    Probe(entry, "http://us%40er:p%3Ass@" + server.HostPort() + "/away");
    EXPECT_EQ(entry.Stat, StatValid);
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic " + Base64("us@er:p:ss"));
    ASSERT_EQ(other.RequestCount(), 1u);
    EXPECT_FALSE(other.Requests()[0].HasHeader("Authorization"));
    EXPECT_EQ(other.Requests()[0].Header("Host"), other.HostPort());
}

TEST_F(ProbeTest, EachHopClosesItsConnection) {
    Option.CheckTimeOut = 30;
    Reopen();
    THttpServer server;
    for (int i = 0; i < 10; ++i) {
        auto hop = Redirect(302, "/h" + std::to_string(i + 1));
        hop.HoldOpen = true;  // only the client ends these connections
        server.Route("/h" + std::to_string(i), hop);
    }
    auto last = Reply(200, "OK");
    last.NeverAnswer = true;
    server.Route("/h10", last);
    TURLInfo entry;
    TProbeState state;
    ProbeAndCancel(entry, state, server.Url("/h0"), [&] {
        ASSERT_TRUE(server.WaitForRequests(11, 10s));
        const auto until = Clock::now() + 5s;
        while (server.OpenConnections() > 1 && Clock::now() < until)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(server.OpenConnections(), 1u);
    });
    EXPECT_EQ(entry.Stat, StatChecking);
}

// However many hops a chain has, the whole probe ends as no response by three time-outs
// after it began. Each hop here answers well within the time-out, but not all eleven
// within the deadline: hop k goes out at the earliest (k - 1) x 250 ms after the first, so
// five fit and a sixth would leave a whole hop of margin for a loaded machine.
TEST_F(ProbeTest, RedirectChainEndsByTheDeadlineOfTheWholeProbe) {
    Work.Session.load()->TimeOutMs = 400;  // the deadline is 1.2 s after the probe began
    THttpServer server;
    for (int i = 0; i < 11; ++i) {
        auto hop = Redirect(301, "/h" + std::to_string(i + 1));
        hop.Delay = 250ms;
        server.Route("/h" + std::to_string(i), hop);
    }
    TURLInfo entry;
    Probe(entry, server.Url("/h0"));
    EXPECT_EQ(entry.Stat, StatNoResponse);
    EXPECT_EQ(entry.HTTPStat, 0);
    EXPECT_LE(server.RequestCount(), 6u);  // all eleven when each hop had a deadline of its own
}

// A chain cut short by a cancel has no verdict (nothing arrived that decides), during a
// hop or between two.
TEST_F(ProbeTest, CancelledRedirectChainHasNoVerdict) {
    Option.CheckTimeOut = 30;
    Reopen();
    THttpServer server;
    auto silent = Reply(200, "OK");
    silent.NeverAnswer = true;
    server.Route("/silent", silent);
    server.Route("/to-silent", Redirect(302, "/silent"));
    server.Route("/to-ok", Redirect(302, "/ok"));
    server.Route("/ok", Reply(200, "OK"));

    // During the second hop, whose server never answers.
    TURLInfo during;
    TProbeState duringState;
    ProbeAndCancel(during, duringState, server.Url("/to-silent"),
                   [&] { ASSERT_TRUE(server.WaitForRequests(2, 10s)); });
    EXPECT_EQ(during.Stat, StatChecking);
    EXPECT_EQ(during.HTTPStat, 0);

    // Between the hops: the redirect's answer has been read, the next hop not begun.
    Reopen();
    TURLInfo between;
    TProbeState betweenState;
    Work.Session.load()->BeforeRedirect = [&] { CancelProbe(betweenState); };
    const size_t before = server.RequestCount();
    between.URL = server.Url("/to-ok");
    ProbeURL(between, "HEAD", betweenState);
    EXPECT_EQ(between.Stat, StatChecking);
    EXPECT_EQ(between.HTTPStat, 0);
    EXPECT_EQ(between.HTTPStatText, "");
    EXPECT_EQ(server.RequestCount(), before + 1);
}

TEST_F(ProbeTest, ContentLengthAndServer) {
    THttpServer server;
    auto noLength = Reply(200, "OK");
    noLength.AutoLength = false;
    server.Route("/none", noLength);
    server.Route("/big", Reply(200, "OK", {{"Content-Length", "3000000000"}}));
    server.Route("/max", Reply(200, "OK", {{"Content-Length", "2147483647"}}));
    server.Route("/junk", Reply(200, "OK", {{"Content-Length", "12abc"}}));
    server.Route("/some", Reply(200, "OK", {{"Content-Length", "42"}, {"Server", "s/1"}}));
    auto longServer = Reply(200, "OK", {{"Server", std::string(MaxFieldText + 1, 's')}});
    longServer.AutoLength = false;
    server.Route("/longserver", longServer);
    auto fitServer = Reply(200, "OK", {{"Server", std::string(MaxFieldText, 's')}});
    fitServer.AutoLength = false;
    server.Route("/fitserver", fitServer);

    struct {
        const char* path;
        int clear;
        int32_t size;
        std::string server;
    } cases[] = {
        {"/none", 1, -1, ""},        {"/none", 0, 1234, "old"},  // the earlier check's values stay
        {"/big", 1, -1, ""},         {"/big", 0, -1, "old"},
        {"/max", 1, 2147483647, ""}, {"/junk", 0, -1, "old"},
        {"/some", 0, 42, "s/1"},     {"/longserver", 0, 1234, "old"},
        {"/longserver", 1, -1, ""},  {"/fitserver", 0, 1234, std::string(MaxFieldText, 's')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " clear=" + std::to_string(c.clear));
        Option.InitCheckClear = c.clear;
        Reopen();  // the session takes the options when it opens
        TURLInfo entry;
        entry.Size = 1234;
        entry.Server = "old";
        Probe(entry, server.Url(c.path));
        EXPECT_EQ(entry.Stat, StatValid);
        EXPECT_EQ(entry.Size, c.size);
        EXPECT_EQ(entry.Server, c.server);
    }
}

TEST_F(ProbeTest, LastModifiedInLocalTime) {
    TEnv tz("TZ", "JST-9");
    THttpServer server;
    server.Route("/good", Reply(200, "OK", {{"Last-Modified", "Mon, 05 Mar 2001 00:07:02 GMT"}}));
    server.Route("/bad", Reply(200, "OK", {{"Last-Modified", "sometime in March"}}));
    server.Route("/none", Reply(200, "OK"));

    TURLInfo entry;
    Probe(entry, server.Url("/good"));
    EXPECT_EQ(entry.Date, "2001/ 3/ 5 09:07:02");
    EXPECT_EQ(entry.FileTime, 126282244220000000ULL);

    Probe(entry, server.Url("/bad"));
    EXPECT_EQ(entry.Date, "sometime in March");
    EXPECT_EQ(entry.FileTime, 0u);

    Option.InitCheckClear = 0;
    Reopen();
    Probe(entry, server.Url("/good"));
    Probe(entry, server.Url("/bad"));  // shown as received; the time stays the earlier one
    EXPECT_EQ(entry.Date, "sometime in March");
    EXPECT_EQ(entry.FileTime, 126282244220000000ULL);
    Probe(entry, server.Url("/none"));
    EXPECT_EQ(entry.Date, "sometime in March");

    // The same date after the zone changes is converted anew, and so is the check date.
    const double checkedInJapan = entry.CheckDate;  // local days: nine hours ahead
    Option.InitCheckClear = 1;
    Reopen();
    TEnv utc("TZ", "UTC");
    Probe(entry, server.Url("/good"));
    EXPECT_EQ(entry.Date, "2001/ 3/ 5 00:07:02");
    EXPECT_NEAR((checkedInJapan - entry.CheckDate) * 24 * 60, 9 * 60, 1);
}

TEST(ProbeHttp, HttpDates) {
    const int64_t march5 = 983750822;  // 2001-03-05 00:07:02 UTC
    struct {
        const char* text;
        bool ok;
        int64_t seconds;
    } cases[] = {
        {"Mon, 05 Mar 2001 00:07:02 GMT", true, march5},
        {"Monday, 05-Mar-01 00:07:02 GMT", true, march5},
        {"Mon Mar  5 00:07:02 2001", true, march5},
        {"mon, 5 mar 2001 00:07:02 utc", true, march5},
        {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
        {"Sat, 01 Jan 2050 00:00:00 GMT", true, 2524608000},
        {"Tue, 29 Feb 2000 12:00:00 GMT", true, 951825600},
        {"Thu, 29 Feb 2001 12:00:00 GMT", false, 0},
        {"Mon, 32 Mar 2001 00:07:02 GMT", false, 0},
        {"Mon, 05 Mar 2001 24:00:00 GMT", false, 0},
        {"Mon, 05 Mar 2001 00:07:02 PST", false, 0},
        {"Mon, 05 Foo 2001 00:07:02 GMT", false, 0},
        {"2001-03-05T00:07:02Z", false, 0},
        {"Mon, 05 Mar 2001", false, 0},
        {"", false, 0},
        // What libcurl's own reading would take or read otherwise.
        {"Thursday, 01-Jan-70 00:00:00 GMT", true, 0},      // not 2070
        {"Wed, 31 Dec 1969 23:59:59 GMT", true, -1},        // not 0
        {"Sun, 31 Apr 1994 08:49:37 GMT", false, 0},        // not May 1
        {"Mon, 05 Mar 2001 00:07:60 GMT", false, 0},        // not the next minute
        {"Mon, 05 Mar 2001 00:07:02 +0100", false, 0},      // a zone other than GMT
        {"Mon, 05 Mar 2001 00:07 GMT", false, 0},           // no seconds
        {"Mon, 05 Mar 2001 00:07:02 GMT later", false, 0},  // words after the date
        {"Mon, 05 Mar 1582 00:07:02 GMT", false, 0},        // before 1601
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t seconds = -1;
        EXPECT_EQ(ParseHttpDate(c.text, seconds), c.ok);
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds);
        }
    }
    EXPECT_EQ(FileTimeFromUnix(0), 116444736000000000ULL);
}

// The local date of a Last-Modified as the list shows it: year, month and day padded with
// blanks, the clock with zeros; a year of five digits as it comes.
TEST(ProbeHttp, LocalDateText) {
    TEnv utc("TZ", "UTC");
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {983750822, "2001/ 3/ 5 00:07:02"},     {946684799, "1999/12/31 23:59:59"},
        {1791533100, "2026/10/ 9 08:05:00"},    {0, "1970/ 1/ 1 00:00:00"},
        {-11644473600, "1601/ 1/ 1 00:00:00"},  {-30627458704, " 999/ 6/15 12:34:56"},
        {253402300800, "10000/ 1/ 1 00:00:00"},
    };
    for (const auto& c : cases) {
        std::string text = "earlier";
        EXPECT_TRUE(FormatLocalDate(c.seconds, text)) << c.text;
        EXPECT_EQ(text, c.text);
    }
    TEnv japan("TZ", "JST-9");
    std::string text;
    EXPECT_TRUE(FormatLocalDate(946684799, text));
    EXPECT_EQ(text, "2000/ 1/ 1 08:59:59");
}

TEST(ProbeHttp, HeadParser) {
    // Folded lines join, the first of duplicate headers wins, the body is never looked at.
    THeadParser parser;
    EXPECT_FALSE(parser.Feed("HTTP/1.1 103 Early Hints\r\nServer: early\r\n\r\nHTTP/1.1 200 "));
    EXPECT_FALSE(parser.Feed("OK\r\nserver: one\r\n  two\r\nServer: three\r\nLast-Modified:"));
    EXPECT_TRUE(parser.Feed(" x \r\nLocation: /y\n\r\nHTTP/1.1 500 Body\r\n\r\n"));
    const THttpHead& head = parser.Head();
    EXPECT_EQ(head.StatusCode, "200");
    EXPECT_EQ(head.StatusText, "OK");
    EXPECT_EQ(head.Server, "one two");
    EXPECT_EQ(head.LastModified, "x");
    EXPECT_EQ(head.Location, "/y");
    EXPECT_FALSE(head.ContentLength);

    // An endless head is cut off, keeping what was parsed.
    THeadParser endless;
    endless.Feed("HTTP/1.1 200 OK\r\n");
    const std::string filler = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    bool done = false;
    for (size_t sent = 0; !done && sent < 2 * MaxHeadBytes; sent += filler.size())
        done = endless.Feed(filler);
    EXPECT_TRUE(done);
    EXPECT_EQ(endless.Head().StatusCode, "200");

    // At the end of the bytes, a line without its line break still counts.
    THeadParser cut;
    cut.Feed("HTTP/1.1 301 Moved\r\nLocation: /n");
    cut.Feed("ew\r");
    cut.Finish();
    EXPECT_EQ(cut.Head().StatusCode, "301");
    EXPECT_EQ(cut.Head().Location, "/new");
    THeadParser bare;
    bare.Feed("HTTP/1.0 200 OK");
    bare.Finish();
    EXPECT_EQ(bare.Head().StatusCode, "200");
    EXPECT_EQ(bare.Head().StatusText, "OK");
}

TEST_F(ProbeTest, RefusedConnectionIsNoResponse) {
    test::TRefusingPort port;
    TURLInfo entry;
    Probe(entry, port.Url("/x"));
    EXPECT_EQ(entry.HTTPStat, 0);
    EXPECT_EQ(entry.HTTPStatText, "");
    EXPECT_EQ(entry.Stat, StatNoResponse);
    EXPECT_GT(entry.CheckDate, 0);
}

TEST_F(ProbeTest, SilentServerTimesOut) {
    Option.CheckTimeOut = 1;
    Reopen();
    THttpServer server;
    auto silent = Reply(200, "OK");
    silent.NeverAnswer = true;
    server.Route("/silent", silent);

    TURLInfo entry;
    auto start = Clock::now();
    Probe(entry, server.Url("/silent"), "GET");
    const double silentTime = Seconds(Clock::now() - start);
    EXPECT_EQ(entry.Stat, StatNoResponse);
    EXPECT_GE(silentTime, 0.9);
    EXPECT_LT(silentTime, 10);

    // A connection that is never accepted: the time-out, then one retry.
    test::TStalledListener stalled;
    start = Clock::now();
    Probe(entry, stalled.Url("/"));
    const double connectTime = Seconds(Clock::now() - start);
    EXPECT_EQ(entry.Stat, StatNoResponse);
    EXPECT_GE(connectTime, 1.9);
    EXPECT_LT(connectTime, 15);
}

// A head that stops part way counts only when the server closed the connection cleanly
// (an old server that closes after its head); silence until the time-out, or a reset, is
// no response even after the status line.
TEST_F(ProbeTest, HeadCutOffCountsOnlyAfterACleanClose) {
    Option.CheckTimeOut = 1;
    Reopen();
    enum TEnd { Close, Silence, Reset };
    struct {
        const char* head;
        TEnd end;
        int32_t code;
        const char* server;
        int32_t stat;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\nServer: half\r\n", Close, 404, "half", StatInvalid},
        {"HTTP/1.1 200 OK\r\nServer: cut", Close, 200, "cut", StatValid},
        {"HTTP/1.1 404 Not Found\r\nServer: half\r\n", Silence, 0, "", StatNoResponse},
        {"HTTP/1.1 503 Busy", Silence, 0, "", StatNoResponse},
        {"HTTP/1.1 200 OK\r\nServer: half\r\n", Silence, 0, "", StatNoResponse},
        {"HTTP/1.1 100 Continue\r\n\r\n", Silence, 0, "", StatNoResponse},
        {"HTTP/1.1 200 OK\r\nServer: half\r\n", Reset, 0, "", StatNoResponse},
        {"HTTP/1.1 200 OK\r\n", Reset, 0, "", StatNoResponse},
    };
    THttpServer server;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto response = Raw(cases[i].head);
        response.HoldOpen = cases[i].end == Silence;
        response.Reset = cases[i].end == Reset;
        server.Route("/" + std::to_string(i), response);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.head) + " / end " + std::to_string(c.end));
        TURLInfo entry;
        Probe(entry, server.Url("/" + std::to_string(i)));
        EXPECT_EQ(entry.HTTPStat, c.code);
        EXPECT_EQ(entry.Server, c.server);
        EXPECT_EQ(entry.Stat, c.stat);
    }
}

// However steadily a server trickles, one request ends after three time-outs.
TEST_F(ProbeTest, TricklingServerEndsAtTheDeadline) {
    Option.CheckTimeOut = 1;
    Reopen();
    THttpServer server;
    auto bytes = Raw("HTTP/1.1 200 OK\r\nX-Slow: ");  // one byte every 100 ms, without end
    bytes.TrickleEvery = 100ms;
    bytes.Trickle = "a";
    server.Route("/bytes", bytes);
    auto interim = Raw("HTTP/1.1 100 Continue\r\n\r\n");  // interim heads without end
    interim.TrickleEvery = 10ms;
    interim.Trickle = "HTTP/1.1 100 Continue\r\n\r\n";
    server.Route("/interim", interim);
    // Slower than one time-out in all, but never a time-out without a byte: an answer.
    auto slow = Raw("HTTP/1.1 200 OK\r\nServer: slow\r\n\r\n");
    slow.TrickleEvery = 50ms;
    server.Route("/slow", slow);

    struct TRun {
        TURLInfo entry;
        double seconds = 0;
        std::thread worker;
    };
    TRun runs[3];
    const char* paths[] = {"/bytes", "/interim", "/slow"};
    for (int i = 0; i < 3; ++i)
        runs[i].worker = std::thread([&, i] {
            const auto start = Clock::now();
            Probe(runs[i].entry, server.Url(paths[i]), "GET");
            runs[i].seconds = Seconds(Clock::now() - start);
        });
    for (auto& run : runs) run.worker.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(runs[i].entry.Stat, StatNoResponse);
        EXPECT_EQ(runs[i].entry.HTTPStat, 0);
        EXPECT_GE(runs[i].seconds, 2.9);
        EXPECT_LT(runs[i].seconds, 10);
    }
    EXPECT_EQ(runs[2].entry.Stat, StatValid);
    EXPECT_EQ(runs[2].entry.Server, "slow");
    EXPECT_GE(runs[2].seconds, 1.2);
}

TEST_F(ProbeTest, CancelEndsTheProbeAtOnce) {
    Option.CheckTimeOut = 30;
    Option.OffAutoSaveResult = false;
    Reopen();
    const auto folder =
        std::filesystem::temp_directory_path() / ("zv_probe_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    THttpServer server;
    auto silent = Reply(200, "OK");
    silent.NeverAnswer = true;
    server.Route("/silent", silent);
    server.Route("/ok", Reply(200, "OK"));

    // Waiting for the answer: nothing arrived, so no verdict, and the file keeps its result.
    TURLInfo entry;
    entry.SetPath((folder / "silent.url").string());
    entry.Attr = 0;
    const std::string stored = "[InternetShortcut]\r\nURL=" + server.Url("/silent") +
                               "\r\n[Zorvane]\r\nHTTPStat=200\r\nStat=1\r\n";
    std::ofstream(entry.Path()) << stored;
    TProbeState state;
    auto times = ProbeAndCancel(entry, state, server.Url("/silent"),
                                [&] { ASSERT_TRUE(server.WaitForRequests(1, 10s)); });
    EXPECT_LT(times.cancel, 0.1);
    EXPECT_LT(times.finish, 5);
    EXPECT_EQ(entry.Stat, StatChecking);
    EXPECT_EQ(entry.CheckDate, 0);
    EXPECT_FALSE(HasHandles(state));
    std::stringstream saved;
    saved << std::ifstream(entry.Path()).rdbuf();
    EXPECT_EQ(saved.str(), stored);

    // Later probes of the same check (the GET retry) do not go out.
    ProbeURL(entry, "GET", state);
    EXPECT_EQ(entry.Stat, StatChecking);
    EXPECT_EQ(server.RequestCount(), 1u);

    // The next check probes the entry again.
    Reopen();
    entry.URL = server.Url("/ok");
    ProbeURL(entry, "HEAD", state);
    EXPECT_EQ(entry.Stat, StatValid);

    // Waiting for the connection.
    test::TStalledListener stalled;
    TURLInfo connecting;
    TProbeState connectingState;
    times = ProbeAndCancel(connecting, connectingState, stalled.Url("/"), [&] {
        while (!HasHandles(connectingState)) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);
    });
    EXPECT_LT(times.cancel, 0.1);
    EXPECT_LT(times.finish, 5);
    EXPECT_EQ(connecting.Stat, StatChecking);

    // Waiting for the name.
    test::TStalledName stalledName("stalled.test");
    TURLInfo resolving;
    TProbeState resolvingState;
    times = ProbeAndCancel(resolving, resolvingState, "http://stalled.test/",
                           [&] { ASSERT_TRUE(stalledName.WaitUntilAsked(10s)); });
    EXPECT_LT(times.cancel, 0.1);
    EXPECT_LT(times.finish, 1);
    EXPECT_EQ(resolving.Stat, StatChecking);

    // The status line had arrived: the verdict comes from it.
    auto partial = Raw("HTTP/1.1 403 Forbidden\r\n");
    partial.HoldOpen = true;
    server.Route("/partial", partial);
    TURLInfo reading;
    TProbeState readingState;
    const size_t before = server.RequestCount();
    times = ProbeAndCancel(reading, readingState, server.Url("/partial"), [&] {
        ASSERT_TRUE(server.WaitForRequests(before + 1, 10s));
        std::this_thread::sleep_for(300ms);
    });
    EXPECT_LT(times.finish, 5);
    EXPECT_EQ(reading.HTTPStat, 403);
    EXPECT_EQ(reading.Stat, StatInvalid);
    std::filesystem::remove_all(folder);
}

TEST_F(ProbeTest, ClosingTheSessionDuringAProbe) {
    Option.CheckTimeOut = 30;
    Reopen();
    THttpServer server;
    auto silent = Reply(200, "OK");
    silent.NeverAnswer = true;
    server.Route("/silent", silent);
    TURLInfo entry;
    // What Work.Stop does: cancel, then close the session while the worker still runs.
    TProbeState state;
    auto times = ProbeAndCancel(entry, state, server.Url("/silent"), [&] {
        ASSERT_TRUE(server.WaitForRequests(1, 10s));
        CloseCurlSession(Work.Session);
        EXPECT_EQ(Work.Session, nullptr);
    });
    EXPECT_LT(times.finish, 5);
    EXPECT_EQ(entry.Stat, StatChecking);

    // No session: no request at all, and no verdict.
    ProbeURL(entry, "HEAD", state);
    EXPECT_EQ(entry.Stat, StatChecking);
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(ProbeTest, ProxyForPlainHttpToDottedNamesOnly) {
    THttpServer proxy;
    proxy.SetDefault(Reply(200, "OK", {{"Server", "proxy"}}));
    THttpServer origin;
    origin.SetDefault(Reply(200, "OK", {{"Server", "origin"}}));
    origin.Route("/hop", Redirect(302, "http://www.example.test/after"));
    THttpServer secure(THttpServer::TOptions{"127.0.0.1", 0, true});
    secure.SetDefault(Reply(200, "OK", {{"Server", "secure"}}));

    // Without the option, not even the environment's proxy is used.
    {
        TEnv env("http_proxy", proxy.Url("/").c_str());
        TURLInfo entry;
        Probe(entry, origin.Url("/plain"));
        EXPECT_EQ(entry.Server, "origin");
        EXPECT_EQ(proxy.RequestCount(), 0u);
    }

    Option.ProxyEnable = true;
    Option.ProxyName = "127.0.0.1";
    Option.ProxyPort = std::to_string(proxy.Port());
    Reopen();

    TURLInfo entry;
    Probe(entry, "http://www.example.test/page?q=%41#top", "GET");
    EXPECT_EQ(entry.Server, "proxy");
    ASSERT_EQ(proxy.RequestCount(), 1u);
    TRequest r = proxy.Requests()[0];
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Target, "http://www.example.test/page?q=%41");
    // A caching proxy is told to ask the origin server.
    EXPECT_EQ(HeaderNames(r), (std::vector<std::string>{"Host", "User-Agent", "Accept", "Pragma",
                                                        "Cache-Control"}));
    EXPECT_EQ(r.Header("Host"), "www.example.test");
    EXPECT_EQ(r.Header("Pragma"), "no-cache");
    EXPECT_EQ(r.Header("Cache-Control"), "no-cache");

    // A name without a dot goes direct; the redirect it gives goes through the proxy.
    const std::string local = "http://localhost:" + std::to_string(origin.Port());
    Probe(entry, local + "/direct");
    EXPECT_EQ(entry.Server, "origin");
    Probe(entry, local + "/hop");
    EXPECT_EQ(entry.Server, "proxy");
    ASSERT_EQ(proxy.RequestCount(), 2u);
    EXPECT_EQ(proxy.Requests()[1].Target, "http://www.example.test/after");
    EXPECT_EQ(proxy.Requests()[1].Header("Pragma"), "no-cache");
    EXPECT_EQ(origin.Requests().back().Header("Host"),
              "localhost:" + std::to_string(origin.Port()));
    for (const TRequest& direct : origin.Requests())
        EXPECT_EQ(HeaderNames(direct), (std::vector<std::string>{"Host", "User-Agent", "Accept"}));

    // https goes direct.
    Probe(entry, secure.Url("/s"));
    EXPECT_EQ(entry.Server, "secure");
    EXPECT_EQ(proxy.RequestCount(), 2u);
}

TEST_F(ProbeTest, HttpsCertificateIsVerified) {
    THttpServer secure(THttpServer::TOptions{"127.0.0.1", 0, true});
    secure.SetDefault(Reply(200, "OK", {{"Server", "secure"}}));

    TURLInfo entry;
    Probe(entry, "HTTPS://" + secure.HostPort() + "/trusted?x=1#f");
    EXPECT_EQ(entry.Stat, StatValid);
    EXPECT_EQ(entry.Server, "secure");
    ASSERT_EQ(secure.RequestCount(), 1u);
    EXPECT_EQ(secure.Requests()[0].Target, "/trusted?x=1");
    EXPECT_EQ(secure.Requests()[0].Header("Host"), secure.HostPort());

    // The certificate is for 127.0.0.1, not for this address.
    THttpServer elsewhere(THttpServer::TOptions{"127.0.0.2", 0, true});
    elsewhere.SetDefault(Reply(200, "OK"));
    Probe(entry, elsewhere.Url("/other"));
    EXPECT_EQ(entry.Stat, StatNoResponse);
    EXPECT_EQ(elsewhere.RequestCount(), 0u);

    Work.Session.load()->TrustPem.clear();  // the system's trust store does not know it
    Probe(entry, secure.Url("/untrusted"));
    EXPECT_EQ(entry.Stat, StatNoResponse);
    EXPECT_EQ(entry.HTTPStat, 0);
    EXPECT_EQ(secure.RequestCount(), 1u);
}

TEST_F(ProbeTest, GetNeverReadsTheBody) {
    THttpServer server;
    auto huge = Reply(200, "OK");
    huge.FillerBytes = 1ULL << 30;
    server.Route("/huge", huge);
    TURLInfo entry;
    Probe(entry, server.Url("/huge"), "GET");
    EXPECT_EQ(entry.Stat, StatValid);
    EXPECT_EQ(entry.Size, 1 << 30);
    server.Stop();
    // The server gets no further than the socket buffers.
    EXPECT_LT(server.BodyBytesSent(), 64u << 20);
}

TEST_F(ProbeTest, ResultsAreStoredUnlessSwitchedOff) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("zv_probe_save_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    THttpServer server;
    server.Route("/ok", Reply(200, "OK"));
    const std::string original = "[InternetShortcut]\r\nURL=" + server.Url("/ok") + "\r\n";
    auto read = [](const std::string& path) {
        std::stringstream s;
        s << std::ifstream(path).rdbuf();
        return s.str();
    };
    for (bool off : {true, false}) {
        SCOPED_TRACE(off);
        Option.OffAutoSaveResult = off;
        Reopen();
        Option.OffAutoSaveResult = !off;  // the session took the setting when it opened
        TURLInfo entry;
        entry.SetPath((folder / (off ? "off.url" : "on.url")).string());
        entry.Attr = 0;
        std::ofstream(entry.Path()) << original;
        Probe(entry, server.Url("/ok"));
        EXPECT_EQ(entry.Stat, StatValid);
        const std::string text = read(entry.Path());
        if (off) {
            EXPECT_EQ(text, original);
        } else {
            EXPECT_NE(text.find("[Zorvane]"), std::string::npos) << text;
            EXPECT_NE(text.find("HTTPStat=200"), std::string::npos) << text;
            EXPECT_NE(text.find("Stat=1"), std::string::npos) << text;
        }
    }
    std::filesystem::remove_all(folder);
}

TEST_F(ProbeTest, ManyProbesAtOnceWhileTheMainThreadReads) {
    THttpServer server;
    auto slow =
        Reply(200, "OK", {{"Server", "slow"}, {"Last-Modified", "Mon, 05 Mar 2001 00:07:02 GMT"}});
    slow.Delay = 20ms;
    server.Route("/slow", slow);
    server.Route("/missing", Reply(404, "Not Found"));
    constexpr int count = 24;
    std::vector<std::unique_ptr<TURLInfo>> entries;
    for (int i = 0; i < count; ++i) {
        entries.push_back(std::make_unique<TURLInfo>());
        const std::string host =
            i % 3 == 0 ? "localhost:" + std::to_string(server.Port()) : server.HostPort();
        entries.back()->URL = "http://" + host + (i % 2 ? "/slow" : "/missing");
    }
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    workers.reserve(entries.size());
    for (auto& e : entries)
        workers.emplace_back([&done, entry = e.get()] {
            TProbeState state;
            ProbeURL(*entry, "HEAD", state);
            if (entry->Stat == StatInvalid) ProbeURL(*entry, "GET", state);
            ++done;
        });
    // Drawing and sorting read the fields under the entry's lock while probes run; a
    // verdict is only ever seen together with the fields it came from.
    size_t torn = 0;
    while (done.load() < count) {
        for (auto& e : entries) {
            std::lock_guard<std::mutex> guard(e->ResultLock);
            if (e->Stat == StatValid && (e->Server != "slow" || e->Date.empty())) ++torn;
            if (e->Stat == StatInvalid && e->HTTPStat != 404) ++torn;
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(torn, 0u);
    for (auto& t : workers) t.join();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(entries[i]->URL);
        EXPECT_EQ(entries[i]->Stat, i % 2 ? StatValid : StatInvalid);
    }
    EXPECT_EQ(server.RequestCount(), static_cast<size_t>(count + count / 2));
}

}  // namespace
}  // namespace zv
