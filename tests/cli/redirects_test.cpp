// zorvane-cli check --redirects, --fix-redirects, --per-host and --retry-after against
// loopback servers, run as the built program; the rewrite of --fix-redirects also in this
// process, with other programs' edits at the moment before it.
#include "app/cli/redirects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "model/favorites.h"
#include "support/clirun.h"
#include "support/favtree.h"
#include "support/http_server.h"
#include "support/jsonlines.h"
#include "support/meddle.h"

namespace {

using namespace std::chrono_literals;
using zv::test::CliRun;
using zv::test::ParseJsonLines;
using zv::test::Redirect;
using zv::test::Reply;
using zv::test::RunCli;
using zv::test::TempFavorites;
using zv::test::THttpServer;
using zv::test::TJsonLine;
using zv::test::TResponse;

// Exercises the redirect reports and rewrites of check, its cap on probes per host and its wait on
// Retry-After, with loopback servers giving the answers. The CliRedirects fixture sets up routes
// and five shortcuts and remembers the files' bytes, so a test can run the program and then prove
// what was left alone. One test calls ReportRedirects directly instead, to change the file just
// before it is replaced. The remaining tests judge the program by what the server counted as well
// as by its output; those for Retry-After change the route while the program waits.
std::string WithURL(const std::string& url) {
    return "[InternetShortcut]\r\nURL=" + url + "\r\n";
}

// Each shortcut stands for one case: a permanent step followed by a temporary one, a purely
// permanent move, a temporary move, a permanent move to a dead page, and no redirect. Only the
// second may ever be rewritten. The letters at the front of the names give the order in which the
// reports list them.
class CliRedirects : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Listening());
        server_.Route("/ok", Reply(200, "OK"));
        // 301 then 302: moved for good, but to an address that is itself temporary.
        server_.Route("/chain", Redirect(301, "/chain-next"));
        // The step before this one has a relative address and this one an absolute one, so
        // following the chain takes both forms.
        server_.Route("/chain-next", Redirect(302, server_.Url("/chain-end")));
        server_.Route("/chain-end", Reply(200, "OK"));
        server_.Route("/moved", Redirect(308, server_.Url("/new")));
        server_.Route("/new", Reply(200, "OK"));
        server_.Route("/temp", Redirect(307, server_.Url("/ok")));
        // Moved for good, but to a page answering 404: a rewrite would swap one dead URL for
        // another.
        server_.Route("/dead", Redirect(301, server_.Url("/gone")));
        server_.Route("/gone", Reply(404, "Not Found"));
        // The extra section is there to show that a rewrite keeps everything but the URL line.
        fav_.Shortcut("a-chain.url", server_.Url("/chain"), "[Other]\r\nKey=1\r\n");
        fav_.Shortcut("b-moved.url", server_.Url("/moved#part"), "[Other]\r\nKey=2\r\n");
        fav_.Shortcut("c-temp.url", server_.Url("/temp"));
        fav_.Shortcut("d-dead.url", server_.Url("/dead"));
        fav_.Shortcut("e-plain.url", server_.Url("/ok"));
        // Taken last, once all five files exist. Entry i belongs to files_[i], which
        // ExpectUnchangedBut relies on.
        for (const char* name : files_) before_.push_back(fav_.Read(name));
    }
    // Takes the one file allowed to differ. An empty string matches no name, so all five are then
    // compared byte for byte.
    void ExpectUnchangedBut(const std::string& changed) {
        for (size_t i = 0; i < std::size(files_); ++i)
            if (files_[i] != changed) {
                EXPECT_EQ(fav_.Read(files_[i]), before_[i]) << files_[i];
            }
    }

    THttpServer server_;
    TempFavorites fav_;
    const char* const files_[5] = {"a-chain.url", "b-moved.url", "c-temp.url", "d-dead.url",
                                   "e-plain.url"};
    std::vector<std::string> before_;
};

