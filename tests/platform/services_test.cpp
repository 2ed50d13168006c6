#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/linuxservices.h"
#include "support/env.h"
#include "support/favtree.h"
#include "support/privatebus.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
public:
    const fs::path& path() const { return path_; }

private:
    test::TempFavorites dir_;
    fs::path path_ = dir_.Root();
};

void WriteFile(const fs::path& path, const std::string& text, bool executable) {
    std::ofstream(path) << text;
    fs::permissions(
        path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// What a detached child wrote, once it has written it.
std::string WaitForFile(const fs::path& path) {
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // The writer ends its output with a line "end".
        if (text.str().size() >= 4 && text.str().ends_with("end\n")) return text.str();
    }
    return "(nothing written)";
}

// PATH points at a folder whose only xdg-open records its arguments, one per line.
class ShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* p = std::getenv("PATH")) savedPath_ = p;
        fs::create_directory(dir_.path() / "bin");
        log_ = dir_.path() / "xdg-open.log";
        WriteFile(
            dir_.path() / "bin" / "xdg-open",
            "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; echo end; } > '" +
                log_.string() + "'\n",
            true);
        setenv("PATH", (dir_.path() / "bin").c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

    TempDir dir_;
    fs::path log_;
    std::string savedPath_;
};

TEST_F(ShellOpenTest, EmptyOrMissingTargetFailsWithoutOpeningAnything) {
    EXPECT_FALSE(LinuxShellOpen(""));
    EXPECT_FALSE(LinuxShellOpen((dir_.path() / "no such program").string()));
    EXPECT_FALSE(LinuxShellOpen("not-a-url-and-no-file"));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(log_));
}

TEST_F(ShellOpenTest, ProgramRunsDirectlyWithNoArgumentsAndNoShell) {
    // A shell given this name would run the commands in it.
    const std::string name = "run;touch pwned1 $(touch pwned2) `touch pwned3`&touch pwned4";
    const fs::path marker = dir_.path() / "ran";
    WriteFile(dir_.path() / name,
              "#!/bin/sh\n{ echo \"$#\"; echo end; } > '" + marker.string() + "'\n", true);

    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());
    const bool opened = LinuxShellOpen((dir_.path() / name).string());
    const std::string ran = WaitForFile(marker);
    fs::current_path(cwd);

    EXPECT_TRUE(opened);
    EXPECT_EQ(ran, "0\nend\n");  // no arguments
    for (const char* p : {"pwned1", "pwned2", "pwned3", "pwned4"})
        EXPECT_FALSE(fs::exists(dir_.path() / p)) << p;
    EXPECT_FALSE(fs::exists(log_));  // not handed to the desktop
}

TEST_F(ShellOpenTest, RelativeProgramNameIsTheFileHereNotAPathSearch) {
    const fs::path marker = dir_.path() / "ran";
    WriteFile(dir_.path() / "tool",
              "#!/bin/sh\n{ echo here; echo end; } > '" + marker.string() + "'\n", true);
    WriteFile(dir_.path() / "bin" / "tool", "#!/bin/sh\nexit 0\n", true);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());
    const bool opened = LinuxShellOpen("tool");
    fs::current_path(cwd);
    EXPECT_TRUE(opened);
    EXPECT_EQ(WaitForFile(marker), "here\nend\n");
}

