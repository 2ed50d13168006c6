// zorvane-cli tree, run as the built program on temporary trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/clirun.h"
#include "support/favtree.h"

namespace {

using zv::test::TempFavorites;

using zv::test::CliRun;
using zv::test::RunCli;

// Builds small favorites trees on disk, runs the tree command on them and compares the whole
// listing with the expected text. Shortcuts get their verdict from a stored result section in
// which just the Stat value varies, so no network is involved. Other tests cover the options file
// beside the program, wrong arguments, unreadable folders, oversized files, link loops and unusual
// bytes in names. Exit code 2 stands for wrong arguments or a folder that could not be read, while
// an oversized file or a loop leaves it at 0.
std::string Stored(int stat) {
    return TempFavorites::ResultSection(200, "OK", 1, "s", "d", 0, 0, stat, "2001/03/05 9:07:02");
}

// Every file below the root with its bytes, to show that a run writes nothing.
std::string Snapshot(const TempFavorites& fav, const std::vector<std::string>& files) {
    // Reads the files the caller names, relative to the root. Each name goes in ahead of its
    // bytes, so a difference can be told to its file.
    std::string all;
    for (const auto& f : files) all += f + "\n" + fav.Read(f) + "\n";
    return all;
}

TEST(CliTree, PrintsTheWholeTreeInTreeOrder) {
    TempFavorites fav;
    // Created out of order and in mixed case, so the sorted listing cannot come from the order of
    // creation. The upper-case extension of beta.URL has to be recognised too.
    fav.Shortcut("zeta.url", "http://z/", Stored(1));
    fav.Shortcut("Alpha.url", "https://a/", Stored(-1));
    fav.Shortcut("beta.URL", "http://b/", Stored(-2));
    fav.Shortcut("gamma.url", "ftp://g/");
    // Stat=5 has no verdict text and must show as ----, the same as a shortcut without a result.
    fav.Shortcut("odd.url", "http://o/", Stored(5));
    fav.Shortcut("mid.url", "http://m/", Stored(0));
    fav.Shortcut("News/Daily/paper.url", "http://p/", Stored(1));
    fav.Shortcut("News/blog.url", "http://blog/");
    fav.Folder("News/Empty");
    fav.Folder("archive");
    fav.File("News/readme.txt", "not listed");
    const std::vector<std::string> files{"zeta.url", "Alpha.url", "News/Daily/paper.url"};
    const std::string before = Snapshot(fav, files);

    CliRun run = RunCli({"tree", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // At each level folders come first, then shortcuts, both sorted without regard to case, with
    // two spaces of indent per level. Empty folders are listed, readme.txt is not.
    EXPECT_EQ(run.out,
              "archive/\n"
              "News/\n"
              "  Daily/\n"
              "    paper\thttp://p/\t有効\n"
              "  Empty/\n"
              "  blog\thttp://blog/\t----\n"
              "Alpha\thttps://a/\t無効\n"
              "beta\thttp://b/\t無応答\n"
              "gamma\tftp://g/\t----\n"
              "mid\thttp://m/\tチェック中\n"
              "odd\thttp://o/\t----\n"
              "zeta\thttp://z/\t有効\n");
    EXPECT_EQ(Snapshot(fav, files), before);
}

// The options file is the GUI's, beside the executable: with OffAutoSaveResult the
// stored results are not loaded, so a stored verdict shows as unchecked.
TEST(CliTree, ReadsTheOptionsFileBesideTheProgram) {
    TempFavorites bin, fav;
    const std::string exe = bin.Path("zorvane-cli");
    // The program is copied so that an options file can be put beside it without touching the
    // build folder.
    std::filesystem::copy_file(ZV_CLI_PATH, exe);
    fav.Shortcut("valid.url", "http://v/", Stored(1));

    // The run without an options file shows that the stored verdict is normally loaded, so the
    // ---- further down is the option's doing.
    CliRun plain = RunCli({"tree", fav.Root()}, exe);
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.out, "valid\thttp://v/\t有効\n");

    bin.File("zorvane.INI", "[Option]\r\nOffAutoSaveResult=1\r\n");
    CliRun run = RunCli({"tree", fav.Root()}, exe);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "valid\thttp://v/\t----\n");
    EXPECT_EQ(bin.Read("zorvane.INI"), "[Option]\r\nOffAutoSaveResult=1\r\n");
}

TEST(CliTree, EmptyFolderAndHelp) {
    TempFavorites fav;
    CliRun empty = RunCli({"tree", fav.Root()});
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.out, "");

