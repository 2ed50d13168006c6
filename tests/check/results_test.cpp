#include "check/results.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "check/filelocks.h"
#include "check/work.h"
#include "model/checkdate.h"
#include "model/favorites.h"
#include "model/profile.h"
#include "settings/option.h"
#include "support/env.h"
#include "support/fakeview.h"
#include "support/favtree.h"
#include "support/hostilefiles.h"
#include "support/meddle.h"
#include "support/resultfixture.h"

namespace zv {
namespace {

using test::FakeNode;
using test::FakeRow;
using test::TempFavorites;

// Restores the switches that these tests turn.
class ResultsTest : public ::testing::Test {
protected:
    void TearDown() override {
        Option.InitCheckClear = 1;
        Option.ON_IEBugFix = true;
        Option.ON_NetScapeFix = true;
        Option.OffAutoSaveResult = false;
    }

    // A writable shortcut entry on a file with these bytes.
    std::unique_ptr<TURLInfo> Entry(const std::string& bytes, const std::string& name = "s.url") {
        return test::ScannedEntry(fav, bytes, name);
    }
    static void Fill(TURLInfo& e) { test::FillResult(e); }

    // The section exactly as SaveResult writes the fields of Fill.
    static constexpr const char* FilledSection =
        "[Zorvane]\r\n"
        "HTTPStat=404\r\n"
        "HTTPStatText=Not Found\r\n"
        "Size=5120\r\n"
        "Server=Apache/2.4\r\n"
        "Date=2001/ 3/ 5 09:07:02\r\n"
        "FileTimeLow=-2023380019\r\n"
        "FileTimeHigh=29402550\r\n"
        "Stat=-1\r\n"
        "CheckDate=2001/03/05 9:07:02\r\n";

