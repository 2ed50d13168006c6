// zorvane-cli rescue against a loopback archive service, run as the built program: the
// lines and JSON objects, --fix and --undo, the options file's ArchiveService; and a check
// that keeps the keys of [Zorvane] it does not write.
#include <gtest/gtest.h>

#include <string>

#include "support/clirun.h"
#include "support/env.h"
#include "support/favtree.h"
#include "support/http_server.h"
#include "support/jsonlines.h"

namespace {

using zv::test::CliRun;
using zv::test::Reply;
using zv::test::RunCli;
using zv::test::TempFavorites;
using zv::test::THttpServer;
using zv::test::TResponse;

// Runs the rescue command as a child process on a temporary favorites tree and compares its exit
// code, output and files with exact text. SetUp writes two shortcuts with a negative Stat and two
// that rescue has to pass over, while a loopback server plays the archive. A test sets the
// server's answer with Route and then calls Rescue, which adds the service address and the tree's
// root to the arguments. Tree and server live as long as the test, so a second run sees the files
// and the request count the first one left.
constexpr const char* kSnapshot =
    "http://web.archive.org/web/20200501095959/http://example.com/old";

TResponse Json(const std::string& body) {
    TResponse response = Reply(200, "OK", {{"Content-Type", "application/json"}});
    response.Body = body;
    return response;
}

// The answer for a page that has a copy. It is the same whatever url is asked, so both dead
// shortcuts get kSnapshot, and its timestamp 20200501095959 must agree with the
// 2020-05-01T09:59:59Z in the expected lines.
std::string Found() {
    return std::string(R"({"archived_snapshots":{"closest":{"status":"200","available":true,)") +
           R"("url":")" + kSnapshot + R"(","timestamp":"20200501095959"}}})";
}

class CliRescue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(archive.Listening());
        // LastValid decides the timestamp asked for: 2020/05/01 10:00:00 becomes 20200501100000 in
        // the request. CheckDate is later on purpose, so a mix-up of the two dates would show.
        dead = fav.Shortcut("A/dead.url", "http://example.com/old",
                            "[Zorvane]\r\nHTTPStat=404\r\nStat=-1\r\nCheckDate=2021/01/01\r\n"
                            "LastValid=2020/05/01 10:00:00\r\n");
        // Has no LastValid, so its request must go out without a timestamp parameter.
        gone = fav.Shortcut("gone.url", "http://gone.example/", "[Zorvane]\r\nStat=-2\r\n");
        // A valid result and a shortcut never checked: neither counts as dead, which is why the
        // summaries say 2 for a tree of four.
        fav.Shortcut("ok.url", "http://fine.example/", "[Zorvane]\r\nStat=1\r\n");
        fav.Shortcut("new.url", "http://new.example/");
    }

    // The service option goes in front of the test's own arguments and the root folder goes last.
    CliRun Rescue(std::vector<std::string> args) {
        std::vector<std::string> all{"rescue", "--archive-service", archive.Url("/available")};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(fav.Root());
        return RunCli(all);
    }

    // The stored dates carry no time zone. UTC makes the expected timestamp the same on any
    // machine, and as a member it is set before SetUp and the test body run.
    const zv::test::TEnv tz{"TZ", "UTC"};
    TempFavorites fav;
    THttpServer archive;
    // Full paths as Shortcut returned them, since the output lines print the path in that form.
    std::string dead, gone;
};

