// Retry-After values as the probe reads them.
#include <gtest/gtest.h>

#include "check/probe_http.h"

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

}  // namespace