    TempFavorites fav;
};

TEST_F(ResultsTest, StatTexts) {
    EXPECT_STREQ(StatText(StatUnchecked), "----");
    EXPECT_STREQ(StatText(StatChecking), "チェック中");
    EXPECT_STREQ(StatText(StatValid), "有効");
    EXPECT_STREQ(StatText(StatInvalid), "無効");
    EXPECT_STREQ(StatText(StatNoResponse), "無応答");
    for (int32_t other : {5, -3, 2, 998, 1000, INT32_MIN}) EXPECT_STREQ(StatText(other), "----");
}

TEST_F(ResultsTest, ResetClearsHeadersOnlyWhenAsked) {
    for (bool clear : {true, false}) {
        TURLInfo e;
        Fill(e);
        ResetResult(e, clear);
        EXPECT_EQ(e.HTTPStat, 0);
        EXPECT_EQ(e.HTTPStatText, "");
        EXPECT_EQ(e.Stat, StatChecking);
        EXPECT_EQ(e.CheckDate, 0);
        EXPECT_EQ(e.Size, clear ? -1 : 5120);
        EXPECT_EQ(e.Server, clear ? "" : "Apache/2.4");
        EXPECT_EQ(e.Date, clear ? "" : "2001/ 3/ 5 09:07:02");
        EXPECT_EQ(e.FileTime, clear ? 0u : 0x01C0A5B6'8765ABCDull);
    }
}

TEST_F(ResultsTest, ColumnTextsByTag) {
    struct Case {
        int32_t stat, size;
        const char *sizeText, *dateText, *serverText, *verdict;
    } cases[] = {
        {StatUnchecked, 10, "----", "----", "----", "----"},
        {StatChecking, 10, "----", "----", "----", "チェック中"},
        {StatValid, 10, "10", "D", "S", "有効"},
        {StatValid, -1, "", "D", "S", "有効"},  // no Content-Length: empty, not -1
        {StatInvalid, 0, "0", "D", "S", "無効"},
        {StatNoResponse, -1, "", "D", "S", "無応答"},
        {5, 7, "7", "D", "S", "----"},  // hand-edited verdict
    };
    for (const auto& c : cases) {
        TURLInfo e;
        e.Title = "T";
        e.URL = "http://u/";
        e.Stat = c.stat;
        e.Size = c.size;
        e.Date = "D";
        e.Server = "S";
        EXPECT_EQ(EntryColumnText(e, TagTitle), "T");
        EXPECT_EQ(EntryColumnText(e, TagURL), "http://u/");
        EXPECT_EQ(EntryColumnText(e, TagSize), c.sizeText) << c.stat;
        EXPECT_EQ(EntryColumnText(e, TagDate), c.dateText) << c.stat;
        EXPECT_EQ(EntryColumnText(e, TagServer), c.serverText) << c.stat;
        EXPECT_EQ(EntryColumnText(e, TagStat), c.verdict) << c.stat;
        EXPECT_EQ(EntryColumnText(e, 42), "") << "a tag without a column";
    }
}

TEST_F(ResultsTest, ShowResultRedrawsRowAndNode) {
    TURLInfo e;
    e.Stat = StatValid;
    e.Size = 3;
    e.Server = "srv";
    FakeRow row(&e, {0, 99, 4, 1, 42, 2});  // reordered, with an unknown tag
    FakeNode node;
    e.Item = &row;
    e.Node = &node;
    ShowResult(e);
    EXPECT_EQ(row.UpdateCount, 1);
    EXPECT_EQ(node.InvalidateCount, 1);
    EXPECT_EQ(row.SubItem(0), "有効");
    EXPECT_EQ(row.SubItem(1), "srv");
    EXPECT_EQ(row.SubItem(3), "");
    EXPECT_EQ(row.SubItem(4), "3");

    TURLInfo alone;  // neither listed nor in the tree: nothing to do, nothing breaks
    ShowResult(alone);
}

TEST_F(ResultsTest, SaveWritesTheSectionAtTheEndKeepingEverythingElse) {
    auto e = Entry(
        "[InternetShortcut]\r\nURL=http://a/\r\n"
        "[Zorvane]\r\nStat=1\r\nOld=x\r\n"
        "[Other]\r\nkey=value\r\n");
    Fill(*e);
    SaveResult(*e);
    // A key the save does not write stays, after the result's.
    EXPECT_EQ(fav.Read("s.url"), std::string("[InternetShortcut]\r\nURL=http://a/\r\n"
                                             "[Other]\r\nkey=value\r\n") +
                                     FilledSection + "Old=x\r\n");

    TURLInfo back;
    InitShortcut(back, fav.Path("s.url"));
    EXPECT_EQ(back.URL, "http://a/");
    EXPECT_EQ(back.HTTPStat, 404);
    EXPECT_EQ(back.HTTPStatText, "Not Found");
    EXPECT_EQ(back.Size, 5120);
    EXPECT_EQ(back.Server, "Apache/2.4");
    EXPECT_EQ(back.Date, "2001/ 3/ 5 09:07:02");
    EXPECT_EQ(back.FileTime, e->FileTime);
    EXPECT_EQ(back.Stat, StatInvalid);
    EXPECT_DOUBLE_EQ(back.CheckDate, e->CheckDate);
}

// The file after one save, for each combination of the two repairs: the same bytes as the
// repairs and the section write applied to the file one after another.
TEST_F(ResultsTest, RepairsOfNulBytesAndLineEnds) {
    static const char raw[] = "[InternetShortcut]\nURL=http://a/\n\0x\rk=v";
    const std::string withNul(raw, sizeof raw - 1);
    struct Case {
        bool nulFix, lineFix;
        std::string input, expected;
    } cases[] = {
        {true, true, withNul, "[InternetShortcut]\r\nURL=http://a/\r\n x\r\nk=v\r\n"},
        {true, false, withNul, "[InternetShortcut]\nURL=http://a/\n x\rk=v\n"},
        {false, true, withNul,
         std::string("[InternetShortcut]\r\nURL=http://a/\r\n\0x\r\nk=v\r\n", 44)},
        {false, false, withNul, withNul + "\n"},
        // Mixed ends: CR LF, lone CR, lone LF, CR CR LF (an empty line), none at the end.
        {true, true, "[InternetShortcut]\r\nURL=http://a/\r[X]\n\r\r\nlast",
         "[InternetShortcut]\r\nURL=http://a/\r\n[X]\r\n\r\n\r\nlast\r\n"},
        {true, true, "", ""},
    };
    for (const auto& c : cases) {
        Option.ON_IEBugFix = c.nulFix;
        Option.ON_NetScapeFix = c.lineFix;
        auto e = Entry(c.input);
        Fill(*e);
        SaveResult(*e);
        std::string section = FilledSection;
        if (!c.lineFix && c.input.find("\r\n") == std::string::npos) {
            // New lines take the file's own line-end style.
            std::string lf;
            for (char ch : section)
                if (ch != '\r') lf += ch;
            section = lf;
        }
        EXPECT_EQ(fav.Read("s.url"), c.expected + section)
            << "nul " << c.nulFix << " lines " << c.lineFix;
    }
}

TEST_F(ResultsTest, NulRepairKeepsTheLengthOfABinaryFile) {
    Option.ON_NetScapeFix = false;
    std::string bytes(2560, 'a');
    bytes[100] = '\0';
    bytes[2100] = '\0';
    bytes = "[InternetShortcut]\r\nURL=http://a/\r\n" + bytes + "\r\n";
    auto e = Entry(bytes);
    Fill(*e);
    SaveResult(*e);
    std::string after = fav.Read("s.url");
    std::string expected = bytes;
    expected[35 + 100] = ' ';
    expected[35 + 2100] = ' ';
    EXPECT_EQ(after, expected + FilledSection);
}

TEST_F(ResultsTest, ReadOnlyEntriesAreNeverWritten) {
    const std::string bytes = "[InternetShortcut]\r\nURL=http://a/\r\n[Zorvane]\r\nStat=1\r\n";
    fav.File("locked.url", bytes);
    fav.Chmod("locked.url", 0444);
    TURLInfo locked;
    InitShortcut(locked, fav.Path("locked.url"));
    ASSERT_TRUE(locked.Attr & AttrReadOnly);
    Fill(locked);
    SaveResult(locked);
    EXPECT_EQ(fav.Read("locked.url"), bytes);

    for (int32_t attr : {63, -1, AttrArchive | AttrReadOnly}) {
        auto e = Entry(bytes);
        e->Attr = attr;
        Fill(*e);
        SaveResult(*e);
        EXPECT_EQ(fav.Read("s.url"), bytes) << attr;
    }
}

TEST_F(ResultsTest, SaveNeverCreatesOrRecreatesAFile) {
    auto e = Entry("[InternetShortcut]\r\nURL=http://a/\r\n");
    unlink(fav.Path("s.url").c_str());
    Fill(*e);
    SaveResult(*e);
    EXPECT_FALSE(fav.Exists("s.url"));

    TURLInfo folderLike;  // a path that is a folder is not a file to write
    InitShortcut(folderLike, fav.Folder("dir.url"));
    folderLike.Attr = AttrArchive;
    Fill(folderLike);
    SaveResult(folderLike);
    EXPECT_EQ(FileGetAttr(fav.Path("dir.url")), AttrDirectory);
}

// Another program edits, renames or deletes the shortcut at the moment before the save
// replaces it: its edit stays and the result goes into the edited text; a file gone from
// its path is left alone, neither made anew nor reported; a file that changes at every try
// is reported unsaved, with every edit kept. By a rename and in place (a hard link).
TEST_F(ResultsTest, SaveKeepsWhatAnotherProgramDidMeanwhile) {
    const std::string before = "[InternetShortcut]\r\nURL=http://a/\r\n";
    auto put = [](const std::string& path, const std::string& bytes) {
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    };
    auto append = [](const std::string& path, const std::string& bytes) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    };
    struct TCase {
        const char* name;
        std::function<void(const std::string&)> meddle;
        bool everyTry;
        const char* expected;  // the file afterwards (then the section); null: none at the path
        bool unsaved;
    } cases[] = {
        {"section appended", [&](const std::string& p) { append(p, "[Notes]\r\nk=v\r\n"); }, false,
         "[InternetShortcut]\r\nURL=http://a/\r\n[Notes]\r\nk=v\r\n", false},
        {"URL edited",
         [&](const std::string& p) { put(p, "[InternetShortcut]\r\nURL=http://b/\r\n"); }, false,
         "[InternetShortcut]\r\nURL=http://b/\r\n", false},
        {"deleted", [](const std::string& p) { unlink(p.c_str()); }, false, nullptr, false},
        {"renamed", [](const std::string& p) { rename(p.c_str(), (p + ".moved").c_str()); }, false,
         nullptr, false},
        {"changed at every try", [&](const std::string& p) { append(p, "x=1\r\n"); }, true,
         "[InternetShortcut]\r\nURL=http://a/\r\nx=1\r\nx=1\r\nx=1\r\n", true},
    };
    int n = 0;
    for (bool linked : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (linked ? ", hard-linked" : ""));
            const std::string name = "s" + std::to_string(n++) + ".url";
            auto e = Entry(before, name);
            if (linked) {
                ASSERT_EQ(link(e->Path().c_str(), (e->Path() + ".link").c_str()), 0);
            }
            Fill(*e);
            const size_t unsaved = Work.Unsaved().size();
            {
                test::TMeddle meddle(c.meddle, !c.everyTry);
                SaveResult(*e);
            }
            if (c.expected) {
                EXPECT_EQ(fav.Read(name), c.unsaved ? std::string(c.expected)
                                                    : c.expected + std::string(FilledSection));
            } else {
                EXPECT_FALSE(fav.Exists(name)) << "made anew";
            }
            if (fav.Exists(name + ".moved")) {
                EXPECT_EQ(fav.Read(name + ".moved"), before);
            }
            const std::vector<std::string> now = Work.Unsaved();
            EXPECT_EQ(std::count(now.begin(), now.end(), e->Path()), c.unsaved ? 1 : 0);
            EXPECT_EQ(now.size(), unsaved + (c.unsaved ? 1 : 0));
        }
    }
}

