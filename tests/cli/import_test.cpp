// zorvane-cli import, run as the built program.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "import/placesfixture.h"
#include "support/clirun.h"
#include "support/env.h"
#include "support/favtree.h"

namespace {

using zv::test::CliRun;
using zv::test::RunCli;
using zv::test::TempFavorites;

// Runs the built program's import command on HTML bookmark files, Chromium JSON and Firefox
// databases made in temporary folders. The checks cover the tab-separated report on standard
// output, the summary or error on standard error, the exit code and the shortcuts written. Sources
// and targets lie in separate folders, so a test can tell that a refused input left no target
// behind. This HTML text is shared by several tests: it gives one shortcut, News/N, and one link
// that is skipped because it is not http(s).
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
    // The sign in a POSIX TZ value is reversed: JST-9 is nine hours ahead of UTC. The added date
    // is written in local time, so 12:26:40 UTC becomes 21:26:40 in the shortcut, wherever the
    // test runs.
    zv::test::TEnv tz("TZ", "JST-9");
    TempFavorites src, fav;
    const std::string file = src.File("bookmarks.html", kHTML);
    // Neither new nor inner exists yet, so the import has to make both. The summary still says 1
    // folder, because it counts News and not the folders leading to the target.
    const std::string into = fav.Path("new/inner");
    CliRun run = RunCli({"import", "--into", into, file});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "imported\t" + into +
                           "/News/N.url\thttps://n.example/\n"
                           "skipped\tJS\tjavascript:void(0)\tnot an http(s) URL\n");
    EXPECT_EQ(run.err, "zorvane-cli import: imported 1 shortcuts in 1 folders, skipped 1\n");
    // 1600000000 is 2020-09-13 12:26:40 UTC.
    EXPECT_EQ(fav.Read("new/inner/News/N.url"),
              "[InternetShortcut]\r\nURL=https://n.example/\r\n[Zorvane]\r\nImportAdded=2020/09/13 "
              "21:26:40\r\n");
}

TEST(CliImport, DryRunReportsTheSameAndWritesNothing) {
    TempFavorites src, fav;
    const std::string file = src.File("bookmarks.html", kHTML);
    CliRun run = RunCli({"import", "--dry-run", "--into", fav.Path("x"), file});
    ASSERT_EQ(run.code, 0) << run.err;
    // The report names the path the shortcut would get, although the target folder itself is never
    // made.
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
    // The 44 bytes are the section line with 20 and the URL line with 24, both including CRLF.
    // Whatever follows them is left unchecked.
    EXPECT_EQ(fav.Read("Bar/A.url").substr(0, 44),
              "[InternetShortcut]\r\nURL=https://a.example/\r\n");
    // The same file that was just imported is now forced through the HTML reader, and must be
    // refused rather than detected again.
    run = RunCli({"import", "--from", "html", "--dry-run", "--into", fav.Root(), file});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("not a bookmark file"), std::string::npos) << run.err;
}

TEST(CliImport, BadInputIsOneErrorLineExit2AndNothingWritten) {
    TempFavorites src, fav;
    // The text stops after one complete bookmark, with the array and three objects still open. An
    // import that wrote while it parsed would leave A behind before it met the error.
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
        // The first newline must be the last character. On empty text both sides would be npos and
        // agree, so the search for the message above is needed as well.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
        EXPECT_FALSE(fav.Exists("into"));
    }
    CliRun run = RunCli({"import", "--into", fav.Path("into"), src.Path("missing")});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
    // 65 << 20 is 68157440 bytes, one MiB over the limit. The file starts like a proper bookmark
    // file, so its size is what has to get it refused.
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
    // The URL alone has over 102400 characters, so a report below 1024 bytes cannot have repeated
    // it in full.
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

