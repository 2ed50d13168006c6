// Soft dead links: the rules alone, then through the probe against loopback sites.
#include "check/soft404.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "check/probe.h"
#include "check/probe_session.h"
#include "check/work.h"
#include "model/storedresult.h"
#include "settings/option.h"
#include "support/env.h"
#include "support/fakeresolver.h"
#include "support/favtree.h"
#include "support/http_server.h"
#include "support/optionscope.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::Redirect;
using test::Reply;
using test::THttpServer;
using test::TResponse;

// Builds by hand the answered page that a fetch would give, so that the rules can be tried without
// a server. The defaults stand for a plain 200 without redirects; a case that needs another status
// has to pass the redirect flag too.
TPage Page(std::string body, std::string finalURL = "", bool redirected = false,
           int32_t status = 200) {
    TPage page;
    page.Answered = true;
    page.Status = status;
    page.FinalURL = std::move(finalURL);
    page.Redirected = redirected;
    page.Body = std::move(body);
    return page;
}

std::string Html(const std::string& title, const std::string& text) {
    return "<html><head><title>" + title + "</title></head><body>" + text + "</body></html>";
}

// Text that differs everywhere from another seed's.
std::string Prose(unsigned seed, size_t bytes) {
    // The output of mt19937 for a given seed is fixed by the C++ standard, and no distribution is
    // used, so a seed gives the same text on every run and platform.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < bytes) text += "word" + std::to_string(random() % 100000) + " ";
    // The loop stops at the first word that reaches the size, so the text may run past it; the cut
    // makes the length exact, which the offsets and proportions in the table below rely on.
    return text.substr(0, bytes);
}