TEST_F(ShellOpenTest, UrlsAndDocumentsGoToTheDesktopAsOneArgument) {
    const std::string url = "https://example.invalid/a b?q=$(id);x=`id`&y=1";
    EXPECT_TRUE(LinuxShellOpen(url));
    EXPECT_EQ(WaitForFile(log_), "1\n" + url + "\nend\n");
    fs::remove(log_);

    EXPECT_TRUE(LinuxShellOpen("mailto:someone@example.invalid"));
    EXPECT_EQ(WaitForFile(log_), "1\nmailto:someone@example.invalid\nend\n");
    fs::remove(log_);

    // A plain document, and one marked executable that is no program: both are opened.
    WriteFile(dir_.path() / "-notes.txt", "text\n", false);
    WriteFile(dir_.path() / "list.csv", "a,b\n", true);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_.path());
    EXPECT_TRUE(LinuxShellOpen("-notes.txt"));
    const std::string notes = WaitForFile(log_);
    fs::remove(log_);
    EXPECT_TRUE(LinuxShellOpen("list.csv"));
    const std::string list = WaitForFile(log_);
    fs::current_path(cwd);
    EXPECT_EQ(notes, "1\n" + (dir_.path() / "-notes.txt").string() + "\nend\n");
    EXPECT_EQ(list, "1\n" + (dir_.path() / "list.csv").string() + "\nend\n");
}

TEST_F(ShellOpenTest, UrlFailsWhenNoDesktopOpenerExists) {
    fs::remove(dir_.path() / "bin" / "xdg-open");
    EXPECT_FALSE(LinuxShellOpen("https://example.invalid/"));
}

// The program's services object: with no file manager to ask (no session bus here), the
// folder goes to the opener as its file:// URL, the one argument of xdg-open.
TEST_F(ShellOpenTest, ShowFolderWithoutFileManagerOpensTheFolderUrl) {
    const std::string address = "unix:path=" + (dir_.path() / "no-bus").string();
    test::TEnv bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    TLinuxServices services;
    EXPECT_TRUE(services.ShowFolder("/home/u/my docs"));
    EXPECT_EQ(WaitForFile(log_), "1\nfile:///home/u/my%20docs\nend\n");
}

TEST(PlaySoundTest, ReportsFailureWhenNothingCanBePlayed) {
    // A driver that does not exist: neither the file nor a default sound can play.
    setenv("CANBERRA_DRIVER", "zv-no-such-driver", 1);
    EXPECT_FALSE(LinuxPlaySoundFile("/nonexistent/done.wav"));
    EXPECT_FALSE(LinuxPlaySoundFile(""));
    unsetenv("CANBERRA_DRIVER");
}

// logind's manager object, served on a private bus.
class FakeLogind : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.login1.Manager") ||
            message.member() != QStringLiteral("PowerOff"))
            return false;
        {
            std::lock_guard lock(m);
            calls.push_back(message.arguments());
        }
        connection.send(refuse ? message.createErrorReply(
                                     QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                     QStringLiteral("not allowed"))
                               : message.createReply());
        return true;
    }

    std::mutex m;
    std::vector<QVariantList> calls;
    std::atomic<bool> refuse{false};
};

class PowerOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.Start()) GTEST_SKIP() << "dbus-daemon is not installed";
    }
    void Serve(FakeLogind& logind) {
        EXPECT_TRUE(bus_.Serve(QStringLiteral("org.freedesktop.login1"),
                               QStringLiteral("/org/freedesktop/login1"), &logind));
    }
    QDBusConnection Client() { return bus_.Client(); }

    FakeLogind logind_;  // outlives the bus's thread and both connections
    test::TPrivateBus bus_;
};

TEST_F(PowerOffTest, AsksLogindWithoutInteraction) {
    Serve(logind_);
    EXPECT_TRUE(RequestPowerOff(Client()));
    std::lock_guard lock(logind_.m);
    ASSERT_EQ(logind_.calls.size(), 1u);
    EXPECT_EQ(logind_.calls[0], QVariantList{false});
}

TEST_F(PowerOffTest, RefusalOrMissingServiceOrNoBusIsAFailure) {
    EXPECT_FALSE(RequestPowerOff(Client()));  // nobody owns org.freedesktop.login1 yet
    logind_.refuse = true;
    Serve(logind_);
    EXPECT_FALSE(RequestPowerOff(Client()));
    {
        std::lock_guard lock(logind_.m);
        EXPECT_EQ(logind_.calls.size(), 1u);
    }
    EXPECT_FALSE(RequestPowerOff(QDBusConnection(QStringLiteral("zv-never-connected"))));
}

}  // namespace
}  // namespace zv
