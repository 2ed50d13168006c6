// zorvane-cli check --soft404 and export --skip-suspect, run as the built program against
// loopback sites.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/clirun.h"
#include "support/env.h"
#include "support/favtree.h"
#include "support/http_server.h"
#include "support/jsonlines.h"

namespace {

using zv::test::CliRun;
using zv::test::Redirect;
using zv::test::Reply;
using zv::test::RunCli;
using zv::test::TempFavorites;
using zv::test::THttpServer;
using zv::test::TResponse;

// Checks that links which answer successfully but no longer lead to their page are marked as
// suspect, and that the mark reaches the text lines, the JSON, the shortcut files and the bookmark
// export. Four loopback servers play the sites, and SetUp writes one shortcut for each entry of
// urls_, so a position there matches a file name and an expected reason. The check tests run the
// program on that tree and look results up by URL. The export test needs no server, as it works
// from stored keys.
TResponse Page(const std::string& title) {
    TResponse r = Reply(200, "OK");
    r.Body = "<html><title>" + title + "</title><body>" + std::string(500, 'x') + "</body></html>";
    return r;
}

// The result lines by URL, each split at its tabs.
std::map<std::string, std::vector<std::string>> ResultLines(const std::string& out) {
    // Keyed by the third field, the URL. Lines with fewer than three fields, such as an untabbed
    // summary, are left out, and a repeated URL keeps its last line.
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        size_t start = 0;
        // Start moves just past each tab, so empty fields are kept: "a\t\tb" gives "a", "" and
        // "b". The tests rely on this to see an empty fourth field.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // What follows the last tab. A line ending in a tab thus gets an empty last field, as on
        // links with no reason.
        fields.push_back(line.substr(start));
        if (fields.size() >= 3) lines[fields[2]] = fields;
    }
    return lines;
}

// A site that answers every path with its home page, one that sends removed pages to its
// front page, and one whose pages are gone to a parking service ("localhost" by the
// user's own list).
class CliSoft404 : public ::testing::Test {
protected:
    void SetUp() override {
        // Any path gets the same page, including one made up by the program, which is what gives
        // /item/7 away.
        anyPath_.SetDefault(Page("Shop"));
        front_.Route("/", Page("Home"));
        // /a has a page of its own and must stay unmarked, although the same site redirects
        // unknown paths to "/".
        front_.Route("/a", Page("A"));
        front_.SetDefault(Redirect(301, "/"));
        // The redirect names the host "localhost", the very entry written to the parking list
        // below.
        parked_.SetDefault(
            Redirect(302, "http://localhost:" + std::to_string(lander_.Port()) + "/for-sale"));
        lander_.SetDefault(Page("This domain is for sale"));
        config_.File("Zorvane/parking-hosts.txt", "# mine\nlocalhost\n");
        urls_ = {anyPath_.Url("/"), anyPath_.Url("/item/7"), front_.Url("/a"),
                 front_.Url("/removed"), parked_.Url("/blog")};
        // The number in the name is the index into urls_: s3.url is the link sent to the front
        // page, s2.url the intact one.
        for (size_t i = 0; i < urls_.size(); ++i)
            fav_.Shortcut("s" + std::to_string(i) + ".url", urls_[i]);
    }

    THttpServer anyPath_, front_, parked_, lander_;
    TempFavorites fav_, config_;
    // Must come after config_, since members are built in the order of declaration and this one
    // uses its folder.
    zv::test::TEnv xdg_{"XDG_CONFIG_HOME", config_.Root().c_str()};
    std::vector<std::string> urls_;
};