TEST_F(CliRedirects, ListsEveryRedirectedShortcutAndRewritesNothing) {
    // Without --no-save the results would be written into the shortcuts and the comparison at the
    // end would fail.
    CliRun run = RunCli({"check", "--threads", "1", "--no-save", "--redirects", fav_.Root()});
    // The 1 comes from d-dead, whose target is invalid; redirects that end well do not raise the
    // exit code.
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    // Each line holds the path, the URL as stored, the status of the first redirect, the address
    // finally reached and the verdict on that address. e-plain gets no line, having no redirect.
    const std::string tail =
        "redirect\t" + fav_.Path("a-chain.url") + "\t" + server_.Url("/chain") + "\t301\t" +
        server_.Url("/chain-end") + "\t有効\n" + "redirect\t" + fav_.Path("b-moved.url") + "\t" +
        server_.Url("/moved#part") + "\t308\t" + server_.Url("/new") + "\t有効\n" + "redirect\t" +
        fav_.Path("c-temp.url") + "\t" + server_.Url("/temp") + "\t307\t" + server_.Url("/ok") +
        "\t有効\n" + "redirect\t" + fav_.Path("d-dead.url") + "\t" + server_.Url("/dead") +
        "\t301\t" + server_.Url("/gone") + "\t無効\n" +
        "checked 5 of 5: 有効 4, 無効 1, 無応答 0\n";
    // The redirect lines and the summary come after the ordinary results, so only the end is
    // compared. The size is asserted first because the unsigned subtraction below would wrap
    // around on a shorter output.
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    ExpectUnchangedBut("");
}

