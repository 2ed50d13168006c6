#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    EXPECT_TRUE(services.ShowFolder("/home/u/my docs", {}));
    EXPECT_EQ(WaitForFile(log_), "1\nfile:///home/u/my%20docs\nend\n");
}

// The watched opener: its end is reported on the event loop, its failure with the reason.
class WatchedOpenerTest : public ShellOpenTest {
protected:
    void SetUp() override {
        ShellOpenTest::SetUp();
        static int argc = 1;
        static char name[] = "tests_platform";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    // The opener is a shell script with this body.
    void Opener(const std::string& body) {
        WriteFile(dir_.path() / "bin" / "xdg-open", "#!/bin/sh\n" + body + "\n", true);
    }
    // Runs the event loop until done() holds; false after a minute (no timing is tested).
    static bool Until(const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < until;) {
            if (done()) return true;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return done();
    }
};

TEST_F(WatchedOpenerTest, FailureIsReportedWithWhatTheOpenerSaid) {
    const struct {
        const char* body;
        const char* reason;
    } cases[] = {
        {"echo \"$#:$1\" > '{log}'\necho 'xdg-open: no method available' >&2\nexit 3",
         "xdg-open: no method available"},
        {"exit 4", "xdg-open exited with status 4"},
        // The last three lines, where an opener says why after what it tried.
        {"printf 'one\\n\\ntwo \\nthree\\nfour\\n' >&2\nexit 1", "two\nthree\nfour"},
        {"kill -9 $$", "xdg-open was ended by signal 9"},
    };
    for (const auto& c : cases) {
        std::string body = c.body;
        if (const size_t at = body.find("{log}"); at != std::string::npos)
            body.replace(at, 5, log_.string());
        Opener(body);
        std::vector<std::string> reasons;
        const std::string url = "https://example.invalid/a b?q=$(id)";
        EXPECT_TRUE(LinuxOpenURL(url, [&](const std::string& r) { reasons.push_back(r); }));
        EXPECT_TRUE(Until([&] { return !reasons.empty(); })) << c.body;
        EXPECT_EQ(reasons, std::vector<std::string>{c.reason});
        if (fs::exists(log_)) {
            std::ifstream in(log_);
            std::string line;
            std::getline(in, line);
            EXPECT_EQ(line, "1:" + url);  // one argument, unchanged
            fs::remove(log_);
        }
    }
}

TEST_F(WatchedOpenerTest, ProgramsTheOpenerLeftBehindKeepTheirStandardError) {
    // The "browser" writes on the stream after the opener has ended (a closed pipe would
    // kill it with SIGPIPE) and then leaves its mark.
    const fs::path go = dir_.path() / "go", mark = dir_.path() / "mark";
    Opener("( while [ ! -e '" + go.string() + "' ]; do /bin/sleep 0.05; done; echo " +
           "'(browser message on standard error)' >&2 && echo end > '" + mark.string() +
           "' ) &\nexit 0");
    // Whatever happens here, the "browser" ends with the test, and so does the watcher.
    struct TRelease {
        fs::path Go;
        ~TRelease() { std::ofstream(Go).put('\n'); }
    } release{go};
    // A descriptor of ours (as the display connection is): the watcher must not keep it.
    int ours[2];
    ASSERT_EQ(pipe2(ours, O_CLOEXEC), 0);

    std::vector<int> statuses;
    std::string errors = "unset";
    ASSERT_TRUE(StartWatchedOpener((dir_.path() / "bin" / "xdg-open").string(),
                                   "https://example.invalid/",
                                   [&](int status, const std::string& e) {
                                       statuses.push_back(status);
                                       errors = e;
                                   }));
    ASSERT_TRUE(Until([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses, std::vector<int>{0});
    EXPECT_EQ(errors, "");
    EXPECT_EQ(OpenerFailure(statuses[0], errors), "");

    close(ours[1]);
    pollfd end{ours[0], POLLIN, 0};
    char byte;
    EXPECT_TRUE(poll(&end, 1, 60000) == 1 && read(ours[0], &byte, 1) == 0)
        << "the watcher kept a descriptor of ours";
    close(ours[0]);

    std::ofstream(go).put('\n');
    EXPECT_EQ(WaitForFile(mark), "end\n");
}

TEST_F(WatchedOpenerTest, OpenerThatCannotRunIsNoStart) {
    WriteFile(dir_.path() / "bin" / "xdg-open", "not a program", false);
    bool ended = false;
    EXPECT_FALSE(StartWatchedOpener((dir_.path() / "bin" / "xdg-open").string(), "x",
                                    [&](int, const std::string&) { ended = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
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
