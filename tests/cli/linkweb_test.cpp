// Recursive walks of zorvane-cli over symbolic links: each real folder is entered once per
// walk, and a folder reached again is named in the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/clirun.h"
#include "support/favtree.h"
#include "support/http_server.h"

namespace {

using zv::test::CliRun;
using zv::test::Reply;
using zv::test::RunCli;
using zv::test::TempFavorites;
using zv::test::THttpServer;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct TWebCase {
    const char* name;
    // Builds the tree under dir; the walks start at dir/root.
    std::function<void(TempFavorites& dir, const std::string& url)> build;
    size_t folderLines, shortcutLines, again;
};

const TWebCase WebCases[] = {
    {"plain tree",
     [](TempFavorites& d, const std::string& url) {
         d.Shortcut("root/A/s1.url", url);
         d.Shortcut("root/A/B/s2.url", url);
         d.Shortcut("root/C/s3.url", url);
     },
     3, 3, 0},
    {"self link",
     [](TempFavorites& d, const std::string& url) {
         d.Shortcut("root/A/s.url", url);
         d.Symlink("root/A/self", ".");
     },
     2, 1, 1},
    {"link pair",
     [](TempFavorites& d, const std::string& url) {
         d.Shortcut("root/A/a.url", url);
         d.Shortcut("root/B/b.url", url);
         d.Symlink("root/A/toB", "../B");
         d.Symlink("root/B/toA", "../A");
     },
     4, 2, 2},  // A, A/toB (B), A/toB/toA (again), B (again)
    {"link to ..",
     [](TempFavorites& d, const std::string& url) {
         d.Shortcut("root/r.url", url);
         d.Shortcut("root/A/s.url", url);
         d.Symlink("root/A/up", "..");
     },
     2, 2, 1},
    // 31 folders, each with a shortcut and two links to the next: 2^30 paths to the last.
    {"web of links",
     [](TempFavorites& d, const std::string& url) {
         for (int i = 0; i < 31; ++i) {
             const std::string w = "store/W" + std::to_string(i);
             d.Shortcut(w + "/s.url", url);
             if (i < 30) {
                 const std::string next = "../W" + std::to_string(i + 1);
                 d.Symlink(w + "/a", next);
                 d.Symlink(w + "/b", next);
             }
         }
         d.Symlink("root/start", "../store/W0");
     },
     1 + 2 * 30, 31, 30},
};

TEST(CliLinkWeb, TreeAndCheckEnterEachRealFolderOnce) {
    THttpServer server;
    ASSERT_TRUE(server.Listening());
    server.Route("/ok", Reply(200, "OK"));
    for (const TWebCase& c : WebCases) {
        SCOPED_TRACE(c.name);
        TempFavorites dir;
        c.build(dir, server.Url("/ok"));
        const std::string root = dir.Folder("root");

        CliRun tree = RunCli({"tree", root});
        EXPECT_EQ(tree.code, 0) << tree.err;
        EXPECT_EQ(Count(tree.out, "\n"), c.folderLines + c.shortcutLines) << tree.out;
        EXPECT_EQ(Count(tree.out, "/\n") + Count(tree.out, "/\t"), c.folderLines) << tree.out;
        EXPECT_EQ(Count(tree.out, "/\t(reached again, not entered)\n"), c.again) << tree.out;

        CliRun json = RunCli({"tree", "--format", "json", root});
        EXPECT_EQ(Count(json.out, "\"reached_again\":true"), c.again) << json.out;

        CliRun check = RunCli({"check", "--no-save", root});
        EXPECT_EQ(check.code, 0) << check.err;
        const std::string n = std::to_string(c.shortcutLines);
        EXPECT_NE(check.out.find("checked " + n + " of " + n + ":"), std::string::npos)
            << check.out;
        EXPECT_EQ(Count(check.err, ": reached again, not entered\n"), c.again) << check.err;
    }
}

}  // namespace

namespace {

// A chain of folders whose full paths grow past PATH_MAX, made relative to each folder's
// descriptor (a path that long cannot be named whole); a shortcut at every level.
int MakeDeepChain(const std::string& root, int levels, const std::string& url) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string text = "[InternetShortcut]\r\nURL=" + url + "\r\n";
    for (int i = 0; i < levels && fd >= 0; ++i) {
        const int file = openat(fd, "s.url", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || write(file, text.data(), text.size()) != ssize_t(text.size())) return -1;
        close(file);
        if (mkdirat(fd, "level-0123456789", 0755) != 0) return -1;
        const int next = openat(fd, "level-0123456789", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    return fd < 0 ? -1 : close(fd);
}

// The folders that cannot be listed are named, and the exit status says so; nothing is
// dropped without a word.
TEST(CliDeepTree, FoldersPastPathMaxAreReportedNotDropped) {
    THttpServer server;
    ASSERT_TRUE(server.Listening());
    server.Route("/ok", Reply(200, "OK"));
    TempFavorites dir;
    const std::string root = dir.Folder("root");
    // 17 bytes a level: PATH_MAX is reached some 240 levels down.
    ASSERT_EQ(MakeDeepChain(root, 300, server.Url("/ok")), 0);

    CliRun tree = RunCli({"tree", root});
    EXPECT_EQ(tree.code, 2);
    EXPECT_EQ(Count(tree.err, ": path too long, not listed\n"), 1u) << tree.err;
    const size_t listed = Count(tree.out, "level-0123456789/\n");
    EXPECT_GT(listed, 200u);
    EXPECT_LT(listed, 300u);
    // Every folder that was listed has its shortcut printed.
    EXPECT_EQ(Count(tree.out, "\t----\n"), listed);

    CliRun check = RunCli({"check", "--no-save", root});
    EXPECT_EQ(check.code, 2) << check.err;
    EXPECT_EQ(Count(check.err, ": path too long, not listed\n"), 1u) << check.err;

    CliRun duplicates = RunCli({"duplicates", root});
    EXPECT_EQ(duplicates.code, 2) << duplicates.err;
    EXPECT_EQ(Count(duplicates.err, ": path too long, not listed\n"), 1u) << duplicates.err;
    EXPECT_NE(check.out.find("checked " + std::to_string(listed)), std::string::npos) << check.out;
}

}  // namespace