// Firefox runs: it holds places.sqlite in exclusive locking mode with its last rows in the
// write-ahead log. The file tells its kind, and nothing of Firefox's is touched.
TEST(CliImport, FirefoxPlacesWhileFirefoxRuns) {
    TempFavorites profile, fav, tmp;
    zv::test::TEnv tmpdir("TMPDIR", tmp.Root().c_str());
    const std::string path = profile.File("places.sqlite", "");
    zv::test::MakePlaces(path);
    sqlite3* firefox = zv::test::OpenPlaces(path);
    // Exclusive locking is set before the switch to WAL, so SQLite keeps the log's index in its
    // own memory and makes no places.sqlite-shm. The check for that file below would therefore
    // show one made by the import.
    zv::test::Sql(firefox, "PRAGMA locking_mode = EXCLUSIVE");
    zv::test::Sql(firefox, "PRAGMA journal_mode = WAL");
    // Without automatic checkpoints the rows added next stay in the log.
    zv::test::Sql(firefox, "PRAGMA wal_autocheckpoint = 0");
    const int64_t folder = zv::test::AddItem(firefox, 2, zv::test::kToolbar, 0, "Dev");
    zv::test::AddItem(firefox, 1, folder, 0, "Docs", "https://docs.example/", 1600000000000000);
    zv::test::AddItem(firefox, 1, zv::test::kMenu, 0, "Smart", "place:sort=8");
    // Both files are copied before the run for comparison afterwards. The assertion proves that
    // Docs is not yet in the main file, so an import that ignored the log could not find it.
    const std::string db = profile.Read("places.sqlite"), wal = profile.Read("places.sqlite-wal");
    ASSERT_EQ(db.find("docs.example"), std::string::npos);

    CliRun run = RunCli({"import", "--into", fav.Root(), path});
    EXPECT_EQ(run.code, 0) << run.err;
    // The menu is reported before the toolbar, although its item was added last.
    EXPECT_EQ(run.out,
              "skipped\tBookmarks Menu/Smart\tplace:sort=8\tnot an http(s) URL\n"
              "imported\t" +
                  fav.Path("Bookmarks Toolbar/Dev/Docs.url") + "\thttps://docs.example/\n");
    struct stat st;
    ASSERT_EQ(stat(fav.Path("Bookmarks Toolbar/Dev/Docs.url").c_str(), &st), 0);
    // The database holds microseconds and the file time seconds: 1600000000000000 becomes
    // 1600000000.
    EXPECT_EQ(st.st_mtime, 1600000000);
    EXPECT_EQ(profile.Read("places.sqlite"), db);
    EXPECT_EQ(profile.Read("places.sqlite-wal"), wal);
    EXPECT_FALSE(profile.Exists("places.sqlite-shm"));
    // Closed only after the comparisons, since closing the last connection makes SQLite move the
    // log into the database and delete it.
    sqlite3_close(firefox);
}

