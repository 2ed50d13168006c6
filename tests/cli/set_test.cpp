// zorvane-cli set and get: the options file through the real key table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/clirun.h"
#include "support/favtree.h"

namespace {

using zv::test::CliRun;
using zv::test::RunCli;
using zv::test::TempFavorites;

// Runs set and get on an options file in a temporary folder and compares exit codes, messages and
// the file's exact bytes. A set has to change the given keys and keep comments, unknown keys and
// other sections where they are; a refused one has to leave the file alone. Get reports the value
// in effect, after defaults and limits, not the text in the file. This sample serves both sides:
// CheckTimeOut=77 stands under [Other], where it must be neither read nor changed.
const std::string Original =
    "; kept as it is\r\n[Option]\r\nThreadMaxNum=4\r\nUnknownKey=kept\r\n[Tekmora]\r\n"
    "ON_IEBugFix=1\r\n[Other]\r\nCheckTimeOut=77\r\n";

TEST(CliSet, WritesOnlyTheKeysGivenAndTheProgramReadsThemBack) {
    TempFavorites dir;
    const std::string ini = dir.File("zorvane.INI", Original);
    const std::string fav = dir.Folder("fav");

    // The key is typed in lower case and the number in hex: 0x20 has to be stored as
    // ThreadMaxNum=32 on the existing line. ON_IEBugFix belongs to [Tekmora], so one call writes
    // to two sections.
    CliRun run = RunCli({"set", "threadmaxnum=0x20", "OffSaveTopDirName=0", "TopDirName=" + fav,
                         "ProxyName= spaced ", "ON_IEBugFix=0", "WZoom=1"},
                        ZV_CLI_PATH, ini);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Same lines, same order; the new keys at the end of their section, in the table's
    // spelling, numbers in decimal.
    EXPECT_EQ(dir.Read("zorvane.INI"),
              "; kept as it is\r\n[Option]\r\nThreadMaxNum=32\r\nUnknownKey=kept\r\n"
              "OffSaveTopDirName=0\r\nTopDirName=" +
                  fav +
                  "\r\nProxyName=\" spaced \"\r\nWZoom=1\r\n[Tekmora]\r\nON_IEBugFix=0\r\n"
                  "[Other]\r\nCheckTimeOut=77\r\n");

    run = RunCli(
        {"get", "ThreadMaxNum", "TopDirName", "ProxyName", "ON_IEBugFix", "WZoom", "CheckTimeOut"},
        ZV_CLI_PATH, ini);
    ASSERT_EQ(run.code, 0) << run.err;
    // The spaces around "spaced" survive because the file holds the value in quotes, which get
    // takes off again. CheckTimeOut gives its default 30, as the 77 is in a foreign section.
    EXPECT_EQ(run.out, "32\n" + fav + "\n spaced \n0\n1\n30\n");
}

TEST(CliSet, MissingFileIsCreatedWithItsFolder) {
    TempFavorites dir;
    // Neither the folder "new" nor the file exists yet; set has to make both.
    const std::string ini = dir.Path("new/zorvane.INI");
    CliRun run = RunCli({"set", "CheckTimeOut=5"}, ZV_CLI_PATH, ini);
    ASSERT_EQ(run.code, 0) << run.err;
    // The new file holds the section header and the one key given, with no defaults written out.
    EXPECT_EQ(dir.Read("new/zorvane.INI"), "[Option]\r\nCheckTimeOut=5\r\n");
}

TEST(CliSet, RelativeFolderIsStoredAbsolute) {
    TempFavorites dir;
    const std::string ini = dir.Path("zorvane.INI");
    const std::string fav = dir.Folder("fav");
    // The program runs in the test's working folder, as the test does.
    const std::string cwd = std::filesystem::current_path().string();
    const std::string relative = std::filesystem::relative(fav, cwd).string();
    // Makes sure the argument really is relative; with an absolute path the test would prove
    // nothing.
    ASSERT_NE(relative[0], '/');
    CliRun run = RunCli({"set", "OffSaveTopDirName=0", "TopDirName=" + relative}, ZV_CLI_PATH, ini);
    ASSERT_EQ(run.code, 0) << run.err;
    // The working folder is put in front of the path as typed, so any ".." inside it stays in the
    // stored value.
    EXPECT_NE(dir.Read("zorvane.INI").find("TopDirName=" + cwd + "/" + relative + "\r\n"),
              std::string::npos)
        << dir.Read("zorvane.INI");
}

// Each refused assignment leaves the file as it was, byte for byte, even when other
// assignments of the same call were fine; the message names the key and what it takes.
TEST(CliSet, RefusesUnknownKeysAndValuesTheProgramWouldNotKeep) {
    // The message is searched for within the error text, so a row may give just the part that
    // matters to it.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first row puts a good assignment ahead of a bad one: CheckTimeOut=5 must not reach the
    // file. For ThreadMaxNum, 0 and 101 lie just outside the range 1 to 100 on either side.
    const Case cases[] = {
        {{"CheckTimeOut=5", "NoSuchKey=1"}, "unknown key \"NoSuchKey\""},
        {{"ThreadMaxNum"}, "\"ThreadMaxNum\" is not KEY=VALUE"},
        {{"ThreadMaxNum=101"}, "ThreadMaxNum: expects a whole number from 1 to 100, not \"101\""},
        {{"ThreadMaxNum=0"}, "from 1 to 100"},
        {{"CheckTimeOut=0"}, "CheckTimeOut: expects a whole number of at least 1"},
        {{"CheckTimeOut=ten"}, "CheckTimeOut: expects a whole number"},
        {{"CheckTimeOut=99999999999"}, "CheckTimeOut: expects a whole number"},
        {{"AllowUseGET=yes"}, "AllowUseGET: expects 0 or 1, not \"yes\""},
        {{"InitCheckClear=2"}, "InitCheckClear: expects 0 or 1"},
        {{"WZoom="}, "WZoom: expects 0 or 1"},
        {{"ProxyName=a\nb"}, "ProxyName: a value must stay on one line"},
        {{"OffSaveTopDirName=0", "TopDirName=/no/such/folder"}, "is not a folder"},
        // The program reads the folder only with OffSaveTopDirName=0 (and the file has 1).
        {{"TopDirName=/"}, "only with OffSaveTopDirName=0"},
        {{"OffSaveTopDirName=1", "TopDirName=/"}, "only with OffSaveTopDirName=0"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each row, so that one row's file cannot affect the next.
        TempFavorites dir;
        // The second [Option] section sets OffSaveTopDirName=1, so a TopDirName given alone is
        // refused, while the row that also passes 0 gets as far as the folder check.
        const std::string ini =
            dir.File("zorvane.INI", Original + "[Option]\r\nOffSaveTopDirName=1\r\n");
        const std::string before = dir.Read("zorvane.INI");
        std::vector<std::string> args{"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = RunCli(args, ZV_CLI_PATH, ini);
        EXPECT_EQ(run.code, 2) << c.args.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was changed"), std::string::npos) << run.err;
        EXPECT_EQ(dir.Read("zorvane.INI"), before) << c.args.back();
    }
}

TEST(CliSet, UnwritableFileIsAnErrorOfItsOwn) {
    TempFavorites dir;
    dir.File("blocker", "x");  // a file where the options file's folder should be
    CliRun run = RunCli({"set", "CheckTimeOut=5"}, ZV_CLI_PATH, dir.Path("blocker/zorvane.INI"));
    // A failed write gives 1, apart from the 2 of refused arguments.
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("cannot write the options file"), std::string::npos) << run.err;
    EXPECT_EQ(dir.Read("blocker"), "x");
}

TEST(CliGet, DefaultsAndClampsAreWhatTheProgramUses) {
    TempFavorites dir;
    const std::string ini =
        dir.File("zorvane.INI", "[Option]\r\nThreadMaxNum=500\r\nCheckTimeOut=-3\r\n");
    CliRun run = RunCli({"get", "ThreadMaxNum", "CheckTimeOut", "AllowUseGET"}, ZV_CLI_PATH, ini);
    ASSERT_EQ(run.code, 0) << run.err;
    // 500 is cut to the upper limit 100, but -3 falls back to the default 30 and is not raised to
    // the minimum 1. AllowUseGET is absent from the file and shows its default.
    EXPECT_EQ(run.out, "100\n30\n1\n");

    run = RunCli({"get", "ThreadMaxNum", "Nope"}, ZV_CLI_PATH, ini);
    EXPECT_EQ(run.code, 2);
    // The valid ThreadMaxNum is not printed either: one unknown key stops the output of all.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("unknown key \"Nope\""), std::string::npos) << run.err;
}

}  // namespace
