// Replacing a file at every point where a kill could stop it: the file reads as its old or
// its new text, and the temporary files left behind are ours and go at the next save. A
// replace of the file read replaces nothing else, whatever another program does meanwhile.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/profile.h"
#include "platform/filefaults.h"
#include "platform/files.h"
#include "support/favtree.h"
#include "support/meddle.h"

namespace zv {
namespace {

using test::TempFavorites;
using test::TMeddle;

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

void Put(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Another program's own atomic save: a new file renamed over the path.
void SaveAsAnEditorDoes(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".editor";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    ASSERT_EQ(rename(tmp.c_str(), path.c_str()), 0);
}

// Exchange, the plain rename of a file system without it, and the in-place rewrite of a
// hard-linked file: each replaces the file read, or nothing.
TEST(ReplaceFileVersion, ReplacesOnlyTheFileRead) {
    const std::string edited = "[InternetShortcut]\r\nURL=http://edited.example/\r\n";
    const std::string appended = Shortcut + "[Notes]\r\nk=v\r\n";
    const std::string sameSize = "[InternetShortcut]\r\nURL=http://example.com/PAGE\r\n";
    struct TCase {
        const char* name;
        std::function<void(TempFavorites&, const std::string&)> meddle;
        TReplaceOutcome outcome;
        const char* expected;  // the file afterwards; null: no file at the path
    } cases[] = {
        {"left alone", nullptr, TReplaceOutcome::Replaced, "new"},
        {"section appended", [&](TempFavorites&, const std::string& p) { Put(p, appended); },
         TReplaceOutcome::Changed, "appended"},
        {"URL rewritten, same size",
         [&](TempFavorites&, const std::string& p) { Put(p, sameSize); }, TReplaceOutcome::Changed,
         "same size"},
        {"saved by an editor",
         [&](TempFavorites&, const std::string& p) { SaveAsAnEditorDoes(p, edited); },
         TReplaceOutcome::Changed, "edited"},
        {"mode changed", [](TempFavorites&, const std::string& p) { chmod(p.c_str(), 0600); },
         TReplaceOutcome::Changed, "old"},
        {"deleted", [](TempFavorites&, const std::string& p) { unlink(p.c_str()); },
         TReplaceOutcome::Gone, nullptr},
        {"renamed",
         [](TempFavorites& fav, const std::string& p) {
             rename(p.c_str(), fav.Path("renamed.url").c_str());
         },
         TReplaceOutcome::Gone, nullptr},
    };
    enum TMode { Exchange, NoExchange, InPlace };
    for (TMode mode : {Exchange, NoExchange, InPlace}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == Exchange     ? ", exchange"
                                                : mode == NoExchange ? ", no exchange"
                                                                     : ", in place"));
            TempFavorites fav;
            const std::string path = fav.File("s.url", Shortcut);
            if (mode == InPlace) {
                ASSERT_EQ(link(path.c_str(), fav.Path("link.url").c_str()), 0);
            }
            TFileVersion read;
            ASSERT_TRUE(ReadFileVersion(path, read));
            ASSERT_EQ(read.Bytes, Shortcut);
            FileFaults().NoExchange = mode == NoExchange;
            TReplaceOutcome outcome;
            {
                TMeddle meddle([&](const std::string& p) {
                    if (c.meddle) c.meddle(fav, p);
                });
                outcome = ReplaceFileVersion(path, read, Shortcut + Results);
            }
            FileFaults().NoExchange = false;
            EXPECT_EQ(outcome, c.outcome);
            const std::string want = !c.expected                              ? ""
                                     : c.expected == std::string("new")       ? Shortcut + Results
                                     : c.expected == std::string("appended")  ? appended
                                     : c.expected == std::string("same size") ? sameSize
                                     : c.expected == std::string("edited")    ? edited
                                                                              : Shortcut;
            if (c.expected) {
                EXPECT_EQ(fav.Read("s.url"), want);
            } else {
                EXPECT_FALSE(fav.Exists("s.url")) << "made anew";
            }
            if (fav.Exists("renamed.url")) {
                EXPECT_EQ(fav.Read("renamed.url"), Shortcut);
            }
            EXPECT_TRUE(TempFiles(fav.Root()).empty());
        }
    }
}

