// Replacing a file at every point where a kill could stop it: the file reads as its old or
// its new text, and the temporary files left behind are ours and go at the next save.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "model/profile.h"
#include "platform/filefaults.h"
#include "platform/files.h"
#include "support/favtree.h"

namespace zv {
namespace {

using test::TempFavorites;

// Every replace ends after this step, for one test.
class TStopAfter {
public:
    explicit TStopAfter(int step, bool named = false) {
        FileFaults().StopAfterStep = step;
        FileFaults().NoUnnamedTemp = named;
    }
    ~TStopAfter() {
        FileFaults().StopAfterStep = 0;
        FileFaults().NoUnnamedTemp = false;
    }
    TStopAfter(const TStopAfter&) = delete;
    TStopAfter& operator=(const TStopAfter&) = delete;
};

std::vector<std::string> TempFiles(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind(".zv-", 0) == 0) names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

const std::string Shortcut = "[InternetShortcut]\r\nURL=http://example.com/page\r\n";
const std::string Results =
    "[Zorvane]\r\nHTTPStat=200\r\nHTTPStatText=OK\r\nSize=-1\r\nServer=srv\r\nDate=\r\n"
    "FileTimeLow=0\r\nFileTimeHigh=0\r\nStat=1\r\nCheckDate=2001/03/05 9:07:02\r\n";
const std::string OtherResults =
    "[Zorvane]\r\nHTTPStat=404\r\nHTTPStatText=Not Found\r\nStat=-1\r\n";

struct TChange {
    const char* name;
    std::string before, after;
};

std::vector<TChange> Changes() {
    const std::string filler = "[Other]\r\nx=" + std::string(9000, 'x') + "\r\n";
    return {
        {"grows", Shortcut, Shortcut + Results},
        {"shrinks", Shortcut + Results, Shortcut},
        {"same length", Shortcut, "[InternetShortcut]\r\nURL=http://example.com/other\r\n"},
        {"section replaced", Shortcut + Results, Shortcut + OtherResults},
        {"after two pages", filler + Shortcut + Results, filler + Shortcut + OtherResults},
        {"from nothing", "", Shortcut + Results},
    };
}

bool ReadsAs(const std::string& bytes, const std::string& text) {
    return TProfileText(bytes).Reading() == TProfileText(text).Reading();
}

// Hard-linked files are rewritten through their inode: no kill point may tear them.
TEST(InPlaceRewrite, EveryKillPointLeavesTheOldOrTheNewText) {
    for (const TChange& c : Changes()) {
        for (int stop = 1; stop <= 5; ++stop) {
            SCOPED_TRACE(std::string(c.name) + ", stopped after step " + std::to_string(stop));
            TempFavorites fav;
            const std::string path = fav.File("s.url", c.before);
            ASSERT_EQ(link(path.c_str(), fav.Path("other link.url").c_str()), 0);
            bool written;
            {
                TStopAfter stopAfter(stop == 5 ? 0 : stop);
                written = WriteFileAtomic(path, c.after);
            }
            const std::string now = fav.Read("s.url");
            EXPECT_EQ(fav.Read("other link.url"), now) << "one inode";
            EXPECT_EQ(now.find('\0'), std::string::npos);
            if (stop == 5) {
                EXPECT_TRUE(written);
                EXPECT_EQ(now, c.after);
            } else {
                EXPECT_FALSE(written);
                EXPECT_TRUE(ReadsAs(now, c.before) || ReadsAs(now, c.after))
                    << testing::PrintToString(now);
            }
            EXPECT_TRUE(TempFiles(fav.Root()).empty());
        }
    }
}

// A change that spans two pages could be cut between them by a kill: it is refused.
TEST(InPlaceRewrite, AChangeAcrossPagesIsRefused) {
    TempFavorites fav;
    const std::string tail = "[Other]\r\nx=" + std::string(9000, 'x') + "\r\n";
    const std::string before = Shortcut + tail;
    const std::string path = fav.File("s.url", before);
    ASSERT_EQ(link(path.c_str(), fav.Path("link.url").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(WriteFileAtomic(path, "[InternetShortcut]\r\nURL=http://b/\r\n" + tail));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(fav.Read("s.url"), before);
}

// The rename path: the file is the old one until the rename, the new one after it. An
// unnamed temporary file leaves nothing behind until it is named just before the rename;
// a named one from its creation. Either goes at the next save into the folder.
TEST(AtomicReplace, EveryKillPointLeavesTheOldOrTheNewFile) {
    for (bool named : {false, true}) {
        for (int stop = 1; stop <= 6; ++stop) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + ", stopped after step " +
                         std::to_string(stop));
            TempFavorites fav;
            const std::string path = fav.File("s.url", Shortcut);
            {
                TStopAfter stopAfter(stop, named);
                EXPECT_FALSE(WriteFileAtomic(path, Shortcut + Results));
            }
            EXPECT_EQ(fav.Read("s.url"), stop == 6 ? Shortcut + Results : Shortcut);
            const size_t left = (stop == 6 || (!named && stop < 5)) ? 0 : 1;
            ASSERT_EQ(TempFiles(fav.Root()).size(), left);

            ForgetCleanedFolders();  // as a new run of the program would
            EXPECT_TRUE(WriteFileAtomic(path, Shortcut + OtherResults));
            EXPECT_EQ(fav.Read("s.url"), Shortcut + OtherResults);
            EXPECT_TRUE(TempFiles(fav.Root()).empty());
        }
    }
}

TEST(AtomicReplace, OnlyStaleTemporaryFilesOfOursAreRemoved) {
    TempFavorites fav;
    const std::string path = fav.File("s.url", Shortcut);
    fav.File(".zv-AbC123", "stale");
    fav.File(".zv-Lock12", "in use");
    const int held = open(fav.Path(".zv-Lock12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    fav.File(".zv-abc", "short name");
    fav.File(".zv-ab_123", "not our letters");
    fav.File(".zv-Hard12", "two links");
    ASSERT_EQ(link(fav.Path(".zv-Hard12").c_str(), fav.Path("hard.txt").c_str()), 0);
    fav.File("victim", "a link's target");
    fav.Symlink(".zv-Link12", "victim");
    fav.Folder(".zv-Dir123");
    fav.File("a.zv-123456", "another name");
    const bool root = geteuid() == 0;
    if (root) {
        fav.File(".zv-Other1", "someone else's");
        ASSERT_EQ(chown(fav.Path(".zv-Other1").c_str(), 65534, 65534), 0);
    }

    ForgetCleanedFolders();
    EXPECT_TRUE(WriteFileAtomic(path, Shortcut + Results));
    close(held);
    EXPECT_FALSE(fav.Exists(".zv-AbC123"));
    for (const char* kept : {".zv-Lock12", ".zv-abc", ".zv-ab_123", ".zv-Hard12", ".zv-Link12",
                             ".zv-Dir123", "a.zv-123456", "victim"})
        EXPECT_TRUE(fav.Exists(kept)) << kept;
    EXPECT_EQ(fav.Read("victim"), "a link's target");
    if (root) {
        EXPECT_TRUE(fav.Exists(".zv-Other1"));
    }
}

}  // namespace
}  // namespace zv