TEST_F(CliRescue, OneLinePerDeadShortcutInTreeOrder) {
    archive.Route("/available", Json(Found()));
    CliRun run = Rescue({});
    EXPECT_EQ(run.code, 0) << run.err;
    // A/dead.url comes ahead of gone.url because a folder's contents precede the shortcuts beside
    // the folder.
    EXPECT_EQ(run.out, "archived\t" + dead + "\thttp://example.com/old\t" + kSnapshot +
                           "\t2020-05-01T09:59:59Z\n"
                           "archived\t" +
                           gone + "\thttp://gone.example/\t" + kSnapshot +
                           "\t2020-05-01T09:59:59Z\n"
                           "dead 2: archived 2, not archived 0, errors 0\n");
    // Only the dead ones are asked for, each at the time it last worked.
    ASSERT_EQ(archive.RequestCount(), 2u);
    std::vector<std::string> targets;
    for (const auto& request : archive.Requests()) targets.push_back(request.Target);
    // Sorted so that the comparison does not depend on which request reached the server first.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "/available?url=http%3A%2F%2Fexample.com%2Fold&timestamp=20200501100000",
                           "/available?url=http%3A%2F%2Fgone.example%2F"}));

    // A new Route for the same path replaces the answer. The run above had no --fix, so the files
    // still hold the same two dead links.
    archive.Route("/available", Json(R"({"archived_snapshots":{}})"));
    run = Rescue({});
    // A page without a copy is a normal outcome, so the exit code stays 0.
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "not-archived\t" + dead + "\thttp://example.com/old\n" + "not-archived\t" +
                           gone + "\thttp://gone.example/\n" +
                           "dead 2: archived 0, not archived 2, errors 0\n");

    // The content type still says JSON, so the error has to come from parsing the body. Both
    // shortcuts are reported, which shows that the first failure does not end the run, and the
    // exit code turns to 1.
    archive.Route("/available", Json("<html>down</html>"));
    run = Rescue({});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out,
              "error\t" + dead + "\thttp://example.com/old\tthe archive's answer is not JSON\n" +
                  "error\t" + gone + "\thttp://gone.example/\tthe archive's answer is not JSON\n" +
                  "dead 2: archived 0, not archived 0, errors 2\n");
}

TEST_F(CliRescue, JsonLines) {
    archive.Route("/available", Json(Found()));
    // Excluding gone.url leaves one dead shortcut, so the output is one result line and the
    // summary.
    const CliRun run = Rescue({"--format", "json", "--exclude", "gone.url"});
    EXPECT_EQ(run.code, 0) << run.err;
    bool ok = true;
    const auto lines = zv::test::ParseJsonLines(run.out, ok);
    ASSERT_TRUE(ok) << run.out;
    // Must stop the test on failure, as lines[0] and lines[1] are indexed below.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].at("type").Text, "archived");
    EXPECT_EQ(lines[0].at("path").Text, dead);
    EXPECT_EQ(lines[0].at("title").Text, "dead");
    EXPECT_EQ(lines[0].at("url").Text, "http://example.com/old");
    EXPECT_EQ(lines[0].at("snapshot_url").Text, kSnapshot);
    EXPECT_EQ(lines[0].at("snapshot_time").Text, "2020-05-01T09:59:59Z");
    EXPECT_EQ(lines[1].at("type").Text, "summary");
    EXPECT_EQ(lines[1].at("dead").Number, 1);
    EXPECT_EQ(lines[1].at("archived").Number, 1);
    EXPECT_EQ(lines[1].at("errors").Number, 0);
}