// A file that is no longer what was read is never replaced, even before any exchange.
TEST(ReplaceFileVersion, AMissingFileOrDanglingLinkIsNeverMade) {
    TempFavorites fav;
    const std::string path = fav.File("s.url", Shortcut);
    TFileVersion read;
    ASSERT_TRUE(ReadFileVersion(path, read));
    unlink(path.c_str());
    EXPECT_EQ(ReplaceFileVersion(path, read, Shortcut + Results), TReplaceOutcome::Gone);
    EXPECT_FALSE(fav.Exists("s.url"));
    fav.Symlink("s.url", "missing.url");
    EXPECT_EQ(ReplaceFileVersion(path, read, Shortcut + Results), TReplaceOutcome::Gone);
    EXPECT_FALSE(fav.Exists("missing.url"));
    EXPECT_EQ(ReplaceFileVersion(fav.Path("no/such.url"), read, "x"), TReplaceOutcome::Gone);
}

// The exchange's kill points: before it the old file, after it the new one, with the old
// one under the temporary name until it is removed; a later save removes what is left.
TEST(ReplaceFileVersion, EveryKillPointLeavesTheOldOrTheNewFile) {
    for (int stop = 1; stop <= 7; ++stop) {
        SCOPED_TRACE("stopped after step " + std::to_string(stop));
        TempFavorites fav;
        const std::string path = fav.File("s.url", Shortcut);
        TFileVersion read;
        ASSERT_TRUE(ReadFileVersion(path, read));
        {
            TStopAfter stopAfter(stop);
            EXPECT_EQ(ReplaceFileVersion(path, read, Shortcut + Results), TReplaceOutcome::Failed);
        }
        EXPECT_EQ(fav.Read("s.url"), stop >= 6 ? Shortcut + Results : Shortcut);
        const std::vector<std::string> left = TempFiles(fav.Root());
        ASSERT_EQ(left.size(), stop == 5 || stop == 6 ? 1u : 0u);
        if (stop == 6) {
            EXPECT_EQ(fav.Read(left[0]), Shortcut) << "the old file";
        }

        ForgetCleanedFolders();
        EXPECT_TRUE(WriteFileAtomic(path, Shortcut + OtherResults));
        EXPECT_TRUE(TempFiles(fav.Root()).empty());
    }
}

// A run of replaces (a check's saves) reuses the old file an exchange takes out as the
// next temporary file, here and in another folder.
// Folders are not flushed for a kept file unless a test asks (see the flush test below),
// so that a file is reused on whatever file system the tests run.
class TReplaceRun {
public:
    using TFlushes = TFileFaults::TFolderFlushes;
    explicit TReplaceRun(TFlushes flushes = TFlushes::Never) {
        FileFaults().FolderFlushes = flushes;
        BeginReplaceRun();
    }
    ~TReplaceRun() {
        EndReplaceRun();
        FileFaults().FolderFlushes = TFlushes::AsNeeded;
    }
    TReplaceRun(const TReplaceRun&) = delete;
    TReplaceRun& operator=(const TReplaceRun&) = delete;
};

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TReplaceOutcome ReadAndReplace(const std::string& path, const std::string& bytes) {
    TFileVersion read;
    if (!ReadFileVersion(path, read)) return TReplaceOutcome::Failed;
    return ReplaceFileVersion(path, read, bytes);
}

