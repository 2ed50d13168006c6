// zorvane-cli duplicates, --format json and --exclude, run as the built program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/clirun.h"
#include "support/favtree.h"
#include "support/jsonlines.h"

namespace {

using zv::test::CliRun;
using zv::test::ParseJsonLines;
using zv::test::RunCli;
using zv::test::TempFavorites;
using zv::test::TJsonLine;

// Builds a favorites tree for each test, runs the built program on it and compares exit code,
// standard output and standard error with what is expected. JSON output goes through Json, which
// parses it into one object per line and fails the test, with the raw output shown, if the parser
// objects. The tests hold three things fixed: which URLs count as the same, that JSON gives back a
// name's exact bytes, and which folders and files an exclusion pattern removes.
std::vector<TJsonLine> Json(const CliRun& run) {
    bool ok = false;
    auto lines = ParseJsonLines(run.out, ok);
    EXPECT_TRUE(ok) << run.out;
    return lines;
}

// URLs are compared by a normalized key: scheme and host in lower case, the scheme's default port
// and the fragment dropped, an empty path read as "/". So a, b and c share one key, e and f
// another, while d and g stay alone.
TEST(CliDuplicates, GroupsCasePortAndFragmentVariantsAndNotANearMiss) {
    TempFavorites fav;
    fav.Shortcut("a.url", "http://example.com/page?x=1");
    fav.Shortcut("Sub/b.url", "HTTP://EXAMPLE.com:80/page?x=1#part");
    fav.Shortcut("Sub/c.url", "http://Example.COM/page?x=1#other");
    fav.Shortcut("d.url", "http://example.com/Page?x=1");  // the path's case counts
    fav.Shortcut("e.url", "https://site.test");
    fav.Shortcut("f.url", "https://SITE.test:443/");
    // 8443 is not the default port of https, so it stays in the key and keeps g out of the group
    // of e and f.
    fav.Shortcut("g.url", "https://site.test:8443/");
    fav.File("empty.url", "[InternetShortcut]\r\n");  // no URL: never a duplicate

    CliRun run = RunCli({"duplicates", fav.Root()});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    // Groups are numbered in the order they are met, and the files of Sub come before those beside
    // it, hence b, c, a. The summary counts 3 + 2 = 5 shortcuts in groups; scanned is 7 of the 8
    // files, because empty.url has no URL.
    EXPECT_EQ(run.out, "1\t" + fav.Path("Sub/b.url") + "\tHTTP://EXAMPLE.com:80/page?x=1#part\n" +
                           "1\t" + fav.Path("Sub/c.url") + "\thttp://Example.COM/page?x=1#other\n" +
                           "1\t" + fav.Path("a.url") + "\thttp://example.com/page?x=1\n" + "2\t" +
                           fav.Path("e.url") + "\thttps://site.test\n" + "2\t" + fav.Path("f.url") +
                           "\thttps://SITE.test:443/\n" +
                           "duplicate groups 2, shortcuts in them 5, scanned 7\n");

    run = RunCli({"duplicates", "--format", "json", fav.Root()});
    EXPECT_EQ(run.code, 1) << run.err;
    const auto lines = Json(run);
    // Five duplicate lines and the summary. This has to be an ASSERT, since the fixed indexes
    // below would run past a shorter list.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].at("type").Text, "duplicate");
    EXPECT_EQ(lines[0].at("group").Number, 1);
    EXPECT_EQ(lines[0].at("key").Text, "http://example.com/page?x=1");
    EXPECT_EQ(lines[0].at("title").Text, "b");
    EXPECT_EQ(lines[4].at("key").Text, "https://site.test/");
    EXPECT_EQ(lines[5].at("type").Text, "summary");
    EXPECT_EQ(lines[5].at("groups").Number, 2);
    EXPECT_EQ(lines[5].at("shortcuts").Number, 5);
    EXPECT_EQ(lines[5].at("scanned").Number, 7);
}

// Exit code 1 is kept for duplicates found, so a missing folder, an unknown format and an option
// without its value must all give 2.
TEST(CliDuplicates, NoneExitsZeroAndErrorsExitTwo) {
    TempFavorites fav;
    fav.Shortcut("a.url", "http://a.test/");
    fav.Shortcut("b.url", "http://a.test/b");
    CliRun run = RunCli({"duplicates", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "duplicate groups 0, shortcuts in them 0, scanned 2\n");

    EXPECT_EQ(RunCli({"duplicates", fav.Path("missing")}).code, 2);
    EXPECT_EQ(RunCli({"duplicates", "--format", "xml", fav.Root()}).code, 2);
    EXPECT_EQ(RunCli({"duplicates", "--exclude"}).code, 2);
}

// A folder it cannot read is named and makes the answer 2: its shortcuts were not compared.
TEST(CliDuplicates, UnreadableFoldersAreNamed) {
    // Root may read a folder whatever its mode, so the error expected below would not appear.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not deny root";
    TempFavorites fav;
    fav.Shortcut("Closed/inside.url", "http://a.test/");
    fav.Shortcut("a.url", "http://a.test/");
    fav.Shortcut("b.url", "http://a.test");
    // The mode is changed only after inside.url has been written, as nothing could be created in
    // the folder afterwards.
    fav.Chmod("Closed", 0);
    CliRun run = RunCli({"duplicates", fav.Root()});
    // A group was found, which alone would give 1, but the incomplete scan outranks it.
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "zorvane-cli duplicates: " + fav.Path("Closed") +
                           ": cannot be read (Permission denied), not listed\n");
    // The scan goes on past the closed folder: a.url and b.url still form a group, and inside.url
    // is not counted.
    EXPECT_NE(run.out.find("duplicate groups 1, shortcuts in them 2, scanned 2\n"),
              std::string::npos)
        << run.out;
}

TEST(CliJson, TreeLinesParseBackWithEveryByteOfTheNames) {
    TempFavorites fav;
    // A name that is not UTF-8, a URL with a tab and a quote, and Japanese text.
    fav.Shortcut("bad\xfe.url", "http://x.test/\"q\"\t\xff");
    fav.Shortcut("日本/ページ.url", "http://例え.jp/",
                 TempFavorites::ResultSection(404, "Not Found", 1, "s", "d", 0, 0, -1,
                                              "2001/03/05 9:07:02"));
    CliRun run = RunCli({"tree", "--format", "json", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The stream itself is ASCII or valid UTF-8, control characters escaped.
    EXPECT_EQ(run.out.find('\xfe'), std::string::npos);
    EXPECT_EQ(run.out.find('\t'), std::string::npos);
    const auto lines = Json(run);
    // The folder, the shortcut in it, the one at the top level and the summary. Folders come
    // before the files beside them.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].at("type").Text, "folder");
    EXPECT_EQ(lines[0].at("title").Text, "日本");
    EXPECT_EQ(lines[0].at("depth").Number, 0);
    EXPECT_TRUE(lines[0].at("entered").Flag);
    EXPECT_EQ(lines[1].at("path").Text, fav.Path("日本/ページ.url"));
    // "verdict" is a fixed English word for programs to test, "verdict_text" the label a person
    // sees. Both follow from the 404 written into the shortcut's result section above.
    EXPECT_EQ(lines[1].at("verdict").Text, "invalid");
    EXPECT_EQ(lines[1].at("verdict_text").Text, "無効");
    EXPECT_EQ(lines[1].at("status").Number, 404);
    EXPECT_EQ(lines[1].at("depth").Number, 1);
    // The raw byte is absent from the stream, as checked above, yet parsing returns it: the
    // escaping loses nothing.
    EXPECT_EQ(lines[2].at("path").Text, fav.Path("bad\xfe.url"));
    EXPECT_EQ(lines[2].at("title").Text, "bad\xfe");
    EXPECT_EQ(lines[2].at("url").Text, "http://x.test/\"q\"\t\xff");
    // This shortcut was written without a result section.
    EXPECT_EQ(lines[2].at("verdict").Text, "unchecked");
    EXPECT_EQ(lines[3].at("type").Text, "summary");
    EXPECT_EQ(lines[3].at("folders").Number, 1);
    EXPECT_EQ(lines[3].at("shortcuts").Number, 2);
}

TEST(CliExclude, LeavesOutANestedFolderInTreeDuplicatesAndExport) {
    TempFavorites fav;
    fav.Shortcut("News/keep.url", "http://same.test/");
    fav.Shortcut("News/Old/gone.url", "http://same.test/");
    fav.Shortcut("News/Old/Deeper/gone2.url", "http://same.test/");
    fav.Shortcut("Other/Old/kept.url", "http://other.test/");
    fav.Shortcut("top.url", "http://same.test/#x");
    fav.Shortcut("skip.tmp.url", "http://same.test/");

    // "News/Old" is matched against the path from the root, so it takes out that folder with
    // Deeper inside it and leaves Other/Old alone.
    CliRun run = RunCli({"tree", "--exclude", "News/Old", "--exclude", "*.tmp.url", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "News/\n"
              "  keep\thttp://same.test/\t----\n"
              "Other/\n"
              "  Old/\n"
              "    kept\thttp://other.test/\t----\n"
              "top\thttp://same.test/#x\t----\n");

    run = RunCli({"duplicates", "--exclude", "News/Old", "--exclude", "*.tmp.url", fav.Root()});
    EXPECT_EQ(run.code, 1) << run.err;
    // Scanned are keep, kept and top. The fragment of top is ignored, so it pairs with keep; the
    // excluded shortcuts with the same URL do not join them.
    EXPECT_EQ(run.out, "1\t" + fav.Path("News/keep.url") + "\thttp://same.test/\n1\t" +
                           fav.Path("top.url") + "\thttp://same.test/#x\n" +
                           "duplicate groups 1, shortcuts in them 2, scanned 3\n");

    run = RunCli({"export", "--format", "csv", "--exclude", "*/Old", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.find("gone"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("kept"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("keep"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("skip.tmp"), std::string::npos) << run.out;
}

}  // namespace