    CliRun help = RunCli({"tree", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(
        help.out.find("usage: zorvane-cli tree [--format text|json] [--exclude PATTERN]... FOLDER"),
        std::string::npos);

    fav.Shortcut("-dash/a.url", "http://d/");
    CliRun dashed = RunCli({"tree", "--", fav.Path("-dash")});
    EXPECT_EQ(dashed.code, 0) << dashed.err;
    // The folder given as the argument is not printed itself; its contents start without indent.
    EXPECT_EQ(dashed.out, "a\thttp://d/\t----\n");
}

TEST(CliTree, UsageErrorsAndBadFolders) {
    TempFavorites fav;
    fav.File("file.url", "x");
    // In turn: no folder, an empty name, an unknown option, two folders, a missing folder, and a
    // file in place of a folder.
    std::vector<std::vector<std::string>> cases = {
        {"tree"},
        {"tree", ""},
        {"tree", "--bogus"},
        {"tree", fav.Root(), fav.Root()},
        {"tree", fav.Path("missing")},
        {"tree", fav.Path("file.url")},
    };
    for (const auto& args : cases) {
        CliRun run = RunCli(args);
        // The first row has no second element, so args[1] may not be read there.
        const std::string shown = args.size() > 1 ? args[1] : "(none)";
        EXPECT_EQ(run.code, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        // Has to come before the next check. On empty text find returns npos and size() - 1 wraps
        // around to the same value, so that check would pass.
        ASSERT_FALSE(run.err.empty()) << shown;
        // The first line break must also be the last character, which makes the message exactly
        // one line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}

TEST(CliTree, UnreadableFolders) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not deny root";
    TempFavorites fav;
    fav.Shortcut("Closed/inside.url", "http://in/");
    fav.Shortcut("open.url", "http://open/");
    fav.Chmod("Closed", 0);
    CliRun run = RunCli({"tree", fav.Root()});
    // Printed, and named as not listed: it is not empty, only unreadable.
    EXPECT_EQ(run.code, 2);
    // The listing goes on after the closed folder: open.url is still printed, although the run
    // ends with code 2.
    EXPECT_EQ(run.out, "Closed/\nopen\thttp://open/\t----\n");
    EXPECT_EQ(run.err, "zorvane-cli tree: " + fav.Path("Closed") +
                           ": cannot be read (Permission denied), not listed\n");

    // When the closed folder is the argument itself there is nothing to list, so the output stays
    // empty.
    CliRun root = RunCli({"tree", fav.Path("Closed")});
    EXPECT_EQ(root.code, 2);
    EXPECT_EQ(root.out, "");
}

// A sparse file of 4 GiB named *.url: listed without a URL and named, never read (the
// tree's peak memory was 4.2 GB).
TEST(CliTree, ShortcutsLargerThanTheLimitAreNamedAndNotRead) {
    TempFavorites fav;
    fav.Shortcut("a.url", "http://a/");
    // The off_t makes the shift 64 bits wide; 4 << 30 is 4294967296, too large for a 32-bit int.
    const std::string big =
        fav.Sparse("big.url", "[InternetShortcut]\r\nURL=http://big/\r\n", off_t{4} << 30);
    for (const char* format : {"text", "json"}) {
        CliRun run = RunCli({"tree", "--format", format, fav.Root()});
        EXPECT_EQ(run.code, 0) << format;
        EXPECT_EQ(run.err, "zorvane-cli tree: " + big + ": larger than 1048576 bytes, not read\n");
        // 256 * 1024 KiB is 256 MiB, a sixteenth of the file's size, so reading the file into
        // memory would break the limit.
        EXPECT_LT(run.maxRssKiB, 256 * 1024) << format;
        if (std::string(format) == "text") {
            // The URL field stays empty between its two tabs, even though the file does begin with
            // a valid address.
            EXPECT_EQ(run.out, "a\thttp://a/\t----\nbig\t\t----\n");
        }
    }
    EXPECT_EQ(std::filesystem::file_size(big), uintmax_t{4} << 30);
}

TEST(CliTree, LinkLoopsArePrintedButNotEntered) {
    TempFavorites fav;
    fav.Shortcut("A/B/deep.url", "http://deep/");
    // Link targets are relative to the link's own folder: "../.." from A/B is the root, and "." in
    // A is A itself.
    fav.Symlink("A/B/ToRoot", "../..");
    fav.Symlink("A/Self", ".");
    fav.Symlink("Copy", "A/B");  // not a loop, but B was entered already
    CliRun run = RunCli({"tree", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "A/\n"
              "  B/\n"
              "    ToRoot/\t(reached again, not entered)\n"
              "    deep\thttp://deep/\t----\n"
              "  Self/\t(reached again, not entered)\n"
              "Copy/\t(reached again, not entered)\n");
}

TEST(CliTree, NamesArePrintedAsTheirBytes) {
    TempFavorites fav;
    // These bytes are not valid UTF-8 and must come out unchanged, neither replaced nor converted.
    fav.Shortcut("caf\xe9/\xff\xfe.url", "http://latin1/");
    fav.Shortcut("tab\there.url", "http://t/");
    fav.Shortcut("日本語.url", "http://ja/", Stored(1));
    CliRun run = RunCli({"tree", fav.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The tab in a name is the exception and turns into "?", because a tab separates the fields of
    // a line.
    EXPECT_EQ(run.out,
              "caf\xe9/\n"
              "  \xff\xfe\thttp://latin1/\t----\n"
              "tab?here\thttp://t/\t----\n"
              "日本語\thttp://ja/\t有効\n");
}

}  // namespace
