// zorvane-cli export, run as the built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/encoding.h"
#include "support/clirun.h"
#include "support/exportcases.h"
#include "support/favtree.h"

namespace {

using zv::test::CliRun;
using zv::test::RunCli;
using zv::test::TempFavorites;

// Runs the built program's export command over small temporary trees of shortcuts and checks exit
// code, output streams and written files. Where --output is used, a second temporary folder holds
// the target, so the result stays outside the exported tree. Failing runs must exit with 2 and
// print a single line to standard error. The order of these names counts, since the same index
// goes to ExpectedExport, where 2 means csv.
const char* const Formats[] = {"text", "html", "csv"};

TEST(CliExport, WritesTheExpectedBytesToStandardOutputAndToAFile) {
    TempFavorites fav, out;
    zv::test::MakeExportCase(fav, "worked");
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(Formats[f]);
        const std::string expected = zv::test::ExpectedExport("worked", f);
        CliRun run = RunCli({"export", "--format", Formats[f], fav.Root()});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");

        // The older list makes the run replace a file; comparing the whole content would show
        // appended text or a leftover tail.
        out.File("list", "an older list");
        run = RunCli({"export", "--output", out.Path("list"), "--format", Formats[f], fav.Root()});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(out.Read("list"), expected);
    }
}

// Without FOLDER the root of the options file is exported, and labels drop its length.
TEST(CliExport, FolderDefaultsToTheOptionsRoot) {
    TempFavorites fav, conf;
    zv::test::MakeExportCase(fav, "worked");
    // The root ends in a slash here, one character more than fav.Root(), so the labels are those
    // of the "rootslash" case and not of "worked", though the tree is the same.
    const std::string ini = conf.File(
        "zorvane.INI", "[Option]\r\nOffSaveTopDirName=0\r\nTopDirName=" + fav.Root() + "/\r\n");
    CliRun run = RunCli({"export", "--format", "csv"}, ZV_CLI_PATH, ini);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, zv::test::ExpectedExport("rootslash", 2));
}

TEST(CliExport, Cp932RoundTripsJapaneseNamesAndRefusesOthers) {
    TempFavorites fav, out;
    // 表 is 95 5C in Shift-JIS, and 5C is also the ASCII backslash, so handling the encoded text
    // byte by byte could take half a character for a separator.
    fav.Shortcut("ニュース/表示.url", "http://jp.example/表");
    fav.Shortcut("ソフト/ｶﾅ 〒.url", "http://kana.example/");
    CliRun utf8 = RunCli({"export", "--format", "csv", fav.Root()});
    CliRun sjis = RunCli({"export", "--format", "csv", "--encoding", "cp932", fav.Root()});
    ASSERT_EQ(sjis.code, 0) << sjis.err;
    EXPECT_NE(sjis.out, utf8.out);
    EXPECT_NE(sjis.out.find("\x95\x5C"), std::string::npos) << "表 in Shift-JIS";
    // Decoding must give the UTF-8 export byte for byte, so nothing may be replaced or dropped on
    // the way.
    std::string back;
    ASSERT_TRUE(zv::DecodeText("cp932", sjis.out, back));
    EXPECT_EQ(back, utf8.out);

    // é has no code in cp932. The path is kept because the error has to name the very shortcut
    // that cannot be written.
    const std::string bad = fav.Shortcut("ニュース/caf\xC3\xA9.url", "http://c.example/");
    // The failure comes from a name inside the tree, yet the old list must survive, so the target
    // may not be truncated before the text is encoded.
    out.File("list.csv", "kept");
    CliRun run = RunCli({"export", "--format", "csv", "--encoding", "cp932", "--output",
                         out.Path("list.csv"), fav.Root()});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(bad), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(out.Read("list.csv"), "kept");
}

// The bookmark file through the command line: the living links only with --skip-dead,
// to standard output and into a replaced file alike.
TEST(CliExport, BookmarksWithAndWithoutDeadLinks) {
    TempFavorites fav, out;
    // Stat=1 stays with --skip-dead, while -1 and -2 both drop out. The & in the URL must be
    // written as &amp; inside HREF.
    fav.Shortcut("alive.url", "http://alive.example/?a&b", "[Zorvane]\r\nStat=1\r\n");
    fav.Shortcut("sub/dead.url", "http://dead.example/", "[Zorvane]\r\nStat=-1\r\n");
    fav.Shortcut("sub/silent.url", "http://silent.example/", "[Zorvane]\r\nStat=-2\r\n");
    CliRun all = RunCli({"export", "--format", "bookmarks", fav.Root()});
    EXPECT_EQ(all.code, 0) << all.err;
    EXPECT_EQ(all.out.rfind("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n", 0), 0u) << all.out;
    EXPECT_NE(all.out.find("HREF=\"http://alive.example/?a&amp;b\""), std::string::npos);
    EXPECT_NE(all.out.find(">sub</H3>\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(">dead</A>"), std::string::npos);
    EXPECT_NE(all.out.find(">silent</A>"), std::string::npos);

    out.File("bookmarks.html", "older");
    CliRun living = RunCli({"export", "--format", "bookmarks", "--skip-dead", "--output",
                            out.Path("bookmarks.html"), fav.Root()});
    EXPECT_EQ(living.code, 0) << living.err;
    EXPECT_EQ(living.out, "");
    const std::string file = out.Read("bookmarks.html");
    EXPECT_NE(file.find(">alive</A>"), std::string::npos) << file;
    EXPECT_NE(file.find(">sub</H3>\n"), std::string::npos);  // the folder stays, empty
    EXPECT_EQ(file.find("dead.example"), std::string::npos);
    EXPECT_EQ(file.find("silent.example"), std::string::npos);
}

TEST(CliExport, UsageAndFileErrorsExitWith2AndOneLine) {
    TempFavorites fav, out;
    fav.Shortcut("a.url", "http://a/");
    // Each command line has one mistake: a missing or unknown value, an unknown option, a second
    // folder, a source that is absent or a file, a target that cannot be written, or an option
    // that does not go with the format.
    const std::vector<std::vector<std::string>> bad{
        {"export", fav.Root()},
        {"export", "--format", "xml", fav.Root()},
        {"export", "--format", "text", "--encoding", "latin9", fav.Root()},
        {"export", "--format", "text", "--bogus", fav.Root()},
        {"export", "--format", "text", fav.Root(), fav.Root()},
        {"export", "--format", "text", "--output"},
        {"export", "--format", "text", fav.Path("missing")},
        {"export", "--format", "text", fav.Path("a.url")},
        {"export", "--format", "text", "--output", out.Path("no/such/list.txt"), fav.Root()},
        {"export", "--format", "text", "--output", out.Root(), fav.Root()},
        {"export", "--format", "csv", "--skip-dead", fav.Root()},
        {"export", "--format", "bookmarks", "--encoding", "cp932", fav.Root()},
    };
    for (const auto& args : bad) {
        CliRun run = RunCli(args);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(CliExport, HelpAndVersion) {
    CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("export --format text|html|csv"), std::string::npos) << help.out;
    CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.code, 0);
    // ZV_VERSION has to be a string literal, since the pieces are joined at compile time.
    EXPECT_EQ(version.out, "zorvane-cli " ZV_VERSION "\n");
    CliRun exportHelp = RunCli({"export", "--help"});
    EXPECT_EQ(exportHelp.code, 0);
    EXPECT_NE(exportHelp.out.find("--encoding"), std::string::npos);
}

}  // namespace