TEST(CliImport, ListNamesTheProfilesAndAProfileIsASource) {
    TempFavorites home, fav;
    zv::test::TEnv homeVar("HOME", home.Root().c_str());
    zv::test::TEnv config("XDG_CONFIG_HOME", home.Path("cfg").c_str());
    // With IsRelative=1 the path is resolved against the folder of profiles.ini, which gives
    // .mozilla/firefox/p.default-release.
    home.File(".mozilla/firefox/profiles.ini",
              "[Profile0]\nName=default-release\nIsRelative=1\nPath=p.default-release\n");
    const std::string places = home.File(".mozilla/firefox/p.default-release/places.sqlite", "");
    zv::test::MakePlaces(places);
    sqlite3* db = zv::test::OpenPlaces(places);
    zv::test::AddItem(db, 1, zv::test::kUnfiled, 0, "F", "https://f.example/");
    sqlite3_close(db);
    const std::string bookmarks =
        home.File("cfg/google-chrome/Profile 1/Bookmarks",
                  R"({"roots": {"other": {"type": "folder", "name": "Other bookmarks", "children": [
            {"type": "url", "name": "C", "url": "https://c.example/"}]}}})");
    home.File(".config/chromium/Default/Bookmarks", "{}");  // not the config folder in use

    CliRun run = RunCli({"import", "--list"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Comparing the whole output also proves that the profile under .config is left out while
    // XDG_CONFIG_HOME points to cfg.
    EXPECT_EQ(run.out, "firefox\tdefault-release\t" + places + "\ngoogle-chrome\tProfile 1\t" +
                           bookmarks + "\n");

    // A source may be a bare profile name or, as in the next run, browser and profile joined by a
    // slash.
    run = RunCli({"import", "--into", fav.Root(), "default-release"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fav.Exists("Other Bookmarks/F.url"));
    run = RunCli({"import", "--from", "chromium", "--into", fav.Root(), "google-chrome/Profile 1"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fav.Exists("Other bookmarks/C.url"));

    // The first list spells out its type because the element type of the loop is deduced from it;
    // {"import"} alone would give none. One command line has a source too many for --list, the
    // other has no source.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "--list", "x"}, {"import"}}) {
        run = RunCli(args);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find("(see zorvane-cli import --help)"), std::string::npos) << run.err;
    }
}

TEST(CliImport, WhatIsNoPlacesDatabaseIsRefused) {
    TempFavorites src, fav;
    // SQLite takes an empty file as a new database, and creating the table writes its header. The
    // result is a real SQLite file without the tables of Places.
    sqlite3* other = zv::test::OpenPlaces(src.File("other.sqlite", ""));
    zv::test::Sql(other, "CREATE TABLE t (x)");
    sqlite3_close(other);
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--from", "firefox", src.File("b.html", kHTML)}, "not an SQLite database"},
        {{src.Path("other.sqlite")}, "not Firefox's places database"},
        {{"--from", "chromium", src.Path("other.sqlite")}, "an SQLite database, not Chromium JSON"},
    };
    for (const auto& c : cases) {
        // The case's arguments go last, so a --from in them follows --into and the source ends the
        // line.
        std::vector<std::string> args{"import", "--into", fav.Path("into")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCli(args);
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
        EXPECT_FALSE(fav.Exists("into"));
    }
}

// The same bookmarks again add nothing; new ones go into the folders that are there.
TEST(CliImport, AgainIntoTheSameTreeAddsOnlyWhatIsNew) {
    TempFavorites src, fav;
    ASSERT_EQ(RunCli({"import", "--into", fav.Root(), src.File("b.html", kHTML)}).code, 0);
    CliRun run = RunCli({"import", "--into", fav.Root(), src.Path("b.html")});
    ASSERT_EQ(run.code, 0) << run.err;
    // A skipped entry is named by folder and title, an imported one by the full path of its file.
    EXPECT_EQ(run.out,
              "skipped\tNews/N\thttps://n.example/\talready there\n"
              "skipped\tJS\tjavascript:void(0)\tnot an http(s) URL\n");
    EXPECT_EQ(run.err, "zorvane-cli import: imported 0 shortcuts in 0 folders, skipped 2\n");
    // Both links are titled N. The one with the known URL is skipped, while the other has a new
    // URL and gets the free name "N (2)", so title and URL together decide what is already there.
    const std::string more =
        src.File("more.html",
                 "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>News</H3>\n<DL><p>\n"
                 "<DT><A HREF=\"https://n.example/\">N</A>\n"
                 "<DT><A HREF=\"https://m.example/\">N</A>\n</DL><p>\n</DL>\n");
    run = RunCli({"import", "--into", fav.Root(), more});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "skipped\tNews/N\thttps://n.example/\talready there\n"
              "imported\t" +
                  fav.Path("News/N (2).url") + "\thttps://m.example/\n");
    EXPECT_FALSE(fav.Exists("News (2)"));
}

// A tree exported as a bookmark file and imported into an empty folder is the same tree.
TEST(CliImport, ExportedAndImportedAgainIsTheSameTree) {
    TempFavorites fav, out, back;
    fav.Shortcut("Top.url", "https://top.example/");
    // The markup characters in name and URL must be escaped on export and restored on import.
    fav.Shortcut("Tom & Jerry <1>.url", "https://tj.example/?a=1&b=\"2\"");
    fav.Shortcut("ニュース/記事.url", "https://news.example.jp/記事");
    // The ／ is a full-width character and no path separator, so it has to stay within the file
    // name.
    fav.Shortcut("ニュース/深い/a／b.url", "http://deep.example/");
    fav.Shortcut("B folder/z.url", "https://z.example/");
    fav.Shortcut("B folder/A.url", "https://a.example/");
    // An empty folder has no link to carry it, so the export must write the folder itself.
    fav.Folder("Empty");
    // The two values are access and modification time. The second has to travel through the
    // bookmark file and come back as the new shortcut's file time.
    const struct utimbuf then = {1500000000, 1500000000};
    ASSERT_EQ(utime(fav.Path("ニュース/記事.url").c_str(), &then), 0);

    const std::string file = out.Path("bookmarks.html");
    ASSERT_EQ(RunCli({"export", "--format", "bookmarks", "--output", file, fav.Root()}).code, 0);
    CliRun run = RunCli({"import", "--into", back.Root(), file});
    ASSERT_EQ(run.code, 0) << run.err;

    CliRun before = RunCli({"tree", fav.Root()}), after = RunCli({"tree", back.Root()});
    ASSERT_EQ(before.code, 0);
    // Guards the comparison below, which two empty listings would also pass.
    EXPECT_NE(before.out.find("記事"), std::string::npos);
    EXPECT_EQ(after.out, before.out);
    struct stat st;
    ASSERT_EQ(stat(back.Path("ニュース/記事.url").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1500000000);
}

}  // namespace