TEST_F(CliRedirects, FixRewritesOnlyTheChainThatMovedForGoodAndEndedValid) {
    // The exit code is still 1 after a successful rewrite, since the dead link remains dead.
    CliRun run = RunCli({"check", "--no-save", "--fix-redirects", fav_.Root()});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    // The old URL's fragment goes along, as a browser carries it over.
    const std::string moved = server_.Url("/new#part");
    EXPECT_NE(run.out.find("rewritten\t" + fav_.Path("b-moved.url") + "\t" +
                           server_.Url("/moved#part") + "\t" + moved + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("rewritten 1\n"), std::string::npos) << run.out;
    // Only the URL line changed; every other byte of every file is as it was.
    EXPECT_EQ(fav_.Read("b-moved.url"), WithURL(moved) + "[Other]\r\nKey=2\r\n");
    ExpectUnchangedBut("b-moved.url");

    // Checked again, the rewritten shortcut answers at once.
    run = RunCli({"check", "--no-save", "--redirects", fav_.Root()});
    // The stored URL now leads straight to /new, so no redirect is left to report.
    EXPECT_EQ(run.out.find("redirect\t" + fav_.Path("b-moved.url")), std::string::npos) << run.out;
}

TEST_F(CliRedirects, FixLeavesAReadOnlyShortcutAndSaysSo) {
    // SetUp has already recorded the contents; only the mode changes here, so the comparison at
    // the end still holds.
    fav_.Chmod("b-moved.url", 0444);
    CliRun run = RunCli({"check", "--no-save", "--fix-redirects", fav_.Root()});
    EXPECT_EQ(run.code, 1) << run.err;  // the dead link, not the read-only file
    EXPECT_EQ(run.err, "zorvane-cli check: " + fav_.Path("b-moved.url") +
                           ": read-only, URL not rewritten\n");
    // The move itself qualified, as in the test before; the count shows that a skipped file is not
    // taken for a rewritten one.
    EXPECT_NE(run.out.find("rewritten 0\n"), std::string::npos) << run.out;
    ExpectUnchangedBut("");
}

TEST_F(CliRedirects, JsonLinesCarryResultsRedirectsRewritesAndTheSummary) {
    // One thread keeps the results in the order of the files, which the fixed indexes below depend
    // on.
    CliRun run = RunCli({"check", "--threads", "1", "--no-save", "--fix-redirects", "--format",
                         "json", fav_.Root()});
    EXPECT_EQ(run.code, 1) << run.err;
    bool ok = false;
    const std::vector<TJsonLine> lines = ParseJsonLines(run.out, ok);
    ASSERT_TRUE(ok) << run.out;
    // Five results, four redirects, one rewrite and the summary, 11 lines in all: results are at 0
    // to 4, redirects at 5 to 8, the rewrite at 9 and the summary at 10.
    ASSERT_EQ(lines.size(), 5u + 4u + 1u + 1u) << run.out;
    EXPECT_EQ(lines[0].at("type").Text, "result");
    EXPECT_EQ(lines[0].at("path").Text, fav_.Path("a-chain.url"));
    EXPECT_EQ(lines[0].at("title").Text, "a-chain");
    EXPECT_EQ(lines[0].at("verdict").Text, "valid");
    EXPECT_EQ(lines[3].at("verdict").Text, "invalid");
    EXPECT_EQ(lines[3].at("status").Number, 404);
    EXPECT_EQ(lines[3].at("status_text").Text, "Not Found");
    EXPECT_EQ(lines[5].at("type").Text, "redirect");
    EXPECT_EQ(lines[5].at("first_status").Number, 301);
    // One temporary step makes the whole chain temporary, even though first_status is a permanent
    // 301.
    EXPECT_FALSE(lines[5].at("permanent").Flag);  // the 302 after it
    EXPECT_EQ(lines[6].at("first_status").Number, 308);
    EXPECT_TRUE(lines[6].at("permanent").Flag);
    // The address reached has no fragment. It is added only to new_url, the one that goes into the
    // file.
    EXPECT_EQ(lines[6].at("final_url").Text, server_.Url("/new"));
    EXPECT_EQ(lines[9].at("type").Text, "rewritten");
    EXPECT_EQ(lines[9].at("new_url").Text, server_.Url("/new#part"));
    EXPECT_EQ(lines[10].at("type").Text, "summary");
    EXPECT_EQ(lines[10].at("checked").Number, 5);
    EXPECT_EQ(lines[10].at("valid").Number, 4);
    EXPECT_EQ(lines[10].at("invalid").Number, 1);
    EXPECT_EQ(lines[10].at("redirected").Number, 4);
    EXPECT_EQ(lines[10].at("rewritten").Number, 1);
}

TEST_F(CliRedirects, TheRedirectsStayInMemoryTheStoredSectionKeepsItsNineKeys) {
    // No --no-save this time: the result section has to be written for the test to look at it.
    CliRun run = RunCli({"check", "--redirects", fav_.Root()});
    EXPECT_EQ(run.code, 1) << run.err;
    const std::string stored = fav_.Read("a-chain.url");
    const size_t section = stored.find("[Zorvane]\r\n");
    ASSERT_NE(section, std::string::npos) << stored;
    std::string keys;
    // Starts behind the line break of the section's header and gathers the key names, up to the
    // next header or the end of the file.
    for (size_t at = stored.find("\r\n", section) + 2; at < stored.size();) {
        const size_t end = stored.find("\r\n", at);
        const std::string line = stored.substr(at, end - at);
        if (line.starts_with("[")) break;
        keys += line.substr(0, line.find('=')) + " ";
        at = end + 2;
    }
    // Both the set of keys and their order are fixed, so an added key fails here as much as a
    // missing one.
    EXPECT_EQ(keys,
              "HTTPStat HTTPStatText Size Server Date FileTimeLow FileTimeHigh Stat CheckDate ");
    EXPECT_EQ(stored.find(server_.Url("/chain-end")), std::string::npos) << stored;
}

// Another program edits the shortcut at the moment before the rewrite replaces it: a
// section it appends stays beside the new URL; a URL it changes is not rewritten; a file it
// deletes or renames is not made anew. Only a failure to write fails the run.
TEST(CliFixRedirects, KeepsWhatAnotherProgramDidMeanwhile) {
    // Opens without O_CREAT, so it can only edit a file that is there. The flags decide whether
    // the bytes are added at the end or replace the contents.
    auto put = [](const std::string& path, const std::string& bytes, int flags) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    };
    // meddle receives the shortcut's path and plays the other program. A null note means that the
    // rewrite goes through and nothing is printed to standard error.
    struct TCase {
        const char* name;
        std::function<void(const std::string&)> meddle;
        const char* expected;  // the file afterwards; null: none at the path
        const char* note;      // on standard error, after the path
    } cases[] = {
        {"section appended", [&](const std::string& p) { put(p, "[Notes]\r\nk=v\r\n", O_APPEND); },
         "[InternetShortcut]\r\nURL=http://new.example/\r\n[Notes]\r\nk=v\r\n", nullptr},
        {"URL changed",
         [&](const std::string& p) { put(p, WithURL("http://mine.example/"), O_TRUNC); },
         "[InternetShortcut]\r\nURL=http://mine.example/\r\n",
         "URL changed since the check, not rewritten"},
        {"deleted", [](const std::string& p) { unlink(p.c_str()); }, nullptr,
         "gone since the check, not rewritten"},
        {"renamed", [](const std::string& p) { rename(p.c_str(), (p + ".moved").c_str()); },
         nullptr, "gone since the check, not rewritten"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since some of them delete or rename the file.
        TempFavorites fav;
        const std::string path = fav.Shortcut("s.url", "http://old.example/");
        zv::TURLInfo entry;
        zv::InitShortcut(entry, path);
        // Entry and trace are filled in by hand as a check would leave them for a rewrite: valid,
        // every redirect permanent, a final URL known. Without these the rewrite would not be
        // tried and the edit never tested.
        entry.Stat = zv::StatValid;
        zv::TProbeTrace trace;
        trace.FirstRedirect = 301;
        trace.AllPermanent = true;
        trace.FinalURL = "http://new.example/";
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        zv::cli::TRedirectRun run;
        run.Fix = true;
        run.Out = out;
        run.Err = err;
        {
            // The edit is armed only for the call below: the object's life ends with the block,
            // before the file is examined.
            zv::test::TMeddle meddle(c.meddle);
            zv::cli::ReportRedirects({{&entry, trace}}, run);
        }
        // The stream was last written to, so it must be repositioned before it can be read.
        std::rewind(err);
        char text[512] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, err);
        std::fclose(out);
        std::fclose(err);
        EXPECT_EQ(std::string(text, n),
                  c.note ? "zorvane-cli check: " + path + ": " + c.note + "\n" : "");
        // Finding the file changed or gone is not a failure of the run, so Failed stays false in
        // all four cases.
        EXPECT_FALSE(run.Failed);
        // Only the appended section still allows the rewrite, because the URL that was checked is
        // still in the file.
        EXPECT_EQ(run.Rewritten, c.note ? 0 : 1);
        if (c.expected) {
            EXPECT_EQ(fav.Read("s.url"), c.expected);
        } else {
            EXPECT_FALSE(fav.Exists("s.url")) << "made anew";
        }
        // The renamed file must keep its old URL: the rewrite does not follow it to its new name.
        if (fav.Exists("s.url.moved")) {
            EXPECT_EQ(fav.Read("s.url.moved"), WithURL("http://old.example/"));
        }
    }
}