// The reused file takes each target's own mode and attributes, never the last one's, and
// nothing of it is left when the run ends.
TEST(ReplaceRun, AReusedFileTakesTheNextFilesOwnModeAndAttributes) {
    TempFavorites fav;
    const std::string a = fav.File("a.url", Shortcut), b = fav.File("b.url", Shortcut),
                      c = fav.File("sub/c.url", Shortcut);
    ASSERT_EQ(chmod(a.c_str(), 0640), 0);
    ASSERT_EQ(chmod(b.c_str(), 0604), 0);
    ASSERT_EQ(chmod(c.c_str(), 0600), 0);
    const bool xattrs = setxattr(a.c_str(), "user.zv", "1", 1, 0) == 0;
    fav.File("sub/.zv-Stale1", "left by a kill");  // goes though sub's first save reuses
    ForgetCleanedFolders();
    {
        TReplaceRun run;
        const ino_t oldA = InodeOf(a), oldB = InodeOf(b);
        ASSERT_EQ(ReadAndReplace(a, Shortcut + Results), TReplaceOutcome::Replaced);
        ASSERT_EQ(ReadAndReplace(b, Shortcut + OtherResults), TReplaceOutcome::Replaced);
        EXPECT_EQ(InodeOf(b), oldA) << "a's old file reused for b";
        ASSERT_EQ(ReadAndReplace(c, Shortcut + Results), TReplaceOutcome::Replaced);
        EXPECT_EQ(InodeOf(c), oldB) << "moved into the other folder";
        EXPECT_TRUE(TempFiles(fav.Root()).empty()) << "nothing left where it was";
    }
    EXPECT_EQ(fav.Read("a.url"), Shortcut + Results);
    EXPECT_EQ(fav.Read("b.url"), Shortcut + OtherResults);
    EXPECT_EQ(fav.Read("sub/c.url"), Shortcut + Results);
    struct stat st {};
    for (const auto& [path, mode] : {std::pair{a, 0640}, {b, 0604}, {c, 0600}}) {
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode)) << path;
        EXPECT_EQ(st.st_nlink, 1u) << path;
    }
    if (xattrs) {
        char value[4];
        EXPECT_EQ(getxattr(a.c_str(), "user.zv", value, sizeof value), 1);
        EXPECT_LT(getxattr(b.c_str(), "user.zv", value, sizeof value), 0) << "a's attribute on b";
        EXPECT_LT(getxattr(c.c_str(), "user.zv", value, sizeof value), 0);
    }
    EXPECT_TRUE(TempFiles(fav.Root()).empty());
    EXPECT_TRUE(TempFiles(fav.Path("sub")).empty());
}

// Where the file system does not put an exchange on disk with the next flush of another
// file (no journal), the old file that an exchange took out is written into (kept for a
// later save) or freed (removed) only after a flush of its folder that began after the
// exchange, else a crash could leave a shortcut's name on another shortcut's text. One
// flush covers many exchanges, and the old files are still reused.
int currentSave = 0;
std::vector<int> flushedInSave;  // the save during which each folder flush ran
size_t flushesBeforeExchange = 0;

void NoteFlush(const std::string&) {
    flushedInSave.push_back(currentSave);
}

// Three rounds over the files, the last with shorter texts, so that a kept file written over
// is also cut short.
constexpr int FlushTestFiles = 200;
std::string TextOfSave(int save) {
    return Shortcut + (save < 2 * FlushTestFiles ? Results : OtherResults) + std::to_string(save);
}

