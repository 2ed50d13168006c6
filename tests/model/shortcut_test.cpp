#include "model/shortcut.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "model/profile.h"
#include "support/favtree.h"
#include "support/hostilefiles.h"
#include "support/meddle.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

class ShortcutFiles : public ::testing::Test {
protected:
    std::string Put(const std::string& name, const std::string& bytes) {
        std::string p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string Get(const std::string& path) {
        std::string s;
        EXPECT_TRUE(ReadFileBytes(path, s));
        return s;
    }
    zv::test::TempFavorites tmp_;
    fs::path dir_ = tmp_.Root();
};

TEST_F(ShortcutFiles, ReadsTheURL) {
    EXPECT_EQ(ReadShortcutURL(Put("a.url", "[InternetShortcut]\r\nURL=http://a.example/\r\n")),
              "http://a.example/");
    EXPECT_EQ(ReadShortcutURL(Put("b.url", "[internetshortcut]\nurl = http://b.example/ \n")),
              "http://b.example/");
    EXPECT_EQ(ReadShortcutURL(Put("c.url", "[Other]\r\nURL=http://c.example/\r\n")), "");
    EXPECT_EQ(ReadShortcutURL(Put("d.url", "[InternetShortcut]\r\nIconIndex=0\r\n")), "");
    EXPECT_EQ(ReadShortcutURL((dir_ / "missing.url").string()), "");
    EXPECT_EQ(ReadShortcutURL(dir_.string()), "");
}

TEST_F(ShortcutFiles, WriteReplacesOnlyTheURL) {
    const std::string before =
        "[DEFAULT]\r\nBASEURL=http://old/\r\n[InternetShortcut]\r\nIDList=\r\n"
        "URL=http://old/\r\nIconIndex=1\r\nHotKey=0\r\n\r\n[Zorvane]\r\nStat=1\r\n"
        "[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,2\r\n";
    std::string p = Put("a.url", before);
    ASSERT_TRUE(WriteShortcutURL(p, "http://new.example/x?y=1"));
    std::string want = before;
    want.replace(want.find("URL=http://old/\r\nIcon") + 4, 11, "http://new.example/x?y=1");
    EXPECT_EQ(Get(p), want);
    EXPECT_EQ(ReadShortcutURL(p), "http://new.example/x?y=1");
}

TEST_F(ShortcutFiles, WriteAddsMissingSectionKeyOrFile) {
    std::string p = Put("a.url", "[Zorvane]\nStat=1");
    ASSERT_TRUE(WriteShortcutURL(p, "http://a/"));
    EXPECT_EQ(Get(p), "[Zorvane]\nStat=1\n[InternetShortcut]\nURL=http://a/\n");

    p = Put("b.url", "[InternetShortcut]\r\nIconIndex=0\r\n\r\n[Zorvane]\r\nStat=1\r\n");
    ASSERT_TRUE(WriteShortcutURL(p, "http://b/"));
    EXPECT_EQ(Get(p),
              "[InternetShortcut]\r\nIconIndex=0\r\nURL=http://b/\r\n\r\n[Zorvane]\r\nStat=1\r\n");

    p = (dir_ / "new.url").string();
    ASSERT_TRUE(WriteShortcutURL(p, "http://c/"));
    EXPECT_EQ(Get(p), "[InternetShortcut]\r\nURL=http://c/\r\n");
}

TEST_F(ShortcutFiles, FailedWriteLosesNothing) {
    const std::string before = "[InternetShortcut]\r\nURL=http://a/\r\n[Zorvane]\r\nStat=1\r\n";
    std::string p = Put("a.url", before);
    EXPECT_FALSE(WriteShortcutURL(p, "http://evil/\r\n[Zorvane]\r\nStat=1"));
    EXPECT_EQ(Get(p), before);
    EXPECT_FALSE(WriteShortcutURL((dir_ / "no" / "a.url").string(), "http://a/"));
    EXPECT_FALSE(WriteShortcutURL(dir_.string(), "http://a/"));
    EXPECT_TRUE(fs::is_directory(dir_));
}

// Whatever a shortcut file holds, a new URL replaces the old value and nothing else.
TEST_F(ShortcutFiles, WriteOnHostileFilesChangesOnlyTheURL) {
    const std::string url = "https://new.example/path?q=1";
    int n = 0;
    for (const std::string& before : test::HostileShortcutFiles()) {
        SCOPED_TRACE(testing::Message() << "file " << n++);
        std::string p = Put("a.url", before);
        ASSERT_EQ(ReadShortcutURL(p), test::HostileURL);
        ASSERT_TRUE(WriteShortcutURL(p, url));
        const std::string after = Get(p);
        // The first "http://keep/" of each file is the value that is read.
        std::string want = before;
        want.replace(want.find(test::HostileURL), std::string(test::HostileURL).size(), url);
        const auto diff = std::mismatch(after.begin(), after.end(), want.begin(), want.end());
        EXPECT_TRUE(after == want) << "sizes " << after.size() << " and " << want.size()
                                   << ", first difference at " << (diff.first - after.begin());
        TProfileText text(after);
        EXPECT_EQ(text.Read("InternetShortcut", "URL"), url);
        EXPECT_EQ(text.Read("Other", "k"), "v");
    }
}

// A file larger than MaxFileBytes is neither read nor rewritten: the URL of a sparse file
// of 4 GiB is not looked for, and a new one would have filled its hole on disk.
TEST_F(ShortcutFiles, TooLargeIsNeitherReadNorWritten) {
    const std::string p =
        tmp_.Sparse("big.url", "[InternetShortcut]\r\nURL=http://big/\r\n", off_t{4} << 30);
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(p.c_str(), &before), 0);
    EXPECT_EQ(ReadShortcutURL(p), "");
    EXPECT_FALSE(WriteShortcutURL(p, "http://new/"));
    ASSERT_EQ(stat(p.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// The edit's URL change: BASEURL= follows only where it was the old URL, the stored result
// goes (the file's own keys stay), every other byte stays, and all of it is one replace of
// the file.
TEST_F(ShortcutFiles, EditMovesBaseURLAndDropsTheResultInOneReplace) {
    struct TCase {
        const char* before;
        const char* after;
    } cases[] = {
        // As Internet Explorer writes its favorites.
        {"[DEFAULT]\r\nBASEURL=http://old/\r\n[InternetShortcut]\r\nURL=http://old/\r\n"
         "IconIndex=1\r\n[Zorvane]\r\nHTTPStat=200\r\nStat=1\r\n"
         "[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,2\r\n",
         "[DEFAULT]\r\nBASEURL=http://new/\r\n[InternetShortcut]\r\nURL=http://new/\r\n"
         "IconIndex=1\r\n[{000214A0-0000-0000-C000-000000000046}]\r\nProp3=19,2\r\n"},
        // Beside URL=, in any letter case; a second copy of the result section goes too.
        {"[Zorvane]\nStat=-2\n[InternetShortcut]\nbaseurl = http://old/\nURL=http://old/\n"
         "[zorvane]\nStat=1\n",
         "[InternetShortcut]\nbaseurl = http://new/\nURL=http://new/\n"},
        // A BASEURL of another address is the page's own: it stays.
        {"[DEFAULT]\r\nBASEURL=http://frame/\r\n[InternetShortcut]\r\nURL=http://old/\r\n",
         "[DEFAULT]\r\nBASEURL=http://frame/\r\n[InternetShortcut]\r\nURL=http://new/\r\n"},
        // The file's own keys outlive the result: the import's date and another
        // version's key stay, the result, LastValid and the rescue's old URL go.
        {"[InternetShortcut]\r\nURL=http://old/\r\n[Zorvane]\r\nStat=-2\r\n"
         "ImportAdded=2020/01/02 03:04:05\r\nLastValid=2021/01/01 00:00:00\r\n"
         "RescuedFrom=http://older/\r\nLater=x\r\n",
         "[InternetShortcut]\r\nURL=http://new/\r\n[Zorvane]\r\n"
         "ImportAdded=2020/01/02 03:04:05\r\nLater=x\r\n"},
        // No URL before: nothing to follow, not even an empty BASEURL.
        {"[DEFAULT]\r\nBASEURL=\r\n",
         "[DEFAULT]\r\nBASEURL=\r\n[InternetShortcut]\r\nURL=http://new/\r\n"},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n++);
        const std::string p = Put("a.url", c.before);
        int replaces = 0;
        {
            test::TMeddle count([&](const std::string&) { ++replaces; }, false);
            EXPECT_EQ(EditShortcutURL(p, "http://new/"), TURLRewrite::Rewritten);
        }
        EXPECT_EQ(Get(p), c.after);
        EXPECT_EQ(replaces, 1);
    }
}

TEST_F(ShortcutFiles, EditKeepsAnotherProgramsEditAndMakesNoFile) {
    const std::string p = Put("a.url",
                              "[DEFAULT]\r\nBASEURL=http://old/\r\n[InternetShortcut]\r\n"
                              "URL=http://old/\r\n[Zorvane]\r\nStat=1\r\n");
    {
        // Another program writes its own notes just before the replace: the change is
        // made again on its text.
        test::TMeddle meddle([](const std::string& path) {
            std::ofstream(path, std::ios::binary | std::ios::app) << "[Notes]\r\nk=v\r\n";
        });
        EXPECT_EQ(EditShortcutURL(p, "http://new/"), TURLRewrite::Rewritten);
    }
    EXPECT_EQ(Get(p),
              "[DEFAULT]\r\nBASEURL=http://new/\r\n[InternetShortcut]\r\nURL=http://new/\r\n"
              "[Notes]\r\nk=v\r\n");

    const std::string before = Get(p);
    EXPECT_EQ(EditShortcutURL(p, "http://evil/\r\n[Zorvane]"), TURLRewrite::Failed);
    EXPECT_EQ(Get(p), before);
    EXPECT_EQ(EditShortcutURL((dir_ / "gone.url").string(), "http://new/"), TURLRewrite::Gone);
    EXPECT_FALSE(fs::exists(dir_ / "gone.url"));
}

TEST_F(ShortcutFiles, URLBytesRoundTrip) {
    std::string p = Put("a.url", "");
    const std::string url = "http://xn--example/\x82\xa0\xff?q=\"a\"";
    ASSERT_TRUE(WriteShortcutURL(p, url));
    EXPECT_EQ(ReadShortcutURL(p), url);
}

}  // namespace
}  // namespace zv