TEST_F(ResultsTest, UnreadableFileIsLeftAlone) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not deny root";
    auto e = Entry("[InternetShortcut]\r\nURL=http://a/\r\n");
    fav.Chmod("s.url", 0200);  // writable, not readable
    Fill(*e);
    SaveResult(*e);
    fav.Chmod("s.url", 0644);
    EXPECT_EQ(fav.Read("s.url"), "[InternetShortcut]\r\nURL=http://a/\r\n");
}

TEST_F(ResultsTest, DuplicateSectionsCollapseIntoOneAtTheEnd) {
    std::string bytes = "[InternetShortcut]\r\nURL=http://a/\r\n";
    for (int i = 0; i < 1000; ++i)
        bytes += "[Zorvane]\r\nStat=" + std::to_string(i) + "\r\n[Keep" + std::to_string(i) +
                 "]\r\nk=v\r\n";
    auto e = Entry(bytes);
    EXPECT_EQ(e->Stat, 0);  // the first copy counts
    Fill(*e);
    SaveResult(*e);
    std::string after = fav.Read("s.url");
    std::string expected = "[InternetShortcut]\r\nURL=http://a/\r\n";
    for (int i = 0; i < 1000; ++i) expected += "[Keep" + std::to_string(i) + "]\r\nk=v\r\n";
    EXPECT_EQ(after, expected + FilledSection);
}