TEST(ReplaceRun, AnOldFileIsWrittenIntoOrFreedOnlyAfterItsFolderIsFlushed) {
    TempFavorites fav;
    constexpr int Saves = 3 * FlushTestFiles;
    std::vector<std::string> paths;
    paths.reserve(FlushTestFiles);
    for (int i = 0; i < FlushTestFiles; ++i)
        paths.push_back(fav.File("s" + std::to_string(i) + ".url", Shortcut));
    flushedInSave.clear();
    FileFaults().AfterFolderFlush = NoteFlush;
    FileFaults().BeforeReplace = [](const std::string&) {
        flushesBeforeExchange = flushedInSave.size();
    };
    std::map<ino_t, int> oldFileOf;  // each old file an exchange took out, by its save
    int reuses = 0;
    {
        TReplaceRun run(TReplaceRun::TFlushes::Always);
        for (currentSave = 0; currentSave < Saves; ++currentSave) {
            const std::string& path = paths[static_cast<size_t>(currentSave) % paths.size()];
            const ino_t before = InodeOf(path);
            ASSERT_EQ(ReadAndReplace(path, TextOfSave(currentSave)), TReplaceOutcome::Replaced);
            if (auto it = oldFileOf.find(InodeOf(path)); it != oldFileOf.end()) {
                ++reuses;
                const auto flushes =
                    flushedInSave.begin() + static_cast<std::ptrdiff_t>(flushesBeforeExchange);
                EXPECT_TRUE(std::any_of(flushedInSave.begin(), flushes,
                                        [&](int save) { return save >= it->second; }))
                    << "save " << currentSave << " wrote into the old file of save " << it->second
                    << " before a flush covered that exchange";
                oldFileOf.erase(it);
            }
            oldFileOf[before] = currentSave;
        }
        currentSave = Saves;
    }
    EXPECT_GT(reuses, Saves / 2) << "old files are still reused";
    EXPECT_LT(flushedInSave.size(), static_cast<size_t>(Saves / 10)) << "one flush covers many";
    EXPECT_EQ(flushedInSave.back(), Saves) << "the old files left are removed after a flush";
    EXPECT_TRUE(TempFiles(fav.Root()).empty());

    // Outside a run the old file is removed at once, after a flush.
    const size_t flushes = flushedInSave.size();
    FileFaults().FolderFlushes = TFileFaults::TFolderFlushes::Always;
    ASSERT_EQ(ReadAndReplace(paths[0], Shortcut + OtherResults), TReplaceOutcome::Replaced);
    EXPECT_EQ(flushedInSave.size(), flushes + 1);
    FileFaults().FolderFlushes = TFileFaults::TFolderFlushes::AsNeeded;
    FileFaults().BeforeReplace = nullptr;
    EXPECT_EQ(fav.Read("s0.url"), Shortcut + OtherResults);
    for (int i = 1; i < FlushTestFiles; ++i)
        EXPECT_EQ(fav.Read("s" + std::to_string(i) + ".url"), TextOfSave(2 * FlushTestFiles + i))
            << i;

    // Nothing on a tmpfs outlives a crash: no flush there.
    const char* shm = "/dev/shm";
    struct stat st {};
    if (stat(shm, &st) == 0 && S_ISDIR(st.st_mode) && access(shm, W_OK) == 0) {
        const char* given = std::getenv("TMPDIR");
        const std::string tmpdir = given ? given : "";
        setenv("TMPDIR", shm, 1);
        TempFavorites memory;
        if (given)
            setenv("TMPDIR", tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        const std::string e = memory.File("e.url", Shortcut);
        flushedInSave.clear();
        {
            TReplaceRun run(TReplaceRun::TFlushes::AsNeeded);
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(ReadAndReplace(e, Shortcut + Results), TReplaceOutcome::Replaced);
        }
        EXPECT_TRUE(flushedInSave.empty());
    }
    FileFaults().AfterFolderFlush = nullptr;
}

// A kept file moves into another folder as a link there and then the removal of its old
// name; a kill between the two leaves it empty under two temporary names, and the next
// saves into the two folders remove both. A temporary name of a file with text and another
// link is never ours: it stays.
TEST(ReplaceRun, AMoveKilledHalfwayLeavesNothingAfterTheNextSaves) {
    TempFavorites fav;
    const std::string a = fav.File("a.url", Shortcut), c = fav.File("sub/c.url", Shortcut);
    fav.File(".zv-Moved1", "");
    ASSERT_EQ(link(fav.Path(".zv-Moved1").c_str(), fav.Path("sub/.zv-Moved1").c_str()), 0);
    fav.File("sub/.zv-Linked", "a file of someone's");
    ASSERT_EQ(link(fav.Path("sub/.zv-Linked").c_str(), fav.Path("linked.txt").c_str()), 0);
    ForgetCleanedFolders();
    EXPECT_TRUE(WriteFileAtomic(a, Shortcut + Results));
    EXPECT_TRUE(WriteFileAtomic(c, Shortcut + Results));
    EXPECT_TRUE(TempFiles(fav.Root()).empty());
    EXPECT_EQ(TempFiles(fav.Path("sub")), std::vector<std::string>{".zv-Linked"});
    EXPECT_EQ(fav.Read("linked.txt"), "a file of someone's");
}

// A program that still has the old file open may write into it after the exchange: that
// file is removed, never reused, so the late write cannot land in another shortcut.
TEST(ReplaceRun, AnOldFileOpenElsewhereIsNeverReused) {
    TempFavorites fav;
    const std::string a = fav.File("a.url", Shortcut), b = fav.File("b.url", Shortcut);
    const std::string late = "[InternetShortcut]\r\nURL=http://late.example/\r\n";
    {
        TReplaceRun run;
        const int editor = open(a.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(editor, 0);
        ASSERT_EQ(ReadAndReplace(a, Shortcut + Results), TReplaceOutcome::Replaced);
        ASSERT_EQ(ReadAndReplace(b, Shortcut + OtherResults), TReplaceOutcome::Replaced);
        EXPECT_EQ(pwrite(editor, late.data(), late.size(), 0), static_cast<ssize_t>(late.size()));
        close(editor);
    }
    EXPECT_EQ(fav.Read("a.url"), Shortcut + Results);
    EXPECT_EQ(fav.Read("b.url"), Shortcut + OtherResults);
    EXPECT_TRUE(TempFiles(fav.Root()).empty());
}

// A kill at any step of a replace that reuses a file: the file is its old or its new text,
// and what is left goes at the next run's first save into the folder.
TEST(ReplaceRun, EveryKillPointOfAReuseLeavesTheOldOrTheNewFile) {
    for (int stop = 1; stop <= 7; ++stop) {
        SCOPED_TRACE("stopped after step " + std::to_string(stop));
        TempFavorites fav;
        const std::string a = fav.File("a.url", Shortcut), b = fav.File("b.url", Shortcut);
        {
            TReplaceRun run;
            ASSERT_EQ(ReadAndReplace(a, Shortcut + Results), TReplaceOutcome::Replaced);
            const ino_t reused = InodeOf(fav.Path(TempFiles(fav.Root()).at(0)));
            TStopAfter stopAfter(stop);
            EXPECT_EQ(ReadAndReplace(b, Shortcut + Results), TReplaceOutcome::Failed);
            if (stop >= 6) {
                EXPECT_EQ(InodeOf(b), reused);
            }
        }
        EXPECT_EQ(fav.Read("b.url"), stop >= 6 ? Shortcut + Results : Shortcut);
        EXPECT_EQ(fav.Read("a.url"), Shortcut + Results);

        ForgetCleanedFolders();
        EXPECT_TRUE(WriteFileAtomic(b, Shortcut + OtherResults));
        EXPECT_TRUE(TempFiles(fav.Root()).empty());
    }
}

// Root gives a temporary file the owner of the file it replaces, and the exchange leaves
// the old file (with its owner) under the temporary name: after a kill at either point,
// the clean-up knows them for ours by the owner of the folder's shortcuts.
TEST(AtomicReplace, StaleTemporaryFilesOfTheShortcutsOwnerAreRemoved) {
    if (geteuid() != 0) GTEST_SKIP() << "only root gives files to another user";
    const passwd* pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "no user nobody";
    for (int stop : {2, 5, 6}) {
        SCOPED_TRACE("stopped after step " + std::to_string(stop));
        TempFavorites fav;
        const std::string path = fav.File("s.url", Shortcut);
        ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
        {
            TStopAfter stopAfter(stop, true);  // named from the start
            if (stop == 6) {
                TFileVersion read;
                ASSERT_TRUE(ReadFileVersion(path, read));
                EXPECT_EQ(ReplaceFileVersion(path, read, Shortcut + Results),
                          TReplaceOutcome::Failed);
            } else {
                EXPECT_FALSE(WriteFileAtomic(path, Shortcut + Results));
            }
        }
        const std::vector<std::string> left = TempFiles(fav.Root());
        ASSERT_EQ(left.size(), 1u);
        struct stat st {};
        ASSERT_EQ(stat(fav.Path(left[0]).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, pw->pw_uid);
        // Not the owner of any shortcut here: someone else's file, kept.
        fav.File(".zv-Other1", "someone else's");
        ASSERT_EQ(chown(fav.Path(".zv-Other1").c_str(), pw->pw_uid + 1, pw->pw_gid), 0);

        ForgetCleanedFolders();
        EXPECT_TRUE(WriteFileAtomic(path, Shortcut + OtherResults));
        EXPECT_EQ(TempFiles(fav.Root()), std::vector<std::string>{".zv-Other1"});
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, pw->pw_uid);
    }
}

}  // namespace
}  // namespace zv
