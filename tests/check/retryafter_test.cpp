// Retry-After values as the probe reads them, and the wait of --retry-after.
#include "check/retryafter.h"

#include <gtest/gtest.h>

#include <string>

#include "check/probe.h"
#include "check/probe_http.h"
#include "check/probe_session.h"
#include "check/work.h"
#include "settings/option.h"
#include "support/http_server.h"
#include "support/optionscope.h"

namespace {

TEST(RetryAfterSeconds, TakesSecondsOrAnHttpDate) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    const int64_t date = 784111777;
    EXPECT_EQ(zv::RetryAfterSeconds("120", date), 120);
    EXPECT_EQ(zv::RetryAfterSeconds("0", date), 0);
    EXPECT_EQ(zv::RetryAfterSeconds("Sun, 06 Nov 1994 08:49:37 GMT", date - 30), 30);
    EXPECT_EQ(zv::RetryAfterSeconds("Sun, 06 Nov 1994 08:49:37 GMT", date + 30), 0);
    EXPECT_EQ(zv::RetryAfterSeconds("-5", date), -1);
    EXPECT_EQ(zv::RetryAfterSeconds("1.5", date), -1);
    EXPECT_EQ(zv::RetryAfterSeconds("soon", date), -1);
    EXPECT_EQ(zv::RetryAfterSeconds("", date), -1);
}

TEST(HeadParser, KeepsTheRetryAfterValue) {
    zv::THeadParser parser;
    ASSERT_TRUE(parser.Feed("HTTP/1.1 429 Slow down\r\nRetry-After:  7 \r\n\r\n"));
    ASSERT_TRUE(parser.Head().RetryAfter);
    EXPECT_EQ(*parser.Head().RetryAfter, "7");
}

// The wait belongs to the entry's probe and its deadline (three time-outs, here 3 s): a
// wait that would end past it is not taken and the first answer stands; a shorter one is.
TEST(RetryAfterProbe, WaitsOnlyWithinTheDeadlineOfTheEntrysProbe) {
    zv::test::TOptionScope options;
    zv::Option.CheckTimeOut = 1;
    zv::Option.OffAutoSaveResult = true;
    zv::test::THttpServer server;
    server.Route("/later", zv::test::Reply(503, "Busy", {{"Retry-After", "5"}}));
    server.Route("/now", zv::test::Reply(503, "Busy", {{"Retry-After", "0"}}));
    zv::TRetryAfterRule rule;
    rule.MaxWaitSeconds = 30;  // so that only the deadline can refuse the wait
    rule.Save = false;

    struct {
        const char* path;
        size_t requests;
    } cases[] = {{"/later", 1}, {"/now", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        zv::Work.Session =
            zv::OpenCurlSession(zv::CheckConfigOf(zv::Option, zv::CheckModeSelection));
        ASSERT_NE(zv::Work.Session.load(), nullptr);
        const size_t before = server.RequestCount();
        zv::TURLInfo entry;
        entry.URL = server.Url(c.path);
        {
            zv::TProbeScope scope;  // as a worker holds for its entry
            zv::TProbeState state;
            zv::RetryAfterProbe(zv::ProbeURL, rule)(entry, "HEAD", state);
        }
        EXPECT_EQ(entry.HTTPStat, 503);
        EXPECT_EQ(entry.Stat, zv::StatInvalid);
        EXPECT_EQ(server.RequestCount() - before, c.requests);
        zv::CloseCurlSession(zv::Work.Session);
    }
}

}  // namespace
