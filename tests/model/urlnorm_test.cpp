// The address forms that duplicates compares, and the paths that --exclude leaves out.
#include "model/urlnorm.h"

#include <gtest/gtest.h>

#include <string>

#include "model/exclude.h"

namespace {

using zv::HostNameOf;
using zv::NormalizedURL;

// Fixes by example which addresses count as the same, which host an address names and which paths
// a pattern leaves out. NormalizedURL folds only the parts whose spelling makes no difference, and
// the second test guards the parts it must leave alone. HostNameOf applies the same lower-casing
// to the host alone. The exclude patterns are compared with a path relative to the root given to
// the constructor.
TEST(NormalizedURL, FoldsWhatABrowserTreatsAsTheSameAddress) {
    struct Case {
        const char* url;
        const char* normalized;
    };
    // A port goes only if it is the default of its own scheme: https loses 443 but keeps 80. It is
    // compared as a number, so 0443 goes too, and an empty port counts as the default. User and
    // password keep their letter case.
    const Case cases[] = {
        {"HTTP://Example.COM/Path", "http://example.com/Path"},
        {"http://example.com:80/", "http://example.com/"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"https://example.com:0443/a", "https://example.com/a"},
        {"http://example.com:/a", "http://example.com/a"},
        {"http://example.com:8080/a", "http://example.com:8080/a"},
        {"https://example.com:80/a", "https://example.com:80/a"},
        {"http://example.com", "http://example.com/"},
        {"http://example.com?q=1", "http://example.com/?q=1"},
        {"http://example.com/a#top", "http://example.com/a"},
        {"http://example.com#top", "http://example.com/"},
        {"http://User:Pw@Example.com/", "http://User:Pw@example.com/"},
        {"http://[::1]:80/x", "http://[::1]/x"},
        {"http://[FE80::1]/x", "http://[fe80::1]/x"},
        {"MAILTO:Someone@Example.com", "mailto:Someone@Example.com"},
        {"no scheme#frag", "no scheme"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizedURL(c.url), c.normalized) << c.url;
}

TEST(NormalizedURL, KeepsPathAndQueryAsWritten) {
    EXPECT_NE(NormalizedURL("http://a/Page"), NormalizedURL("http://a/page"));
    EXPECT_NE(NormalizedURL("http://a/%7Euser"), NormalizedURL("http://a/~user"));
    EXPECT_NE(NormalizedURL("http://a/x?B=1"), NormalizedURL("http://a/x?b=1"));
    EXPECT_NE(NormalizedURL("http://a/x/"), NormalizedURL("http://a/x"));
}

TEST(HostNameOf, IsTheLowerCaseHostWithoutUserOrPort) {
    EXPECT_EQ(HostNameOf("http://u:p@WWW.Example.com:8080/x?y#z"), "www.example.com");
    EXPECT_EQ(HostNameOf("https://[::1]:443/"), "[::1]");
    EXPECT_EQ(HostNameOf("http://host"), "host");
    // An address without "//" has no host, even with an "@" in it.
    EXPECT_EQ(HostNameOf("mailto:x@y"), "");
}

TEST(Excludes, MatchThePathBelowTheRoot) {
    zv::TExcludes excludes("/fav");
    excludes.Add("News/Old");
    excludes.Add("*/Archive");
    excludes.Add("*.tmp.url");
    EXPECT_TRUE(excludes.Excluded("/fav/News/Old"));
    EXPECT_FALSE(excludes.Excluded("/fav/News/Older"));
    EXPECT_FALSE(excludes.Excluded("/fav/Old"));
    EXPECT_TRUE(excludes.Excluded("/fav/a/b/Archive"));
    EXPECT_FALSE(excludes.Excluded("/fav/Archive"));  // "*/" needs a folder above it
    EXPECT_TRUE(excludes.Excluded("/fav/x/y.tmp.url"));
    EXPECT_FALSE(excludes.Excluded("/fav"));
    EXPECT_FALSE(excludes.Excluded("/favorites/News/Old"));  // not below the root

    zv::TExcludes slash("/fav/");
    slash.Add("News");
    EXPECT_TRUE(slash.Excluded("/fav/News"));
    EXPECT_EQ(slash.Relative("/fav/News/a.url"), "News/a.url");
}

}  // namespace
