// The file layer as the scan uses it: short reads, and which entries named *.url are listed;
// and the export's replace, under the rules of every replace.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/favorites.h"
#include "platform/filefaults.h"
#include "platform/files.h"
#include "platform/outfile.h"
#include "settings/option.h"
#include "support/fakeview.h"
#include "support/favtree.h"
#include "support/smallfs.h"

namespace zv {
namespace {

using test::FakeNode;
using test::TempFavorites;

// Reads that return at most n bytes, as some file systems' do, for one test.
class TShortReads {
public:
    explicit TShortReads(size_t n) { FileFaults().MaxRead = n; }
    ~TShortReads() { FileFaults().MaxRead = 0; }
    TShortReads(const TShortReads&) = delete;
    TShortReads& operator=(const TShortReads&) = delete;
};

struct TScan {
    explicit TScan(const std::string& path) {
        InitFolder(entry, path);
        AttachNode(entry, &node);
        LoadChildren(entry);
    }
    ~TScan() { ClearChildren(entry); }
    std::vector<std::string> Titles() const { return node.ChildTexts(); }
    TURLInfo& Child(size_t i) const { return *node.Child(i)->Data(); }

    TURLInfo entry;
    FakeNode node;
};

TEST(FileLayer, ShortReadsAreContinuedToTheEnd) {
    TempFavorites fav;
    // The URL and the results come after more than a page of other lines.
    const std::string filler = "[Other]\r\n" + std::string(6000, 'x') + "\r\n";
    const std::string results =
        TempFavorites::ResultSection(404, "Not Found", 12, "srv", "d", 1, 2, -1, "2001/03/05");
    const std::string path =
        fav.File("s.url", filler + "[InternetShortcut]\r\nURL=http://late/\r\n" + results);
    const std::string whole = fav.Read("s.url");

    for (size_t most : {1, 7, 4096}) {
        SCOPED_TRACE(most);
        TShortReads shortReads(most);
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes));
        EXPECT_EQ(bytes, whole);

        TScan scan(fav.Root());
        ASSERT_EQ(scan.Titles(), std::vector<std::string>{"s"});
        EXPECT_EQ(scan.Child(0).URL, "http://late/");
        EXPECT_EQ(scan.Child(0).HTTPStat, 404);
        EXPECT_EQ(scan.Child(0).Server, "srv");

        TURLInfo direct;
        InitShortcut(direct, path);
        EXPECT_EQ(direct.URL, "http://late/");
        EXPECT_EQ(direct.Stat, StatInvalid);
    }
}

// Of the entries whose names end in .url: regular files and links to them, folders (as
// folders) and links whose target is missing (empty, read-only shortcuts) are listed;
// FIFOs, sockets and devices never are.
TEST(FileLayer, WhichEntriesNamedUrlAreListed) {
    TempFavorites fav;
    fav.Shortcut("file.url", "http://file/");
    fav.Shortcut("UPPER.URL", "http://upper/");
    fav.Symlink("link.url", "file.url");
    fav.Symlink("dangling.url", "missing.url");
    fav.Folder("folder.url");
    fav.File("plain.txt", "[InternetShortcut]\r\nURL=http://txt/\r\n");
    ASSERT_EQ(mkfifo(fav.Path("fifo.url").c_str(), 0644), 0);
    fav.Symlink("device.url", "/dev/null");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = fav.Path("socket.url");
    if (sockPath.size() < sizeof addr.sun_path) {
        sockPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    close(sock);

    TScan scan(fav.Root());
    EXPECT_EQ(scan.Titles(),
              (std::vector<std::string>{"folder.url", "dangling", "file", "link", "UPPER"}));
    EXPECT_EQ(scan.Child(0).IsURL, 0);
    EXPECT_EQ(scan.Child(1).URL, "");
    EXPECT_TRUE(scan.Child(1).Attr & AttrReadOnly);
    EXPECT_EQ(scan.Child(3).URL, "http://file/");
    EXPECT_EQ(scan.Child(4).URL, "http://upper/");
}

bool Export(const std::string& path, const std::string& bytes) {
    TOutFile out;
    if (!out.Open(path)) return false;
    out.Stream() << bytes;
    return out.Commit();
}

// An export is written as the profile writer writes: it keeps the file's owner, group,
// mode and extended attributes, and rewrites in place (same inode, any size) a file with
// other hard links or another user's file.
TEST(ExportReplace, KeepsOwnerAttributesAndHardLinks) {
    TempFavorites fav;
    const std::string big(10000, 'n');  // more than a page: an export may span pages
    const std::string linked = fav.File("linked.html", "old");
    ASSERT_EQ(link(linked.c_str(), fav.Path("other link.html").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(linked.c_str(), &before), 0);
    ASSERT_TRUE(Export(linked, big));
    struct stat after {};
    ASSERT_EQ(stat(linked.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fav.Read("other link.html"), big);
    ASSERT_TRUE(Export(linked, "short"));  // and shorter again
    EXPECT_EQ(fav.Read("other link.html"), "short");

    const std::string plain = fav.File("plain.html", "old");
    ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
    const bool attributes = setxattr(plain.c_str(), "user.zv-test", "kept", 4, 0) == 0;
    const bool root = geteuid() == 0;
    const passwd* pw = getpwnam("nobody");
    if (root && pw) {
        ASSERT_EQ(chown(plain.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
    ASSERT_TRUE(Export(plain, big));
    EXPECT_EQ(fav.Read("plain.html"), big);
    ASSERT_EQ(stat(plain.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (root && pw) {
        EXPECT_EQ(after.st_uid, pw->pw_uid);
        EXPECT_EQ(after.st_gid, pw->pw_gid);
    }
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(getxattr(plain.c_str(), "user.zv-test", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    EXPECT_FALSE(fav.Exists(".zv-")) << "no temporary file";
}

// A writable file in a folder that refuses new files is exported in place; a new file
// cannot be made there. Root is not refused, so the export runs as nobody.
TEST(ExportReplace, AFolderThatRefusesNewFilesIsWrittenInPlace) {
    TempFavorites fav;
    const std::string dir = fav.Folder("closed");
    const std::string path = fav.File("closed/list.html", "an older, longer export");
    const bool root = geteuid() == 0;
    const passwd* pw = getpwnam("nobody");
    if (root && !pw) GTEST_SKIP() << "no user nobody";
    if (root) {
        ASSERT_EQ(chmod(fav.Root().c_str(), 0755), 0);
        ASSERT_EQ(chown(dir.c_str(), pw->pw_uid, pw->pw_gid), 0);
        ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    const int code = test::InChild([&] {
        if (root &&
            (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0))
            return test::CannotRunHere;
        if (access(path.c_str(), W_OK) != 0) return test::CannotRunHere;  // $TMPDIR closed
        if (!Export(path, "new")) return 1;
        if (Export(dir + "/new.html", "x")) return 2;
        return 0;
    });
    chmod(dir.c_str(), 0755);
    if (code == test::CannotRunHere) GTEST_SKIP() << "nobody cannot reach " << dir;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fav.Read("closed/list.html"), "new");
}

}  // namespace
}  // namespace zv
