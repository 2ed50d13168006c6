// zorvane-cli check, run as the built program on temporary trees against loopback servers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/favtree.h"
#include "support/http_server.h"
#include "support/jsonlines.h"
#include "support/smallfs.h"

namespace {

using namespace std::chrono_literals;
using zv::test::Redirect;
using zv::test::Reply;
using zv::test::TempFavorites;
using zv::test::THttpServer;
using zv::test::TResponse;

struct CliRun {
    // Stays -1 unless Wait collects the ended program. Otherwise it is the exit status, or 128
    // plus the signal number.
    int code = -1;
    std::string out, err;
    long maxRssKiB = 0;  // the program's peak resident memory
};

// The CLI as a child process, with exactly these arguments; its output goes to files in a
// scratch folder.
class CliProcess {
public:
    // stderrFd >= 0 puts standard error there instead (a terminal, for instance).
    explicit CliProcess(const std::vector<std::string>& args, int stderrFd = -1) {
        // Files, unlike pipes, cannot fill up and block the program while the test is only waiting
        // for it to end.
        outPath_ = scratch_.Path("out");
        errPath_ = scratch_.Path("err");
        pid_ = fork();
        if (pid_ == 0) {
            int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = stderrFd >= 0 ? stderrFd
                                    : open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            // The pointers borrow from args, which outlives the call to execv. The program's own
            // path is the first element, and execv needs the null at the end.
            std::vector<char*> argv{const_cast<char*>(ZV_CLI_PATH)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ZV_CLI_PATH, argv.data());
            // Reached only when execv failed. _exit skips the exit handlers and buffered output
            // copied from the test process, and 127 differs from the codes expected in these
            // tests.
            _exit(127);
        }
    }
    // Covers a test that returned early and a Wait that timed out: the child is killed and then
    // collected, so that no zombie stays behind.
    ~CliProcess() {
        // Once the child has been collected its number may belong to another process, so it must
        // not be signalled again.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void Interrupt() { kill(pid_, SIGINT); }
    void Signal(int sig) { kill(pid_, sig); }

    // Waits until the program blocks SIGINT, which it does before it scans the folder.
    bool WaitUntilSigintBlocked(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        const std::string path = "/proc/" + std::to_string(pid_) + "/status";
        while (std::chrono::steady_clock::now() < end) {
            // Opened anew on each round, because the kernel produces the text for the reader and
            // an old stream would not show a later change.
            std::ifstream status(path);
            std::string line;
            while (std::getline(status, line)) {
                if (!line.starts_with("SigBlk:")) continue;
                // The value after the seven characters of the label is a hexadecimal mask with
                // signal n at bit n - 1. SIGINT is 2, so a mask of 0000000000000002 has it
                // blocked.
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                if (mask & (1ull << (SIGINT - 1))) return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Killed, with code -1, when it has not ended within the time-out.
    CliRun Wait(std::chrono::milliseconds timeout = 60s) {
        CliRun run;
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + timeout;
        pid_t done = 0;
        // wait4 gives the usage of this one child, whereas getrusage would mix in the other
        // children already collected.
        struct rusage usage {};
        // WNOHANG gives 0 while the child runs and its number once it has ended. An error gives
        // -1, which ends the loop as well and leaves the code at -1.
        while ((done = wait4(pid_, &status, WNOHANG, &usage)) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        // After a time-out reaped_ stays false, and it is the destructor that kills. For a named
        // process that happens at the end of its scope, not on return from here.
        if (done == pid_) {
            reaped_ = true;
            run.maxRssKiB = usage.ru_maxrss;
            // A child killed by SIGKILL, for example, gives 128 + 9 = 137, as a shell would report
            // it.
            if (WIFEXITED(status))
                run.code = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                run.code = 128 + WTERMSIG(status);
        }
        run.out = scratch_.Read("out");
        run.err = scratch_.Read("err");
        return run;
    }

private:
    TempFavorites scratch_;
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// An options file of the test's own, so that no options file beside the built program or
// in the user's configuration changes a result. Missing until written: the defaults.
class TempOptions {
public:
    const std::string& Path() const { return path_; }
    void Write(const std::string& text) { dir_.File("zorvane.INI", text); }
    std::string Read() const { return dir_.Read("zorvane.INI"); }

private:
    // Has to stay declared before path_, whose initializer uses it.
    TempFavorites dir_;
    std::string path_ = dir_.Path("zorvane.INI");
};

// The options file goes before the command and the test's own arguments after it, the order that
// the command line expects.
std::vector<std::string> CheckArgs(const TempOptions& options,
                                   const std::vector<std::string>& args) {
    std::vector<std::string> all{"--options", options.Path(), "check"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// The request still reaches the server and is counted, so a test can wait for it and know that a
// probe is under way.
TResponse NeverAnswer() {
    TResponse r;
    r.NeverAnswer = true;
    return r;
}

// Each test gets its own server, folder tree and options file, so request counts and stored
// results start empty.
class CliCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a server that is not there.
        ASSERT_TRUE(server_.Listening());
        server_.Route("/ok", Reply(200, "OK"));
        server_.Route("/gone", Reply(404, "Not Found"));
        // The verdict for this address depends on whether GET may follow a refused HEAD: valid
        // with 200 if it may, invalid with 405 if not.
        server_.Route("HEAD", "/nohead", Reply(405, "Method Not Allowed"));
        server_.Route("GET", "/nohead", Reply(200, "OK"));
        server_.Route("/hang", NeverAnswer());
    }
    // The temporary process lives until the end of the return statement, so a run that timed out
    // is killed before the caller sees the result.
    CliRun RunCheck(const std::vector<std::string>& args) {
        return CliProcess(CheckArgs(options_, args)).Wait();
    }
    // Gives method and target of each recorded request, such as "HEAD /ok", so that one comparison
    // covers number, kind and order.
    std::vector<std::string> Methods() {
        std::vector<std::string> all;
        for (const auto& r : server_.Requests()) all.push_back(r.Method + " " + r.Target);
        return all;
    }

    THttpServer server_;
    TempFavorites fav_;
    TempOptions options_;
};

TEST_F(CliCheck, ChecksEveryHttpShortcutInTreeOrderAndStoresTheResults) {
    fav_.Shortcut("b.url", server_.Url("/gone"));
    fav_.Shortcut("c.url", server_.Url("/nohead"));
    fav_.Shortcut("d.url", "ftp://files.invalid/");
    fav_.Shortcut("sub/a.url", server_.Url("/ok"));
    fav_.Symlink("sub/up", "..");  // a loop back to the root
    const std::string ftpBefore = fav_.Read("d.url");

    // One thread makes the order of requests and rows predictable. The subfolder comes first, so
    // sub/a.url precedes b.url and c.url.
    CliRun run = RunCheck({"--threads", "1", fav_.Root()});

    // One invalid shortcut is enough for exit code 1. The link reported on standard error does not
    // raise it to 2.
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.err,
              "zorvane-cli check: " + fav_.Path("sub/up") + ": reached again, not entered\n");
    EXPECT_EQ(run.out, "有効\t200\t" + server_.Url("/ok") + "\n" + "無効\t404\t" +
                           server_.Url("/gone") + "\n" + "有効\t200\t" + server_.Url("/nohead") +
                           "\n" + "checked 3 of 3: 有効 2, 無効 1, 無応答 0\n");
    // A HEAD answered with 200 settles the verdict. After 404 or 405 a GET follows, and its answer
    // is the one reported.
    EXPECT_EQ(Methods(), (std::vector<std::string>{"HEAD /ok", "HEAD /gone", "GET /gone",
                                                   "HEAD /nohead", "GET /nohead"}));
    EXPECT_NE(fav_.Read("sub/a.url").find("[Zorvane]"), std::string::npos);
    EXPECT_NE(fav_.Read("b.url").find("Stat=-1"), std::string::npos);
    EXPECT_NE(fav_.Read("c.url").find("HTTPStat=200"), std::string::npos);
    // The ftp shortcut is neither counted in the total of 3 nor touched on disk.
    EXPECT_EQ(fav_.Read("d.url"), ftpBefore);
}

TEST_F(CliCheck, OverridesForOneRunWriteNothing) {
    fav_.Shortcut("c.url", server_.Url("/nohead"));
    const std::string before = fav_.Read("c.url");

    // Without GET the 405 to HEAD is final, so the same address that is valid by default comes out
    // invalid here.
    CliRun run = RunCheck({"--no-get", "--no-save", "--threads", "5", fav_.Root()});

    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.out, "無効\t405\t" + server_.Url("/nohead") + "\n" +
                           "checked 1 of 1: 有効 0, 無効 1, 無応答 0\n");
    EXPECT_EQ(Methods(), std::vector<std::string>{"HEAD /nohead"});
    EXPECT_EQ(fav_.Read("c.url"), before);
}

TEST_F(CliCheck, OptionsFileGivenBeforeTheCommandApplies) {
    // The same two settings as --no-get and --no-save, this time from the file; the expectations
    // match those of the test above.
    options_.Write("[Option]\r\nAllowUseGET=0\r\nOffAutoSaveResult=1\r\n");
    fav_.Shortcut("c.url", server_.Url("/nohead"));
    const std::string before = fav_.Read("c.url");

    CliRun run = RunCheck({fav_.Root()});

    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.out, "無効\t405\t" + server_.Url("/nohead") + "\n" +
                           "checked 1 of 1: 有効 0, 無効 1, 無応答 0\n");
    EXPECT_EQ(Methods(), std::vector<std::string>{"HEAD /nohead"});
    EXPECT_EQ(fav_.Read("c.url"), before);
    // A check reads the options file but must not write it back, not even in another format.
    EXPECT_EQ(options_.Read(), "[Option]\r\nAllowUseGET=0\r\nOffAutoSaveResult=1\r\n");
}

TEST_F(CliCheck, AllValidOrNothingToCheckExitsZero) {
    fav_.Shortcut("x/1.url", server_.Url("/ok"));
    fav_.Shortcut("x/2.url", server_.Url("/ok?two"));
    CliRun run = RunCheck({fav_.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("checked 2 of 2: 有効 2, 無効 0, 無応答 0\n"), std::string::npos);

    TempFavorites empty;
    // A tree with shortcuts but none for http counts as nothing to check: the total is 0 and the
    // exit code stays 0.
    empty.Shortcut("mail.url", "mailto:someone@example.invalid");
    run = RunCheck({empty.Root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "checked 0 of 0: 有効 0, 無効 0, 無応答 0\n");
}

TEST_F(CliCheck, ProxyOptionSendsPlainHttpThroughTheProxy) {
    // The loopback server plays the proxy: the host below exists nowhere else.
    fav_.Shortcut("p.url", "http://www.unreachable.invalid/ok");
    CliRun run = RunCheck({"--proxy", server_.HostPort(), fav_.Root()});
    EXPECT_EQ(run.code, 0) << run.err << run.out;
    // A single request shows that the HEAD answered by the proxy was enough.
    ASSERT_EQ(server_.RequestCount(), 1u);
    // A proxy is sent the whole URL as the request target, where a direct request would carry only
    // "/ok".
    EXPECT_EQ(server_.Requests()[0].Target, "http://www.unreachable.invalid/ok");
}

TEST_F(CliCheck, TimeoutOptionEndsAProbeThatGetsNoAnswer) {
    zv::test::TStalledListener stalled;
    fav_.Shortcut("s.url", stalled.Url("/"));
    const auto start = std::chrono::steady_clock::now();
    CliRun run = RunCheck({"--timeout", "1", fav_.Root()});
    // Wide enough for a slow machine, yet well below the 60 seconds after which Wait would give
    // up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(run.code, 1) << run.err;
    // No answer is shown with status 0 and its own verdict, apart from the invalid ones, though it
    // also leads to exit code 1.
    EXPECT_EQ(run.out, "無応答\t0\t" + stalled.Url("/") + "\n" +
                           "checked 1 of 1: 有効 0, 無効 0, 無応答 1\n");
}

TEST_F(CliCheck, ResultsThatCouldNotBeSavedAreNamedWithExitThree) {
    // The shortcut turns into a folder while its probe waits for the answer, so its result
    // cannot be written; the other one is saved.
    TResponse slow = Reply(200, "OK");
    // The delay keeps the second probe open long enough for the file to be exchanged for a folder.
    slow.Delay = 300ms;
    server_.Route("/slow", slow);
    fav_.Shortcut("a.url", server_.Url("/ok"));
    fav_.Shortcut("b.url", server_.Url("/slow"));
    const std::string lost = fav_.Path("b.url");

    CliProcess cli(CheckArgs(options_, {"--threads", "1", fav_.Root()}));
    // With one thread the second request means that the probe of a.url has ended and that of b.url
    // has already begun.
    ASSERT_TRUE(server_.WaitForRequests(2, 20s));
    // A folder under the same name makes the write fail for root as well, which a change of
    // permissions would not.
    ASSERT_EQ(unlink(lost.c_str()), 0);
    ASSERT_EQ(mkdir(lost.c_str(), 0700), 0);
    CliRun run = cli.Wait();

    // Both probes were valid, so the 3 comes from the lost result alone. The summary still counts
    // both.
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_EQ(run.err, "zorvane-cli check: result not saved: " + lost + "\n");
    EXPECT_NE(run.out.find("checked 2 of 2: 有効 2, 無効 0, 無応答 0\n"), std::string::npos);
    EXPECT_NE(fav_.Read("a.url").find("Stat=1"), std::string::npos);
}

// A sparse file of 4 GiB with a URL at its start: before, the check held it twice in
// memory (8.4 GB) and wrote it back as 4 GB of blanks on disk.
TEST_F(CliCheck, ShortcutsLargerThanTheLimitAreNeitherCheckedNorWritten) {
    fav_.Shortcut("a.url", server_.Url("/ok"));
    // The type is widened before the shift: 4 << 30 is 4294967296, too large for a 32-bit int.
    const std::string big = fav_.Sparse(
        "big.url", "[InternetShortcut]\r\nURL=" + server_.Url("/big") + "\r\n", off_t{4} << 30);
    // The keyword struct is needed because stat is also the name of the function called below.
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(big.c_str(), &before), 0);

    CliRun run = RunCheck({fav_.Root()});

    EXPECT_EQ(run.code, 0) << run.err;
    // The limit is 1024 * 1024 bytes. A file above it is named but left out of the total, and the
    // exit code stays 0.
    EXPECT_EQ(run.err, "zorvane-cli check: " + big + ": larger than 1048576 bytes, not read\n");
    EXPECT_EQ(run.out, "有効\t200\t" + server_.Url("/ok") + "\n" +
                           "checked 1 of 1: 有効 1, 無効 0, 無応答 0\n");
    EXPECT_EQ(Methods(), std::vector<std::string>{"HEAD /ok"});
    // The figure is in KiB, so the bound is 256 MiB, a sixteenth of the file's size.
    EXPECT_LT(run.maxRssKiB, 256 * 1024);
    ASSERT_EQ(stat(big.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    // The size alone would not show blanks written into the holes; the number of allocated blocks
    // would.
    EXPECT_EQ(after.st_blocks, before.st_blocks);
}

TEST_F(CliCheck, UnreadableSubfolderIsNamedWithExitTwo) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not deny root";
    fav_.Shortcut("a.url", server_.Url("/ok"));
    fav_.Shortcut("Closed/b.url", server_.Url("/ok?b"));
    // Done after the shortcut has been created inside, since the folder cannot be entered
    // afterwards.
    fav_.Chmod("Closed", 0);

    CliRun run = RunCheck({fav_.Root()});

    // The folder that could not be listed decides the exit code, although the remaining shortcut
    // was checked and is valid. The one inside is missing from the total.
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "zorvane-cli check: " + fav_.Path("Closed") +
                           ": cannot be read (Permission denied), not listed\n");
    EXPECT_EQ(run.out, "有効\t200\t" + server_.Url("/ok") + "\n" +
                           "checked 1 of 1: 有効 1, 無効 0, 無応答 0\n");
}

// A TLS failure is no response, as before and as stored (HTTPStat 0, no status text), but
// the line and the JSON object say why; the file never holds the reason.
TEST_F(CliCheck, TlsFailureGivesItsReasonInMemoryOnly) {
    THttpServer::TOptions tls;
    tls.Tls = true;
    THttpServer secure(tls);  // its certificate is its own, trusted by no one here
    ASSERT_TRUE(secure.Listening());
    secure.SetDefault(Reply(200, "OK"));
    fav_.Shortcut("s.url", secure.Url("/"));

    CliRun run = RunCheck({"--no-get", fav_.Root()});
    EXPECT_EQ(run.code, 1) << run.err;
    // The reason is a fourth column, present after the usual three, so the fixed part ends with a
    // tab.
    const std::string start = "無応答\t0\t" + secure.Url("/") + "\t";
    ASSERT_TRUE(run.out.starts_with(start)) << run.out;
    // The position of the line break counts from the start of the output, so the prefix length is
    // taken off: a prefix of 40 and a break at 65 give a reason of 25 bytes.
    const std::string reason = run.out.substr(start.size(), run.out.find('\n') - start.size());
    EXPECT_NE(reason.find("certificate"), std::string::npos) << reason;
    const std::string stored = fav_.Read("s.url");
    EXPECT_NE(stored.find("HTTPStat=0\r\nHTTPStatText=\r\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Stat=-2"), std::string::npos) << stored;
    // The text is taken from this very run's output, so the search does not depend on how the TLS
    // library words it.
    EXPECT_EQ(stored.find(reason), std::string::npos) << stored;

    run = RunCheck({"--no-get", "--no-save", "--format", "json", fav_.Root()});
    bool ok = true;
    const auto lines = zv::test::ParseJsonLines(run.out, ok);
    ASSERT_TRUE(ok) << run.out;
    // One object for the shortcut and one for the summary.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].at("verdict").Text, "no_response");
    EXPECT_EQ(lines[0].at("status_text").Text, "");
    EXPECT_EQ(lines[0].at("reason").Text, reason);
    // The handshake fails before a request is sent, in both runs.
    EXPECT_EQ(secure.RequestCount(), 0u);
}

// On a read-only file system a result cannot be saved and a URL cannot be rewritten:
// named, exit 3. A shortcut read-only by its own mode is declined silently there too.
TEST_F(CliCheck, ReadOnlyFileSystemNamesWhatCouldNotBeWritten) {
    server_.Route("/old", Redirect(301, server_.Url("/ok")));
    const std::string mnt = fav_.Folder("mnt");
    TempFavorites runs;  // the outputs, outside the mount
    // The callback only produces files and a code; the expectations follow outside, where they
    // read those files from a folder that is not on the mount.
    const int code = zv::test::InSmallFileSystem(mnt, "size=64k,mode=0700", [&] {
        const auto put = [&](const std::string& name, const std::string& url) {
            std::ofstream(mnt + "/" + name, std::ios::binary)
                << "[InternetShortcut]\r\nURL=" << url << "\r\n";
        };
        put("a.url", server_.Url("/ok"));
        put("moved.url", server_.Url("/old"));
        put("own.url", server_.Url("/ok?own"));
        // The mode is set while the file system can still be written; after the remount chmod
        // would be refused.
        if (chmod((mnt + "/own.url").c_str(), 0444) != 0 || !zv::test::RemountReadOnly(mnt))
            return zv::test::CannotRunHere;
        int n = 0;
        // The first run tries to save results, the second only to rewrite a redirected URL. The
        // counter names their files 0 and 1.
        for (const auto& args : {std::vector<std::string>{"--threads", "1", mnt},
                                 std::vector<std::string>{"--no-save", "--fix-redirects", mnt}}) {
            CliRun run = CliProcess(CheckArgs(options_, args)).Wait();
            const std::string name = std::to_string(n++);
            runs.File(name + ".code", std::to_string(run.code));
            runs.File(name + ".out", run.out);
            runs.File(name + ".err", run.err);
        }
        return 0;
    });
    // A machine that does not allow the mount skips the test, while any other code is a failure.
    if (code == zv::test::CannotRunHere) GTEST_SKIP() << "cannot mount a file system here";
    ASSERT_EQ(code, 0);

    // Three results could not be written but two are named: own.url is read-only by its own mode
    // and is passed over without a message.
    EXPECT_EQ(runs.Read("0.code"), "3");
    EXPECT_EQ(runs.Read("0.err"), "zorvane-cli check: result not saved: " + mnt + "/a.url\n" +
                                      "zorvane-cli check: result not saved: " + mnt +
                                      "/moved.url\n");
    EXPECT_NE(runs.Read("0.out").find("checked 3 of 3: 有効 3, 無効 0, 無応答 0\n"),
              std::string::npos)
        << runs.Read("0.out");

    // With --no-save there is no result to lose, so a.url is not named. Only moved.url needed a
    // change, because of its redirect.
    EXPECT_EQ(runs.Read("1.code"), "3");
    EXPECT_EQ(runs.Read("1.err"), "zorvane-cli check: " + mnt +
                                      "/moved.url: read-only file system, URL not rewritten\n");
    EXPECT_NE(runs.Read("1.out").find("rewritten 0\n"), std::string::npos) << runs.Read("1.out");
}

TEST_F(CliCheck, CtrlCStopsAtOnceAndKeepsTheResultsOfTheRunningProbes) {
    for (int i = 0; i < 5; ++i)
        fav_.Shortcut("h" + std::to_string(i) + ".url", server_.Url("/hang"));
    const std::string runningBefore = fav_.Read("h0.url");
    const std::string waitingBefore = fav_.Read("h4.url");

    // The time-out of 60 seconds rules out that the probes end by themselves within the 5 seconds
    // allowed below.
    CliProcess cli(CheckArgs(options_, {"--threads", "2", "--timeout", "60", fav_.Root()}));
    ASSERT_TRUE(server_.WaitForRequests(2, 20s));
    const auto interrupted = std::chrono::steady_clock::now();
    cli.Interrupt();
    CliRun run = cli.Wait();

    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 5s);
    // 128 + 2, the usual code for an end by SIGINT.
    EXPECT_EQ(run.code, 130) << run.err;
    // The two running probes had no answer yet: not checked, nothing written.
    EXPECT_EQ(run.out, "checked 0 of 5: 有効 0, 無効 0, 無応答 0\n");
    // After the interrupt no waiting shortcut was started and no GET followed the unanswered HEAD
    // requests.
    EXPECT_EQ(server_.RequestCount(), 2u);
    EXPECT_EQ(fav_.Read("h0.url"), runningBefore);
    // All five shortcuts hold the same URL and no result, so the text of h0.url serves for h1.url
    // too.
    EXPECT_EQ(fav_.Read("h1.url"), runningBefore);
    EXPECT_EQ(fav_.Read("h4.url"), waitingBefore);
}

TEST_F(CliCheck, CtrlCDuringTheFolderScanStartsNoProbe) {
    // A scan of some length: 25 folders of 100 shortcuts, each folder linking twice to the
    // next (entered once).
    const std::string stored = TempFavorites::ResultSection(404, "Not Found", -1, "old", "", 0, 0,
                                                            -1, "2024/01/02 3:04:05");
    // Folders 0 to 24 hold 1 + 99 shortcuts each and folder 25 a single one, 2501 in all. The
    // links in folder 24 lead to folder 25, so the chain has an end.
    for (int i = 0; i < 25; ++i) {
        const std::string folder = "chain/" + std::to_string(i) + "/";
        fav_.Shortcut(folder + "s.url", server_.Url("/ok"), stored);
        for (int j = 0; j < 99; ++j)
            fav_.Shortcut(folder + "f" + std::to_string(j) + ".url", server_.Url("/ok"));
        fav_.Symlink(folder + "a", "../" + std::to_string(i + 1));
        fav_.Symlink(folder + "b", "../" + std::to_string(i + 1));
    }
    fav_.Shortcut("chain/25/s.url", server_.Url("/ok"), stored);
    const std::string before = fav_.Read("chain/0/s.url");

    CliProcess cli(CheckArgs(options_, {fav_.Root()}));
    // Sent earlier, the signal would simply end the program. Once blocked it stays pending until
    // the program looks for it.
    ASSERT_TRUE(cli.WaitUntilSigintBlocked(20s));
    // Held still while Ctrl+C arrives, so that it waits for the scan's next folder however
    // fast the machine scans (the last poll before the first probe would see it too).
    cli.Signal(SIGSTOP);
    cli.Interrupt();
    cli.Signal(SIGCONT);
    CliRun run = cli.Wait(10s);

    EXPECT_EQ(run.code, 130) << run.err;
    // How many shortcuts the scan had found by then varies, so the total is left open and only the
    // zero is compared.
    EXPECT_TRUE(run.out.starts_with("checked 0 of ")) << run.out;
    EXPECT_NE(run.out.find(": 有効 0, 無効 0, 無応答 0\n"), std::string::npos) << run.out;
    EXPECT_EQ(server_.RequestCount(), 0u);
    // Runs up to and including 25, the last folder, whose shortcut was written after the loop
    // above.
    for (int i = 0; i <= 25; ++i)
        EXPECT_EQ(fav_.Read("chain/" + std::to_string(i) + "/s.url"), before) << i;
}

TEST_F(CliCheck, ShowsProgressOnlyOnATerminal) {
    // The second answer waits until the terminal has shown the first entry's progress: a
    // worker that took the second entry at once could otherwise end it before the main
    // thread handled the first one's message, and both would be shown as one step.
    std::mutex shownLock;
    std::condition_variable shownChanged;
    bool firstShown = false;
    TResponse second = Reply(200, "OK");
    // Runs while the server holds back its answer. The wait is bounded, so missing progress ends
    // in a failed expectation and not in a hang.
    second.BeforeAnswer = [&] {
        std::unique_lock lock(shownLock);
        shownChanged.wait_for(lock, 10s, [&] { return firstShown; });
    };
    server_.Route("/second", second);
    fav_.Shortcut("1.url", server_.Url("/ok"));
    fav_.Shortcut("2.url", server_.Url("/second"));
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's own controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);

    CliProcess cli(CheckArgs(options_, {"--threads", "1", fav_.Root()}), slave);
    // The child has its own copy. If this one stayed open, the reads below would not end when the
    // program exits.
    close(slave);
    std::string terminal;
    char buf[4096];
    ssize_t n;
    // Ends once the program has closed its side; Linux then reports an error from read, which is
    // not above 0 either.
    while ((n = read(master, buf, sizeof buf)) > 0) {
        terminal.append(buf, static_cast<size_t>(n));
        // Searched in everything received so far, because the text may be split between two reads.
        if (terminal.find("1/2 残 ") != std::string::npos) {
            std::lock_guard lock(shownLock);
            firstShown = true;
            shownChanged.notify_all();
        }
    }
    close(master);
    CliRun run = cli.Wait();

    EXPECT_EQ(run.code, 0);
    // The carriage return goes back to the start of the line and the escape sequence clears the
    // rest of it, so each step overwrites the one before.
    EXPECT_NE(terminal.find("\r0/2\x1b[K"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("1/2 残 "), std::string::npos) << terminal;
    // The last output clears the progress line, leaving the terminal's line empty.
    EXPECT_TRUE(terminal.ends_with("\r\x1b[K")) << terminal;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);  // results stay plain

    // Not a terminal: no progress at all.
    run = RunCheck({fav_.Root()});
    // firstShown is still true, so the second answer does not wait in this run.
    EXPECT_EQ(run.err, "");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // "ROOT" is replaced by the tree's root
};

class CliCheckUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliCheckUsage, RejectsWithExitTwoAndChecksNothing) {
    TempFavorites fav;
    // Checked afterwards for changes, since a run with rejected arguments must not store a result.
    fav.Shortcut("a.url", "http://127.0.0.1:9/");
    fav.File("plain.txt", "x");
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        // The four characters of the word are replaced and the rest is kept, so "ROOT/nope"
        // becomes a path below the root that does not exist.
        if (a.starts_with("ROOT")) a = fav.Root() + a.substr(4);
        if (a == "FILE") a = fav.Path("plain.txt");
        args.push_back(a);
    }
    const std::string before = fav.Read("a.url");
    TempOptions options;
    CliRun run = CliProcess(CheckArgs(options, args)).Wait();
    EXPECT_EQ(run.code, 2);
    // Not even the summary line may appear, unlike a run that found nothing to check.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
    EXPECT_EQ(fav.Read("a.url"), before);
}

// The thread counts 0 and 101 lie just outside the two ends of the range. The names become part of
// the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Args, CliCheckUsage,
    ::testing::Values(UsageCase{"NoFolder", {}}, UsageCase{"TwoFolders", {"ROOT", "ROOT"}},
                      UsageCase{"UnknownOption", {"--fast", "ROOT"}},
                      UsageCase{"ThreadsZero", {"--threads", "0", "ROOT"}},
                      UsageCase{"ThreadsTooMany", {"--threads", "101", "ROOT"}},
                      UsageCase{"ThreadsNotANumber", {"--threads", "4x", "ROOT"}},
                      UsageCase{"ThreadsMissing", {"ROOT", "--threads"}},
                      UsageCase{"TimeoutZero", {"--timeout", "0", "ROOT"}},
                      UsageCase{"ProxyWithoutPort", {"--proxy", "proxy.example", "ROOT"}},
                      UsageCase{"ProxyBadPort", {"--proxy", "proxy.example:http", "ROOT"}},
                      UsageCase{"MissingFolder", {"ROOT/nope"}}, UsageCase{"NotAFolder", {"FILE"}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The global option comes before the command.
TEST(CliMain, RejectsAMissingOptionsFileNameOrCommandWithTheUsage) {
    TempOptions options;
    // From no argument at all to an unknown command. The fourth case has a proper options file but
    // no command after it.
    const std::vector<std::vector<std::string>> cases{{},
                                                      {"--options"},
                                                      {"--options", ""},
                                                      {"--options", options.Path()},
                                                      {"--options", options.Path(), "list"}};
    for (const auto& args : cases) {
        CliRun run = CliProcess(args).Wait();
        // The number of arguments labels a failure; the third and fourth cases both show 2.
        EXPECT_EQ(run.code, 2) << args.size();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: zorvane-cli [--options FILE]"), std::string::npos)
            << args.size();
    }
}

// A shortcut whose probe Ctrl+C cut short before an answer keeps its stored result and
// is not listed in the JSON lines either; one that had its answer is.
TEST_F(CliCheck, CtrlCListsOnlyTheShortcutsThatGotAnAnswer) {
    fav_.Shortcut("a.url", server_.Url("/ok"));
    // An earlier valid result, so that a cut probe that overwrote or cleared it would show in the
    // comparison at the end.
    fav_.Shortcut(
        "b.url", server_.Url("/hang"),
        TempFavorites::ResultSection(200, "OK", -1, "", "", 0, 0, 1, "2024/01/02 3:04:05"));
    const std::string hangBefore = fav_.Read("b.url");

    CliProcess cli(CheckArgs(
        options_, {"--threads", "1", "--timeout", "60", "--format", "json", fav_.Root()}));
    ASSERT_TRUE(server_.WaitForRequests(2, 20s));  // one at a time: a.url has been reaped
    cli.Interrupt();
    CliRun run = cli.Wait();

    EXPECT_EQ(run.code, 130) << run.err;
    EXPECT_EQ(run.out.find(server_.Url("/hang")), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"url\":\"" + server_.Url("/ok") + "\""), std::string::npos) << run.out;
    // The cut probe is missing from checked and is not counted as no_response either; only total
    // shows that there were two shortcuts.
    EXPECT_NE(run.out.find("\"checked\":1,\"total\":2,\"valid\":1,\"invalid\":0,\"no_response\":0"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"stopped\":true"), std::string::npos) << run.out;
    EXPECT_EQ(fav_.Read("b.url"), hangBefore);
}

}  // namespace