TEST(CliCheckExclude, LeavesOutANestedFolder) {
    THttpServer server;
    server.Route("/ok", Reply(200, "OK"));
    TempFavorites fav;
    fav.Shortcut("News/a.url", server.Url("/ok?a"));
    fav.Shortcut("News/Old/b.url", server.Url("/ok?b"));
    fav.Shortcut("News/Old/More/c.url", server.Url("/ok?c"));
    CliRun run = RunCli({"check", "--no-save", "--exclude", "News/Old", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "有効\t200\t" + server.Url("/ok?a") + "\n" +
                           "checked 1 of 1: 有効 1, 無効 0, 無応答 0\n");
    // The excluded shortcuts are not merely left out of the output; the server is never asked for
    // them.
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(CliPerHost, NeverMoreProbesAtOnceAgainstOneHostThanAsked) {
    THttpServer server;
    TResponse slow = Reply(200, "OK");
    // Long enough for probes to overlap, without which the highest number in flight would say
    // nothing about the cap.
    slow.Delay = 150ms;
    server.Route("/slow", slow);
    TempFavorites fav;
    // The query makes the eight URLs different while the host, which the cap counts by, stays the
    // same.
    for (int i = 0; i < 8; ++i)
        fav.Shortcut("s" + std::to_string(i) + ".url", server.Url("/slow?" + std::to_string(i)));

    CliRun run = RunCli({"check", "--no-save", "--threads", "10", "--per-host", "2", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(server.RequestCount(), 8u);
    // Exactly 2, not just at most: ten threads and eight URLs must also make use of what the cap
    // allows.
    EXPECT_EQ(server.MaxInFlight(), 2u);

    // Without the cap the same check runs them side by side, so the server does count.
    THttpServer open;
    open.Route("/slow", slow);
    TempFavorites fav2;
    for (int i = 0; i < 8; ++i)
        fav2.Shortcut("s" + std::to_string(i) + ".url", open.Url("/slow?" + std::to_string(i)));
    run = RunCli({"check", "--no-save", "--threads", "10", fav2.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_GT(open.MaxInFlight(), 2u);

    // A cap of 0 would let no probe start; it is refused as a usage error.
    EXPECT_EQ(RunCli({"check", "--per-host", "0", fav.Root()}).code, 2);
}

// An answer that asks the client to come back later; retryAfter is the header's text, in seconds
// in these tests.
TResponse Busy(int status, const std::string& reason, const std::string& retryAfter) {
    return Reply(status, reason, {{"Retry-After", retryAfter}});
}

TEST(CliRetryAfter, WaitsOnceAndProbesAgain) {
    THttpServer server;
    server.Route("/busy", Busy(429, "Too Many Requests", "1"));
    TempFavorites fav;
    fav.Shortcut("b.url", server.Url("/busy"));

    zv::test::CliRun run;
    const auto start = std::chrono::steady_clock::now();
    // The program runs on its own thread, so that the route can be changed while it waits between
    // its two probes.
    std::thread cli([&] { run = RunCli({"check", "--no-get", "--retry-after", fav.Root()}); });
    // The route may change only after the first request has arrived; any sooner and the first
    // probe would get the 200 and nothing would be retried.
    ASSERT_TRUE(server.WaitForRequests(1, 20s));
    server.Route("/busy", Reply(200, "OK"));  // the server is ready when asked again
    // run is written by the other thread, so it must not be read before the join.
    cli.join();
    // The clock started before the program did, so this is a lower bound: the one second asked for
    // was waited out.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "有効\t200\t" + server.Url("/busy") + "\n" +
                           "checked 1 of 1: 有効 1, 無効 0, 無応答 0\n");
    EXPECT_EQ(server.RequestCount(), 2u);
    // What is saved is the second answer, not the 429 that led to the wait.
    EXPECT_NE(fav.Read("b.url").find("HTTPStat=200"), std::string::npos);
}

TEST(CliRetryAfter, TheFirstAnswerStaysWhenTheSecondFailsToo) {
    THttpServer server;
    server.Route("/busy", Busy(503, "Busy", "1"));
    TempFavorites fav;
    fav.Shortcut("b.url", server.Url("/busy"));

    zv::test::CliRun run;
    std::thread cli([&] { run = RunCli({"check", "--no-get", "--retry-after", fav.Root()}); });
    ASSERT_TRUE(server.WaitForRequests(1, 20s));
    // Status and reason both differ from the first answer, so the output and the file show which
    // of the two was kept.
    server.Route("/busy", Busy(500, "Broken", "1"));
    cli.join();
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.out, "無効\t503\t" + server.Url("/busy") + "\n" +
                           "checked 1 of 1: 有効 0, 無効 1, 無応答 0\n");
    EXPECT_EQ(server.RequestCount(), 2u);  // once more, not again after the second
    const std::string stored = fav.Read("b.url");
    EXPECT_NE(stored.find("HTTPStat=503"), std::string::npos) << stored;
    EXPECT_NE(stored.find("HTTPStatText=Busy"), std::string::npos) << stored;
}

TEST(CliRetryAfter, OffUnlessAskedAndNeverLongerThanTheTimeout) {
    THttpServer server;
    server.Route("/busy", Busy(429, "Too Many Requests", "1"));
    server.Route("/long", Busy(503, "Busy", "5"));
    TempFavorites fav;
    fav.Shortcut("b.url", server.Url("/busy"));
    // The server asks for a wait here too, but without --retry-after its answer is final after one
    // request.
    CliRun run = RunCli({"check", "--no-get", "--no-save", fav.Root()});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(server.RequestCount(), 1u);

    TempFavorites slow;
    slow.Shortcut("l.url", server.Url("/long"));
    // The server asks for 5 seconds and the timeout is 2, so there is no second probe and the 503
    // stands.
    run =
        RunCli({"check", "--no-get", "--no-save", "--retry-after", "--timeout", "2", slow.Root()});
    EXPECT_EQ(run.code, 1) << run.err;
    // The server is shared by both runs: one request from each makes 2, and a retry in either
    // would make 3.
    EXPECT_EQ(server.RequestCount(), 2u);
}

}  // namespace