// --fix points each archived one at its snapshot and keeps RescuedFrom; a second run does
// not ask for it again; --undo brings every file back byte for byte, asking nothing.
TEST_F(CliRescue, FixThenUndoRestoresTheFiles) {
    archive.Route("/available", Json(Found()));
    // Taken before the first run that writes, for the byte comparison after --undo.
    const std::string deadBefore = fav.Read("A/dead.url"), goneBefore = fav.Read("gone.url");
    CliRun run = Rescue({"--fix"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "rescued\t" + dead + "\thttp://example.com/old\t" + kSnapshot +
                           "\t2020-05-01T09:59:59Z\n"
                           "rescued\t" +
                           gone + "\thttp://gone.example/\t" + kSnapshot +
                           "\t2020-05-01T09:59:59Z\n"
                           "dead 2: archived 2, not archived 0, errors 0\nrescued 2\n");
    // The closing line break is part of the search, so the stored address must end where kSnapshot
    // ends.
    EXPECT_NE(fav.Read("A/dead.url").find("URL=" + std::string(kSnapshot) + "\r\n"),
              std::string::npos);
    EXPECT_NE(fav.Read("A/dead.url").find("RescuedFrom=http://example.com/old\r\n"),
              std::string::npos);

    // Requests so far. The two runs below have to leave this number as it is.
    const size_t asked = archive.RequestCount();
    // The shortcuts now point at their snapshots and no longer count as dead, hence 0 in the
    // summary and no request.
    run = Rescue({});
    EXPECT_EQ(run.out, "dead 0: archived 0, not archived 0, errors 0\n");
    EXPECT_EQ(archive.RequestCount(), asked);

    run = Rescue({"--undo"});
    EXPECT_EQ(run.code, 0) << run.err;
    // The addresses stand in the order of the change: first the snapshot being left, then the
    // original coming back.
    EXPECT_EQ(run.out, "restored\t" + dead + "\t" + kSnapshot + "\thttp://example.com/old\n" +
                           "restored\t" + gone + "\t" + kSnapshot + "\thttp://gone.example/\n" +
                           "restored 2\n");
    EXPECT_EQ(archive.RequestCount(), asked);
    EXPECT_EQ(fav.Read("A/dead.url"), deadBefore);
    EXPECT_EQ(fav.Read("gone.url"), goneBefore);

    // A usage error, so exit code 2 and not the 1 of a failed archive answer.
    run = Rescue({"--fix", "--undo"});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("--fix and --undo exclude each other"), std::string::npos) << run.err;
}

TEST_F(CliRescue, OptionsFileNamesTheServiceAndCheckNeverAsksIt) {
    archive.Route("/available", Json(Found()));
    const std::string options =
        fav.File("zorvane.INI", "[Option]\r\nArchiveService=" + archive.Url("/available") + "\r\n");
    // Calls RunCli directly, because Rescue would add --archive-service and hide whether the
    // options file was read.
    CliRun run = RunCli({"get", "ArchiveService"}, ZV_CLI_PATH, options);
    EXPECT_EQ(run.out, archive.Url("/available") + "\n");
    // With folder A excluded only gone.url is dead, so the service gets exactly one request.
    run = RunCli({"rescue", "--exclude", "A", fav.Root()}, ZV_CLI_PATH, options);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(archive.RequestCount(), 1u);
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(run.out.rfind("archived\t" + gone + "\t", 0), 0u) << run.out;

    // A check of a link that went dead: the save keeps the import's, the rescue's and
    // unknown keys, and the date when the link last worked.
    THttpServer site;
    site.Route("/page", Reply(404, "Not Found"));
    TempFavorites tree;
    // Last found valid at its CheckDate, 2020/05/01 10:00:00. Once the check finds a 404, that
    // date has to move to LastValid.
    tree.Shortcut("s.url", site.Url("/page"),
                  "[Zorvane]\r\nImportAdded=2011/01/02 3:04:05\r\nHTTPStat=200\r\nStat=1\r\n"
                  "CheckDate=2020/05/01 10:00:00\r\nRescuedFrom=http://older/\r\n"
                  "FutureKey=1\r\n");
    run = RunCli({"check", tree.Root()}, ZV_CLI_PATH, options);
    EXPECT_EQ(run.code, 1) << run.err;
    const std::string bytes = tree.Read("s.url");
    // CheckDate is the time of this run and cannot be written down here, so its line is cut out of
    // the saved bytes, from "CheckDate=" up to "LastValid=". The other lines are spelled out,
    // which also fixes their order.
    const std::string tail = "Stat=-1\r\n" +
                             bytes.substr(bytes.find("CheckDate="),
                                          bytes.find("LastValid=") - bytes.find("CheckDate=")) +
                             "LastValid=2020/05/01 10:00:00\r\nImportAdded=2011/01/02 3:04:05\r\n"
                             "RescuedFrom=http://older/\r\nFutureKey=1\r\n";
    ASSERT_NE(bytes.find("LastValid="), std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail) << bytes;
    // Still the one request of the rescue run above: the check found a dead link without asking
    // the archive.
    EXPECT_EQ(archive.RequestCount(), 1u);
}

}  // namespace
