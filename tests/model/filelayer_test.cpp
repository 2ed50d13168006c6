// The file layer as the scan uses it: short reads, and which entries named *.url are listed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/favorites.h"
#include "platform/filefaults.h"
#include "platform/files.h"
#include "settings/option.h"
#include "support/fakeview.h"
#include "support/favtree.h"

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

}  // namespace
}  // namespace zv