// Whatever a shortcut file holds, a save keeps its URL and every other section readable.
TEST_F(ResultsTest, SaveOnHostileFilesLosesNothing) {
    for (bool nulFix : {true, false}) {
        for (bool lineFix : {true, false}) {
            Option.ON_IEBugFix = nulFix;
            Option.ON_NetScapeFix = lineFix;
            int n = 0;
            for (const auto& bytes : test::HostileShortcutFiles()) {
                SCOPED_TRACE(testing::Message()
                             << "file " << n++ << " nul " << nulFix << " lines " << lineFix);
                auto e = Entry(bytes);
                ASSERT_EQ(e->URL, test::HostileURL);
                Fill(*e);
                SaveResult(*e);
                TProfileText after(fav.Read("s.url"));
                EXPECT_EQ(after.Read("InternetShortcut", "URL"), test::HostileURL);
                EXPECT_EQ(after.Read("Other", "k"), "v");
                EXPECT_EQ(after.Read("Zorvane", "Stat"), "-1");
                EXPECT_EQ(after.Read("Zorvane", "CheckDate"), "2001/03/05 9:07:02");
                const std::string& out = after.Bytes();
                EXPECT_EQ(out.find("[Zorvane]"), out.rfind("[Zorvane]")) << "one section only";
            }
        }
    }
}

