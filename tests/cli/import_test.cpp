// zorvane-cli import, run as the built program.
#include <gtest/gtest.h>

#include <string>

#include "support/clirun.h"
#include "support/favtree.h"

namespace {

using zv::test::CliRun;
using zv::test::RunCli;
using zv::test::TempFavorites;

const std::string kHTML =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n<DL><p>\n"
    "    <DT><H3 ADD_DATE=\"1700000000\">News</H3>\n    <DL><p>\n"
    "        <DT><A HREF=\"https://n.example/\" ADD_DATE=\"1600000000\">N</A>\n"
    "    </DL><p>\n"
    "    <DT><A HREF=\"javascript:void(0)\">JS</A>\n"
    "</DL>\n";

TEST(CliImport, HTMLIntoAFolderThatIsMadeWithTheReport) {
    TempFavorites src, fav;
    const std::string file = src.File("bookmarks.html", kHTML);
    const std::string into = fav.Path("new/inner");
    CliRun run = RunCli({"import", "--into", into, file});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "imported\t" + into +
                           "/News/N.url\thttps://n.example/\n"
                           "skipped\tJS\tjavascript:void(0)\tnot an http(s) URL\n");
    EXPECT_EQ(run.err, "zorvane-cli import: imported 1 shortcuts in 1 folders, skipped 1\n");
    EXPECT_EQ(fav.Read("new/inner/News/N.url"), "[InternetShortcut]\r\nURL=https://n.example/\r\n");
}

TEST(CliImport, DryRunReportsTheSameAndWritesNothing) {
    TempFavorites src, fav;
    const std::string file = src.File("bookmarks.html", kHTML);
    CliRun run = RunCli({"import", "--dry-run", "--into", fav.Path("x"), file});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("imported\t" + fav.Path("x") + "/News/N.url"), std::string::npos);
    EXPECT_FALSE(fav.Exists("x"));
}

// Chromium's JSON is told by its "roots"; --from overrides the guess.
TEST(CliImport, ChromiumJSONIsDetectedAndFromIsObeyed) {
    TempFavorites src, fav;
    const std::string file =
        src.File("Bookmarks",
                 "{\"roots\":{\"bookmark_bar\":{\"type\":\"folder\",\"name\":\"Bar\","
                 "\"children\":[{\"type\":\"url\",\"name\":\"A\",\"url\":\"https://a.example/\","
                 "\"date_added\":\"13340000000000000\"}]}},\"version\":1}");
    CliRun run = RunCli({"import", "--into", fav.Root(), file});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(fav.Read("Bar/A.url"), "[InternetShortcut]\r\nURL=https://a.example/\r\n");
    run = RunCli({"import", "--from", "html", "--dry-run", "--into", fav.Root(), file});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("not a bookmark file"), std::string::npos) << run.err;
}

TEST(CliImport, BadInputIsOneErrorLineExit2AndNothingWritten) {
    TempFavorites src, fav;
    const std::string json =
        "{\"roots\":{\"other\":{\"type\":\"folder\",\"children\":[{\"type\":"
        "\"url\",\"name\":\"A\",\"url\":\"https://a.example/\"}";
    const struct {
        std::string name, bytes, error;
    } cases[] = {
        {"truncated", json, "not valid JSON"},
        {"page.html", "<html><body>hello</body></html>", "not a bookmark file"},
        {"empty", "", "not a bookmark file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliRun run = RunCli({"import", "--into", fav.Path("into"), src.File(c.name, c.bytes)});
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
        EXPECT_FALSE(fav.Exists("into"));
    }
    CliRun run = RunCli({"import", "--into", fav.Path("into"), src.Path("missing")});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
    run = RunCli({"import", "--into", fav.Path("into"),
                  src.Sparse("huge.html", "<!DOCTYPE NETSCAPE-Bookmark-file-1>", off_t{65} << 20)});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("larger than 64 MiB"), std::string::npos) << run.err;
    EXPECT_FALSE(fav.Exists("into"));
}

TEST(CliImport, AHundredKilobyteURLIsSkipped) {
    TempFavorites src, fav;
    const std::string file = src.File(
        "b.html", "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><A HREF=\"https://l.example/" +
                      std::string(100 * 1024, 'a') + "\">Long</A>\n</DL>\n");
    CliRun run = RunCli({"import", "--into", fav.Root(), file});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("\tURL too long\n"), std::string::npos);
    EXPECT_LT(run.out.size(), 1024u);
    EXPECT_FALSE(fav.Exists("Long.url"));
}

// Without --into the root folder of the options file is the target.
TEST(CliImport, IntoDefaultsToTheOptionsRoot) {
    TempFavorites src, fav, conf;
    const std::string file = src.File("bookmarks.html", kHTML);
    const std::string ini = conf.File(
        "zorvane.INI", "[Option]\r\nOffSaveTopDirName=0\r\nTopDirName=" + fav.Root() + "\r\n");
    CliRun run = RunCli({"import", file}, ZV_CLI_PATH, ini);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fav.Exists("News/N.url"));
}

}  // namespace