TEST(Soft404Rules, LooksAlikeTable) {
    // The echoed variant overwrites 34 bytes in the middle: 17 for the path, a space, 10 for the
    // date, a space and 5 for the time. It therefore stays 6000 bytes long and both halves keep
    // their offsets.
    const std::string page = Prose(1, 6000);
    // The same page with a date and the asked path written into it, as sites do.
    const std::string echoed =
        page.substr(0, 3000) + "/d3adbeefd3adbeef 2024-05-01 12:00" + page.substr(3000 + 34);
    const std::string other = Prose(2, 6000);
    // One template around a different article of a tenth of the page.
    const std::string article = page.substr(0, 5400) + Prose(3, 600);
    // 7000 bytes against 6000. The whole of the shorter page is a prefix of this one, so only the
    // added tail can tell them apart.
    const std::string bigger = page + Prose(4, 1000);
    // Fills the compared part completely, so whatever a case appends lies beyond the limit and
    // must not affect the result.
    const std::string huge = std::string(MaxPageBytes, 'x');
    struct TCase {
        const char* Name;
        // The order matters: Random is what the made-up path gave, Own what the shortcut gave. If
        // both were redirected to /home they are alike, but if only the random path was sent
        // there, the shortcut points at the real /home and must not be flagged, even with equal
        // bodies.
        TPage Random, Own;
        bool Alike;
    } cases[] = {
        {"same body", Page(page, "http://a/r"), Page(page, "http://a/x"), true},
        {"same body but a few bytes", Page(echoed, "http://a/r"), Page(page, "http://a/x"), true},
        {"other body", Page(other, "http://a/r"), Page(page, "http://a/x"), false},
        {"same template, own article", Page(article, "http://a/r"), Page(page, "http://a/x"),
         false},
        {"a sixth longer", Page(bigger, "http://a/r"), Page(page, "http://a/x"), false},
        {"same title, other body", Page(Html("Not found", other), "http://a/r"),
         Page(Html("Not found", page), "http://a/x"), true},
        {"other title, other body", Page(Html("Home", other), "http://a/r"),
         Page(Html("Article", page), "http://a/x"), false},
        {"empty titles do not count", Page(Html(" ", other), "http://a/r"),
         Page(Html("", page), "http://a/x"), false},
        {"both sent to one place", Page(other, "http://a/home", true),
         Page(page, "http://a/home", true), true},
        {"the shortcut is where strays go", Page(page, "http://a/home", true),
         Page(page, "http://a/home", false), false},
        {"own page not 2xx", Page(page, "http://a/r"), Page(page, "http://a/x", false, 500), false},
        {"random page not 2xx", Page(page, "http://a/r", false, 404), Page(page, "http://a/x"),
         false},
        {"both empty", Page("", "http://a/r"), Page("", "http://a/x"), true},
        {"only the first 64 KiB count", Page(huge + "tail one", "http://a/r"),
         Page(huge + Prose(5, 9000), "http://a/x"), true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LooksAlike(LookOf(c.Random), LookOf(c.Own)), c.Alike) << c.Name;
}

TEST(Soft404Rules, TitlesAndFrontPages) {
    // Tag names match in any case and may carry attributes, and runs of white space in the title
    // become one space with the ends trimmed. The next lines require that a longer tag name such
    // as titlebar is passed over and that a title without an end tag runs to the end of the text.
    EXPECT_EQ(PageTitle("<HTML><TITLE lang=en>\n  My   page\t</TITLE>"), "My page");
    EXPECT_EQ(PageTitle("<titlebar>no</titlebar><title>yes</title>"), "yes");
    EXPECT_EQ(PageTitle("<title>cut off"), "cut off");
    EXPECT_EQ(PageTitle("<p>none</p>"), "");

    // Url is the shortcut's address and Final the one its redirects ended at. A query makes an
    // address deep, so /?p=12 ending at / counts. A shortcut that was already a front page counts
    // only when it ends on another site; a change of scheme, a www prefix or index.html is not
    // enough. An empty Final gives false.
    struct TCase {
        const char *Url, *Final;
        bool Front;
    } cases[] = {
        {"http://a.test/old/page.html", "http://a.test/", true},
        {"http://a.test/?p=12", "http://a.test/", true},
        {"http://old.test/", "https://registrar.test/", true},
        {"http://old.test/x", "https://registrar.test", true},
        {"http://a.test/old", "http://a.test/?from=old", false},
        {"http://a.test/old", "http://a.test/new", false},
        {"http://a.test", "https://www.a.test/", false},
        {"http://www.a.test/", "https://a.test/", false},
        {"http://a.test/index.html", "http://a.test/", false},
        {"http://a.test/old", "", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EndsOnFrontPage(c.Url, c.Final), c.Front) << c.Url << " -> " << c.Final;
}

TEST(Soft404Rules, ParkingHostsListAndMatch) {
    // One text covers the forms a line may take: a whole-line comment, a trailing comment,
    // indentation, a blank line, a leading or trailing dot, capitals and a CRLF ending. Hosts come
    // out bare and in lower case, in the order of the file.
    const auto hosts = ParseParkingHosts(
        "# services\n  SedoParking.com  # the big one\n\n.bodis.com\r\nx.test.\n");
    EXPECT_EQ(hosts, (std::vector<std::string>{"sedoparking.com", "bodis.com", "x.test"}));
    // A listed host matches itself and its subdomains, on whole labels. So notsedoparking.com
    // fails although its last letters agree, and so does a host that merely begins with the listed
    // name. Case, a trailing dot and the port make no difference.
    EXPECT_TRUE(IsParkedURL("http://sedoparking.com/", hosts));
    EXPECT_TRUE(IsParkedURL("https://WWW.SedoParking.com./lander?d=a", hosts));
    EXPECT_FALSE(IsParkedURL("http://notsedoparking.com/", hosts));
    EXPECT_FALSE(IsParkedURL("http://sedoparking.com.evil.test/", hosts));
    EXPECT_TRUE(IsParkedURL("http://x.test:8080/", hosts));

    // The program's list and the user's additions.
    test::TempFavorites config;
    // The file has to lie under Zorvane/ in the directory that XDG_CONFIG_HOME names, and the
    // variable must be set before the list is loaded.
    config.File("Zorvane/parking-hosts.txt", "mine.test\n");
    test::TEnv xdg("XDG_CONFIG_HOME", config.Root().c_str());
    const auto loaded = LoadParkingHosts();
    // The user's hosts follow the program's own, so the single added one is last.
    EXPECT_EQ(loaded.back(), "mine.test");
}

TEST(Soft404Rules, BodyReaderTable) {
    struct TCase {
        const char* Name;
        // -1 means that no length was announced. Without chunks the body then runs until the
        // connection closes, which the reader cannot see, so Done() stays false even when all the
        // text has come.
        int64_t Length;
        bool Chunked;
        // Each part is fed by itself, as separate reads from a socket would be. In the split case
        // the size line arrives as "1" and "0", which together are hex 10, so 16 bytes follow;
        // reading "1" at once as a size would be wrong.
        std::vector<std::string> Parts;
        bool Done;
        std::string Body;
    } cases[] = {
        {"length", 5, false, {"hel", "lo and more"}, true, "hello"},
        {"length, short", 9, false, {"hello"}, false, "hello"},
        {"no length: to the close", -1, false, {"a", "b"}, false, "ab"},
        {"chunked", -1, true, {"5\r\nhel", "lo\r\n3;x=y\r\n a \r\n0\r\n\r\n"}, true, "hello a "},
        {"chunked, line split",
         -1,
         true,
         {"1", "0\r\n0123456789abcdef", "\r\n0\r\n"},
         true,
         "0123456789abcdef"},
        {"chunked, no end yet", -1, true, {"2\r\nab\r\n"}, false, "ab"},
        {"empty by length", 0, false, {}, true, ""},
    };
    for (const TCase& c : cases) {
        TBodyReader reader(c.Length, c.Chunked);
        for (const std::string& part : c.Parts) reader.Feed(part);
        EXPECT_EQ(reader.Done(), c.Done) << c.Name;
        // Bytes past the announced length are left out: of "hel" and "lo and more" with length 5
        // only "hello" remains. Chunk sizes, extensions such as ;x=y and line ends are not part of
        // the body either.
        EXPECT_EQ(reader.Body(), c.Body) << c.Name;
    }
    // Feed returns false while the reader wants more and true once it has enough. One byte below
    // the limit is still not enough; the next two bytes would go one over, so only the first of
    // them is kept.
    TBodyReader capped(-1, false);
    EXPECT_FALSE(capped.Feed(std::string(MaxPageBytes - 1, 'x')));
    EXPECT_TRUE(capped.Feed("yz"));
    EXPECT_EQ(capped.Body().size(), MaxPageBytes);
}

TEST(Soft404Rules, RandomPathsAreNewEachTimeAndKeepTheOrigin) {
    // The seed makes the run repeatable, and both calls draw from the same generator, so the
    // second path differs because the generator has moved on.
    std::mt19937_64 random(7);
    const std::string a = RandomPathURL("http://u:p@a.test:81/x/y?q#f", random);
    const std::string b = RandomPathURL("http://u:p@a.test:81/x/y?q#f", random);
    // The user, password and port stay, while the path, query and fragment give way to a slash and
    // 32 characters. RandomProbes below recognises the requests by that length.
    ASSERT_EQ(a.size(), std::string("http://u:p@a.test:81/").size() + 32) << a;
    EXPECT_EQ(a.rfind("http://u:p@a.test:81/", 0), 0u) << a;
    EXPECT_NE(a, b);
    // Scheme and host are put in lower case and the default port is written out, so that different
    // spellings of one site share a key.
    EXPECT_EQ(OriginOf("HTTP://A.test/x"), "http://a.test:80");
}

// One fetch of the random path per origin, however many probes of it ask at once.
TEST(Soft404Rules, CacheFetchesOncePerOriginAcrossThreads) {
    TSoft404Cache cache;
    std::mutex lock;
    std::condition_variable go;
    bool release = false;
    std::atomic<int> fetches{0};
    // The fetch counts itself first and then blocks until released. That keeps both fetches
    // unfinished while other threads ask for the same origins, which is when a second fetch could
    // slip in.
    auto fetch = [&](const std::string& url) {
        ++fetches;
        std::unique_lock<std::mutex> hold(lock);
        go.wait(hold, [&] { return release; });
        return Page("body", url);
    };
    std::vector<std::thread> threads;
    threads.reserve(8);
    std::atomic<int> answered{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Odd numbers ask a.test and even ones b.test, four threads each, so two fetches must
            // serve eight callers. A thread that comes only after the release gets the stored
            // look, and the counts stay the same.
            const std::string url = i % 2 ? "http://a.test/p" : "http://b.test/p";
            if (cache.RandomLook(url, fetch, nullptr)) ++answered;
        });
    while (fetches.load() < 2) std::this_thread::sleep_for(1ms);
    {
        std::lock_guard<std::mutex> hold(lock);
        // Set under the mutex so that a fetch between testing the flag and going to sleep cannot
        // miss the notification.
        release = true;
    }
    go.notify_all();
    for (auto& t : threads) t.join();
    EXPECT_EQ(fetches.load(), 2);
    EXPECT_EQ(cache.Probes(), 2u);
    EXPECT_EQ(answered.load(), 8);

    // A wait that is given up returns nothing and fetches nothing.
    TSoft404Cache slow;
    std::atomic<bool> inFetch{false}, done{false};
    // Holds the fetch for c.test open until done is set. The second request for that origin then
    // finds it under way and has to wait rather than be answered from the cache.
    std::thread first([&] {
        slow.RandomLook(
            "http://c.test/",
            [&](const std::string& url) {
                inFetch = true;
                while (!done) std::this_thread::sleep_for(1ms);
                return Page("", url);
            },
            nullptr);
    });
    while (!inFetch) std::this_thread::sleep_for(1ms);
    // The last argument is asked whether to give up and says yes at once, hence the null result.
    // done may be set only after this call, or the look could already be there.
    EXPECT_EQ(slow.RandomLook("http://c.test/x", fetch, [] { return true; }), nullptr);
    done = true;
    first.join();
    // Only the first thread's fetch counts; the caller that gave up started none.
    EXPECT_EQ(slow.Probes(), 1u);
}

// Random-path requests at a server: a target of "/" and 32 hex digits.
size_t RandomProbes(const THttpServer& server) {
    size_t n = 0;
    for (const auto& r : server.Requests())
        if (r.Target.size() == 33 &&
            r.Target.find_first_not_of("0123456789abcdef", 1) == std::string::npos)
            ++n;
    return n;
}

class Soft404Probe : public ::testing::Test {
protected:
    // The options come before Reopen because the session is opened with a configuration taken from
    // them. A test that changes an option later has to call Reopen again for it to take effect.
    void SetUp() override {
        Option.CheckTimeOut = 5;
        Option.OffAutoSaveResult = true;
        Option.Soft404 = true;
        Reopen();
    }
    void TearDown() override {
        CloseCurlSession(Work.Session);
        Work.Session = nullptr;
    }
    // A new session, as a new check has: an empty cache of random paths.
    void Reopen() {
        CloseCurlSession(Work.Session);
        Work.Session = OpenCurlSession(CheckConfigOf(Option, CheckModeSelection));
        ASSERT_NE(Work.Session, nullptr);
        // Replaces the list in the open session, so that the tests depend neither on the program's
        // list nor on a file of the user running them.
        Work.Session.load()->ParkingHosts = {"parking.test"};
    }
    // Probes on the calling thread, so when it returns the requests it made are complete and the
    // servers' counts can be compared.
    static TCheckResult Probe(const std::string& url, const char* verb = "HEAD") {
        TURLInfo entry;
        entry.URL = url;
        TProbeState state;
        ProbeURL(entry, verb, state);
        return entry.Result();
    }

    // As a member it is built before SetUp changes the options and destroyed after TearDown has
    // closed the session.
    test::TOptionScope options_;
};

TResponse Body(std::string body) {
    TResponse r = Reply(200, "OK");
    r.Body = std::move(body);
    return r;
}

TEST_F(Soft404Probe, ASiteThatAnswersEveryPathWithItsHomePage) {
    THttpServer server;
    const std::string home = Html("Example", "Welcome to the shop. " + Prose(1, 3000));
    server.SetDefault(Body(home));
    server.Route("/live", Body(Html("Our offer", Prose(2, 3000))));

    // The home page's own shortcut: no extra request at all.
    TCheckResult r = Probe(server.Url("/"));
    EXPECT_EQ(r.Stat, StatValid);
    EXPECT_EQ(r.Suspect, SuspectNone);
    EXPECT_EQ(server.RequestCount(), 1u);

    // A deep link to a page that has gone: one random probe, then its own page by GET.
    r = Probe(server.Url("/catalog/2019/item.html"));
    EXPECT_EQ(r.Stat, StatValid);
    EXPECT_EQ(r.Suspect, SuspectAnyPath);
    const auto requests = server.Requests();
    // The home page's HEAD, then three for the deep link: its HEAD, the GET of the random path and
    // the GET of its own page. The link stays StatValid; the suspicion is reported beside the
    // status and does not replace it.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].Method, "HEAD");
    EXPECT_EQ(requests[2].Method, "GET");
    EXPECT_EQ(RandomProbes(server), 1u);
    EXPECT_EQ(requests[3].Method, "GET");
    EXPECT_EQ(requests[3].Target, "/catalog/2019/item.html");

    // A page of its own on the same site: not flagged, and the random path is not asked
    // again within the check.
    r = Probe(server.Url("/live"));
    EXPECT_EQ(r.Suspect, SuspectNone);
    EXPECT_EQ(RandomProbes(server), 1u);
    // Two more than the four before: the HEAD of /live and the GET of its page. The random page it
    // is compared with comes from the session's cache.
    EXPECT_EQ(server.RequestCount(), 6u);

    // The GET retry's valid answer is looked at as well.
    r = Probe(server.Url("/gone"), "GET");
    EXPECT_EQ(r.Suspect, SuspectAnyPath);
    EXPECT_EQ(RandomProbes(server), 1u);
}

TEST_F(Soft404Probe, ASoftNotFoundPageWithItsOwnWords) {
    // Every unknown path gets the same "not found" page with 200.
    THttpServer server;
    server.SetDefault(Body(Html("Page not found", "Sorry. " + Prose(3, 2000))));
    server.Route("/about", Body(Html("About us", Prose(4, 2500))));
    EXPECT_EQ(Probe(server.Url("/news/2001/old")).Suspect, SuspectAnyPath);
    EXPECT_EQ(Probe(server.Url("/about")).Suspect, SuspectNone);
}

TEST_F(Soft404Probe, ASiteWithDistinctPagesIsNeverFlagged) {
    // The random path therefore gets a 404, which settles the matter for the whole site: there is
    // no page that strays are given, so nothing to compare with.
    THttpServer server;  // unknown paths: 404
    server.Route("/", Body(Html("Home", Prose(5, 2000))));
    server.Route("/a", Body(Html("A", Prose(6, 2000))));
    server.Route("/b", Body(Html("B", Prose(7, 2000))));
    server.Route("/old", Redirect(301, "/b"));
    for (const char* path : {"/", "/a", "/b", "/old"})
        EXPECT_EQ(Probe(server.Url(path)).Suspect, SuspectNone) << path;
    // The random path said 404 once; no page of a shortcut was fetched for comparison.
    EXPECT_EQ(RandomProbes(server), 1u);
    size_t gets = 0;
    for (const auto& r : server.Requests()) gets += r.Method == "GET";
    // The one GET is the random path's. The shortcuts themselves were asked by HEAD, and /b and
    // /old use the answer that /a had brought in.
    EXPECT_EQ(gets, 1u);
}

TEST_F(Soft404Probe, RedirectsToAFrontPage) {
    THttpServer site, registrar;
    // The names must resolve to this machine for as long as the probes run. Two different hosts
    // are needed because one of the redirects has to leave the site.
    test::TLoopbackName oldName("old.test"), registrarName("registrar.test");
    site.Route("/", Body(Html("Home", "")));
    site.Route("/removed/page.html", Redirect(301, "/"));
    site.Route("/moved", Redirect(301, "/new/place"));
    site.Route("/new/place", Body(Html("Place", "")));
    const std::string registrarHome =
        "http://registrar.test:" + std::to_string(registrar.Port()) + "/";
    site.Route("/expired", Redirect(302, registrarHome));
    registrar.Route("/", Body(Html("Buy domains", "")));
    const std::string base = "http://old.test:" + std::to_string(site.Port());

    EXPECT_EQ(Probe(base + "/removed/page.html").Suspect, SuspectFrontPage);
    EXPECT_EQ(Probe(base + "/expired").Suspect, SuspectFrontPage);
    // This redirect ends on a deep page, so the address rule does not apply and the check goes on
    // to the random path, whose 404 clears it.
    EXPECT_EQ(Probe(base + "/moved").Suspect, SuspectNone);
    // Decided by the addresses: the random path was asked only for the page that moved.
    EXPECT_EQ(RandomProbes(site), 1u);
}

TEST_F(Soft404Probe, RedirectsToAParkingHost) {
    THttpServer expired, parking;
    test::TLoopbackName expiredName("expired.test"), parkingName("www.parking.test");
    // A subdomain of the listed parking.test, with a path of its own. The front-page rule cannot
    // match such an address, so only the host list can explain the result.
    const std::string lander =
        "http://www.parking.test:" + std::to_string(parking.Port()) + "/lander?d=expired.test";
    expired.SetDefault(Redirect(302, lander));
    parking.SetDefault(Body(Html("expired.test is for sale", "")));
    const std::string base = "http://expired.test:" + std::to_string(expired.Port());
    TCheckResult r = Probe(base + "/blog/post");
    EXPECT_EQ(r.Stat, StatValid);
    EXPECT_EQ(r.Suspect, SuspectParked);
    // A shortcut to the home page is tested against the list as well, although it needs no random
    // path.
    EXPECT_EQ(Probe(base + "/").Suspect, SuspectParked);
    EXPECT_EQ(RandomProbes(expired), 0u);
    EXPECT_EQ(parking.RequestCount(), 2u) << "the redirects' own requests only";
}

TEST_F(Soft404Probe, OffByDefaultAndThenNoExtraRequest) {
    Option.Soft404 = false;
    Reopen();
    THttpServer server;
    // Both shortcuts would look suspicious with the option on: one page for every path, and a
    // redirect to the front page. The clean results thus come from the option alone.
    server.SetDefault(Body(Html("Example", "same everywhere")));
    server.Route("/deep/a", Redirect(301, "/"));
    TCheckResult r = Probe(server.Url("/deep/page"));
    EXPECT_EQ(r.Stat, StatValid);
    EXPECT_EQ(r.Suspect, SuspectNone);
    EXPECT_EQ(Probe(server.Url("/deep/a")).Suspect, SuspectNone);
    EXPECT_EQ(server.RequestCount(), 3u);  // the HEADs and the redirect's hop
    EXPECT_FALSE(TOption().Soft404);
}

TEST_F(Soft404Probe, StoredInTheShortcutsOwnSection) {
    // The fixture turns saving off; here the result has to reach the file, and the session must be
    // reopened to see the change.
    Option.OffAutoSaveResult = false;
    Reopen();
    THttpServer server;
    server.SetDefault(Body(Html("Example", "same everywhere")));
    test::TempFavorites tree;
    TURLInfo entry;
    entry.SetPath(tree.Shortcut("a.url", server.Url("/x/y")));
    entry.Attr = 0;  // writable
    entry.URL = server.Url("/x/y");
    TProbeState state;
    ProbeURL(entry, "HEAD", state);
    const std::string text = tree.Read("a.url");
    EXPECT_NE(text.find("[Zorvane]\r\n"), std::string::npos) << text;
    // The line ends on both sides make sure that the key stands on a line of its own and that the
    // value is complete.
    EXPECT_NE(text.find("\r\nSuspect=any-path\r\n"), std::string::npos) << text;
    // A fresh entry that knows only the path, so what it holds after loading must have come from
    // the file.
    TURLInfo back;
    back.SetPath(entry.Path());
    LoadResult(back);
    EXPECT_EQ(back.Suspect, SuspectAnyPath);
    EXPECT_EQ(back.Stat, StatValid);
}

// A whole check with ten workers: each host gets one random probe, however many of its
// shortcuts run at once.
TEST_F(Soft404Probe, OneRandomProbePerHostAndCheck) {
    THttpServer a, b;
    a.SetDefault(Body(Html("A", "the same page")));
    b.SetDefault(Body(Html("B", "the same page")));
    // The queue is given raw pointers. With each entry allocated by itself, its address stays the
    // same when the vector grows.
    std::vector<std::unique_ptr<TURLInfo>> entries;
    for (int i = 0; i < 24; ++i) {
        auto entry = std::make_unique<TURLInfo>();
        entry->IsURL = 1;
        entry->URL = (i % 2 ? a : b).Url("/page/" + std::to_string(i));
        entries.push_back(std::move(entry));
    }
    std::mutex lock;
    std::condition_variable arrived;
    // A count rather than a flag, since several notifications may arrive before the loop below
    // wakes, and each is owed one HandleCompletion.
    int pending = 0;
    Work.Notify = [&](int, int, int) {
        std::lock_guard<std::mutex> hold(lock);
        ++pending;
        arrived.notify_all();
    };
    CloseCurlSession(Work.Session);
    Work.Session = nullptr;
    Work.ClearQueue();
    for (auto& e : entries) Work.AddItem(e.get());
    TCheckConfig config = CheckConfigOf(Option, CheckModeSelection);
    config.ThreadMax = 10;
    ASSERT_TRUE(Work.Start(config));
    while (Work.Busy) {
        std::unique_lock<std::mutex> hold(lock);
        // The time limit turns a check that stalls into a failure instead of a test that hangs.
        ASSERT_TRUE(arrived.wait_for(hold, 20s, [&] { return pending > 0; }));
        --pending;
        // Notify takes this same mutex, so it is released before HandleCompletion; a notification
        // during that call would otherwise block.
        hold.unlock();
        Work.HandleCompletion();
    }
    // The callback refers to the local mutex, condition and counter, so it is removed before they
    // go out of scope.
    Work.Notify = nullptr;
    Work.ClearQueue();
    for (auto& e : entries) EXPECT_EQ(e->Suspect, SuspectAnyPath) << e->URL;
    EXPECT_EQ(RandomProbes(a), 1u);
    EXPECT_EQ(RandomProbes(b), 1u);
    // Each shortcut: its HEAD and the GET of its page.
    EXPECT_EQ(a.RequestCount() + b.RequestCount(), 2 * entries.size() + 2);
}

}  // namespace
}  // namespace zv
