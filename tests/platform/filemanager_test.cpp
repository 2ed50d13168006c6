// Showing a folder: the file manager's ShowFolders on the bus when one offers it, else the
// opener with the folder's file:// URL as its one argument.
#include "platform/linux/filemanager.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <vector>

#include "support/privatebus.h"

namespace zv {
namespace {

TEST(FileUrl, EveryByteOutsideTheUnreservedSetIsEncoded) {
    struct {
        std::string path, url;
    } cases[] = {
        {"/home/u/Favorites", "file:///home/u/Favorites"},
        {"/home/u/my docs/a#b?c%d", "file:///home/u/my%20docs/a%23b%3Fc%25d"},
        {"/home/u/ニュース", "file:///home/u/%E3%83%8B%E3%83%A5%E3%83%BC%E3%82%B9"},
        {"/tmp/\xff\xfe;$(x)", "file:///tmp/%FF%FE%3B%24%28x%29"},  // not UTF-8, shell letters
        {"/a-b_c.d~e", "file:///a-b_c.d~e"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUrlOf(c.path), c.url) << c.path;
}

// The file manager's object; refuses when told to.
class FakeFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.FileManager1")) return false;
        {
            std::lock_guard lock(m);
            calls.push_back(message.member());
            args = message.arguments();
        }
        connection.send(
            refuse ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                              QStringLiteral("cannot show"))
                   : message.createReply());
        return true;
    }

    std::mutex m;
    std::vector<QString> calls;
    QVariantList args;
    std::atomic<bool> refuse{false};
};

class ShowFolder : public ::testing::Test {
protected:
    // activatable: a file manager the bus would start, but which exits at once.
    bool StartBus(bool activatable = false) {
        if (activatable)
            bus_.Activatable(QStringLiteral("org.freedesktop.FileManager1"),
                             QStringLiteral("/bin/false"));
        return bus_.Start();
    }
    bool Show(const std::string& folder) {
        return ShowFolderInFileManager(bus_.Client(), folder, [this](const std::string& url) {
            opened_.push_back(url);
            return openerWorks_;
        });
    }

    FakeFileManager manager_;  // outlives the bus's thread and connections
    test::TPrivateBus bus_;
    std::vector<std::string> opened_;
    bool openerWorks_ = true;
};

TEST_F(ShowFolder, FileManagerOnTheBusShowsIt) {
    if (!StartBus()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(bus_.Serve(QStringLiteral("org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"), &manager_));
    EXPECT_TRUE(Show("/home/u/Fav/News 1"));
    EXPECT_TRUE(opened_.empty());
    std::lock_guard lock(manager_.m);
    ASSERT_EQ(manager_.calls, std::vector<QString>{QStringLiteral("ShowFolders")});
    ASSERT_EQ(manager_.args.size(), 2);
    EXPECT_EQ(manager_.args[0].toStringList(),
              QStringList{QStringLiteral("file:///home/u/Fav/News%201")});
    EXPECT_EQ(manager_.args[1].toString(), QString());
}

TEST_F(ShowFolder, WithoutFileManagerTheOpenerGetsTheUrl) {
    if (!StartBus()) GTEST_SKIP() << "dbus-daemon is not installed";
    EXPECT_TRUE(Show("/home/u/Fav"));
    EXPECT_EQ(opened_, std::vector<std::string>{"file:///home/u/Fav"});
    // No bus at all: the same.
    opened_.clear();
    EXPECT_TRUE(ShowFolderInFileManager(QDBusConnection(QStringLiteral("zv-never-connected")), "/x",
                                        [this](const std::string& url) {
                                            opened_.push_back(url);
                                            return true;
                                        }));
    EXPECT_EQ(opened_, std::vector<std::string>{"file:///x"});
}

TEST_F(ShowFolder, ActivatableFileManagerIsAskedFirst) {
    if (!StartBus(true)) GTEST_SKIP() << "dbus-daemon is not installed";
    // Offered through activation: ShowFolders is sent (and fails, the program exits), so
    // the opener takes over; with a running one the call would have been answered.
    EXPECT_EQ(FileManagerShowFolders(bus_.Client(), "file:///x"), TShowFolders::Failed);
    EXPECT_TRUE(Show("/x"));
    EXPECT_EQ(opened_, std::vector<std::string>{"file:///x"});
}

TEST_F(ShowFolder, RefusedThenOpenerFailsIsAFailure) {
    if (!StartBus()) GTEST_SKIP() << "dbus-daemon is not installed";
    manager_.refuse = true;
    ASSERT_TRUE(bus_.Serve(QStringLiteral("org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"), &manager_));
    openerWorks_ = false;
    EXPECT_FALSE(Show("/home/u/Fav"));
    EXPECT_EQ(opened_, std::vector<std::string>{"file:///home/u/Fav"});  // tried after the refusal
    openerWorks_ = true;
    EXPECT_TRUE(Show("/home/u/Fav"));
}

}  // namespace
}  // namespace zv