TEST_F(CliSoft404, TextLinesGainTheReasonAsAFifthField) {
    CliRun run = RunCli({"check", "--soft404", "--no-save", fav_.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    auto lines = ResultLines(run.out);
    // In the order of urls_. The home page of the any-path site is not suspect, though it shows
    // the same page as /item/7.
    const std::string expected[] = {"", "any-path", "", "front-page", "parked"};
    for (size_t i = 0; i < urls_.size(); ++i) {
        // All five links have five fields, so a link without a reason ends in an empty field and
        // does not lose it.
        ASSERT_EQ(lines[urls_[i]].size(), 5u) << run.out;
        EXPECT_EQ(lines[urls_[i]][0], "有効") << urls_[i];
        EXPECT_EQ(lines[urls_[i]][3], "") << urls_[i];
        EXPECT_EQ(lines[urls_[i]][4], expected[i]) << urls_[i];
    }

    // Without the option the lines are as they were, and no random path is asked.
    const size_t before = anyPath_.RequestCount();
    run = RunCli({"check", "--no-save", fav_.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    lines = ResultLines(run.out);
    for (const std::string& url : urls_) EXPECT_EQ(lines[url].size(), 3u) << url;
    // One request for each of the two shortcuts on this site; a probe of a made-up path would
    // raise the count.
    EXPECT_EQ(anyPath_.RequestCount(), before + 2);
}

TEST_F(CliSoft404, JsonMemberAndStoredKeyAndTheOptionsFile) {
    CliRun run = RunCli({"check", "--soft404", "--format", "json", fav_.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    bool ok = true;
    const auto lines = zv::test::ParseJsonLines(run.out, ok);
    ASSERT_TRUE(ok);
    std::map<std::string, zv::test::TJsonValue> suspect;
    for (const auto& line : lines) {
        if (line.at("type").Text == "result") suspect[line.at("url").Text] = line.at("suspect");
        if (line.at("type").Text == "summary") {
            // any-path, front-page and parked: three of the five links.
            EXPECT_EQ(line.at("suspect").Number, 3);
        }
    }
    EXPECT_EQ(suspect[urls_[0]].Type, zv::test::TJsonValue::Kind::Null);
    EXPECT_EQ(suspect[urls_[1]].Text, "any-path");
    EXPECT_EQ(suspect[urls_[2]].Type, zv::test::TJsonValue::Kind::Null);
    EXPECT_EQ(suspect[urls_[3]].Text, "front-page");
    EXPECT_EQ(suspect[urls_[4]].Text, "parked");
    // Line breaks on both sides make this match a whole line of the file. This run had no
    // --no-save, so the key must be on disk.
    EXPECT_NE(fav_.Read("s3.url").find("\r\nSuspect=front-page\r\n"), std::string::npos);
    EXPECT_EQ(fav_.Read("s2.url").find("Suspect="), std::string::npos);

    // Soft404=1 of the options file turns it on too; a later plain check drops the key.
    const std::string ini = config_.File("zorvane.INI", "[Option]\r\nSoft404=1\r\n");
    run = RunCli({"check", "--format", "json", fav_.Root()}, ZV_CLI_PATH, ini);
    EXPECT_NE(run.out.find("\"suspect\":\"front-page\""), std::string::npos) << run.out;
    // Neither the option nor the options file is given here, so saving this result has to remove
    // the Suspect key the earlier runs stored.
    run = RunCli({"check", "--format", "json", fav_.Root()});
    EXPECT_EQ(run.out.find("\"suspect\""), std::string::npos) << run.out;
    EXPECT_EQ(fav_.Read("s3.url").find("Suspect="), std::string::npos);
}

TEST(CliSoft404Export, SkipSuspectLeavesThemOutOfTheBookmarks) {
    TempFavorites fav;
    fav.Shortcut("alive.url", "http://alive.example/", "[Zorvane]\r\nStat=1\r\n");
    // Stat=1 means it still counts as valid; the Suspect key alone must take it out.
    fav.Shortcut("moved.url", "http://moved.example/",
                 "[Zorvane]\r\nStat=1\r\nSuspect=front-page\r\n");
    fav.Shortcut("dead.url", "http://dead.example/", "[Zorvane]\r\nStat=-1\r\n");
    CliRun run = RunCli({"export", "--format", "bookmarks", "--skip-suspect", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("alive.example"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("dead.example"), std::string::npos) << "only the suspect go";
    EXPECT_EQ(run.out.find("moved.example"), std::string::npos) << run.out;
    // The two filters add up: the dead link that stayed above goes now, and the valid one remains.
    run = RunCli({"export", "--format", "bookmarks", "--skip-suspect", "--skip-dead", fav.Root()});
    EXPECT_EQ(run.out.find("dead.example"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("alive.example"), std::string::npos) << run.out;

    // Refused with a usage error instead of being ignored for a format that does not take the
    // option.
    run = RunCli({"export", "--format", "csv", "--skip-suspect", fav.Root()});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err,
              "zorvane-cli export: --skip-suspect is only for --format bookmarks (see "
              "zorvane-cli export --help)\n");
}

}  // namespace