// Two saves of one file never overlap, however the file is named (a hard link, a symbolic
// link); saves of other files do not wait. While the file's lock is held elsewhere, a save
// waits and writes nothing. (A slow machine could only let this pass wrongly, never fail
// wrongly.)
TEST_F(ResultsTest, SaveWaitsForTheLockOfItsFileOnly) {
    const std::string bytes = "[InternetShortcut]\r\nURL=http://a/\r\n";
    auto e = Entry(bytes);
    Fill(*e);
    ASSERT_EQ(::link(fav.Path("s.url").c_str(), fav.Path("hard.url").c_str()), 0);
    ASSERT_EQ(::symlink(fav.Path("s.url").c_str(), fav.Path("soft.url").c_str()), 0);
    auto other = Entry(bytes, "other.url");
    Fill(*other);
    for (const char* name : {"s.url", "hard.url", "soft.url"}) {
        SCOPED_TRACE(name);
        fav.File("s.url", bytes);  // the same inode, the hard link stays
        // Files share a lock now and then by chance; the other file must not.
        fav.File("other.url", bytes);
        for (int spare = 0; TFileLocks::ShareLock(fav.Path("other.url"), fav.Path(name)); ++spare) {
            // Kept aside, so that the new file cannot take its inode again.
            const std::string aside = fav.Path("other.aside" + std::to_string(spare));
            ASSERT_EQ(std::rename(fav.Path("other.url").c_str(), aside.c_str()), 0);
            fav.File("other.url", bytes);
        }
        std::atomic<bool> done{false};
        auto hold = Work.Lock.Hold(fav.Path(name));
        std::thread saver([&] {
            SaveResult(*e);
            done = true;
        });
        SaveResult(*other);  // another file: at once
        EXPECT_EQ(fav.Read("other.url"), bytes + FilledSection);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done);
        EXPECT_EQ(fav.Read("s.url"), bytes);
        hold.unlock();
        saver.join();
        EXPECT_TRUE(done);
        EXPECT_EQ(fav.Read("s.url"), bytes + FilledSection);
    }
}

TEST_F(ResultsTest, LineBreaksFromTheServerStayInsideTheValue) {
    auto e = Entry("[InternetShortcut]\r\nURL=http://a/\r\n");
    Fill(*e);
    e->Server = "evil\r\n[InternetShortcut]\r\nURL=http://b/";
    e->HTTPStatText = "  padded  ";
    SaveResult(*e);
    TURLInfo back;
    InitShortcut(back, fav.Path("s.url"));
    EXPECT_EQ(back.URL, "http://a/");
    EXPECT_EQ(back.Server, "evil  [InternetShortcut]  URL=http://b/");
    EXPECT_EQ(back.HTTPStatText, "  padded  ");
    EXPECT_EQ(back.Stat, StatInvalid);
}

// A worker resets and saves while the main thread shows the same entry: the sanitizer
// build sees every shared field under a lock.
TEST_F(ResultsTest, WorkerAndMainThreadShareTheResultFields) {
    auto e = Entry("[InternetShortcut]\r\nURL=http://a/\r\n");
    FakeRow row(e.get());
    e->Item = &row;
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            ResetResult(*e, true);
            std::lock_guard<std::mutex> lock(e->ResultLock);
            e->Server = "server " + std::to_string(i);
            e->Stat = i % 2 ? StatValid : StatInvalid;
        }
        SaveResult(*e, TFileRepairs{});
    });
    for (int i = 0; i < 200; ++i) ShowResult(*e);
    worker.join();
    ShowResult(*e);
    EXPECT_EQ(row.SubItem(3), "server 199");
    EXPECT_EQ(row.SubItem(4), "有効");
    TURLInfo back;
    InitShortcut(back, fav.Path("s.url"));
    EXPECT_EQ(back.Server, "server 199");
}

}  // namespace
}  // namespace zv
