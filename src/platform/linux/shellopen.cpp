#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/linuxservices.h"
#include "platform/paths.h"

extern char** environ;

namespace zv {
namespace {

// "scheme:" as in RFC 3986, at least two characters long.
bool HasUrlScheme(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 1; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ':') return i >= 2;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::string FindInPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = PathJoin(dir, name);
            struct stat st {};
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Starts args[0] (a path) with exactly these arguments, detached from this process
// (double fork, own session, so no zombie is left and a Ctrl+C here does not reach it).
// No shell is involved. Returns 0 when the program was executed, else the errno.
int SpawnDetached(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t child = fork();
    if (child < 0) {
        const int e = errno;
        close(report[0]);
        close(report[1]);
        return e;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild > 0) _exit(0);
        if (grandchild == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            execve(argv[0], argv.data(), environ);
        }
        // exec failed, or the second fork did: tell the parent why.
        const int e = errno;
        [[maybe_unused]] ssize_t n = write(report[1], &e, sizeof e);
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int e = 0;
    ssize_t n;
    do {
        n = read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    // Nothing read: the pipe was closed by a successful exec.
    return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

// --- the watched opener ---

// What the watcher keeps of the opener's standard error: the end, where openers say why.
constexpr size_t kKeptErrors = 4096;

// In the watcher: only async-signal-safe calls (it is a fork of a threaded program).
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void CloseRange(unsigned first, unsigned last) {
    if (first > last) return;
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, last, 0) == 0) return;
#endif
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd) close(static_cast<int>(fd));
}

// Every descriptor but the standard ones and the two given: the watcher may outlive the
// program, and must not keep its display or bus connections open.
void CloseAllBut(int a, int b) {
    const unsigned lo = static_cast<unsigned>(std::min(a, b));
    const unsigned hi = static_cast<unsigned>(std::max(a, b));
    CloseRange(3, lo - 1);
    CloseRange(std::max(lo + 1, 3u), hi - 1);
    CloseRange(std::max(hi + 1, 3u), ~0u);
}

struct TKept {
    char Bytes[kKeptErrors];
    size_t Size = 0;
    void Add(const char* data, size_t n) {  // n at most kKeptErrors
        if (Size + n > kKeptErrors) {
            const size_t drop = Size + n - kKeptErrors;
            std::memmove(Bytes, Bytes + drop, Size - drop);
            Size -= drop;
        }
        std::memcpy(Bytes + Size, data, n);
        Size += n;
    }
};

// Passes what is readable now on to our standard error and keeps it; false at the end
// of the stream.
bool PassOn(int from, TKept* kept) {
    char chunk[1024];
    static_assert(sizeof chunk <= kKeptErrors);
    for (;;) {
        const ssize_t n = read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN;
        if (n == 0) return false;
        WriteAll(STDERR_FILENO, chunk, static_cast<size_t>(n));
        if (kept) kept->Add(chunk, static_cast<size_t>(n));
    }
}

// The watcher: starts the opener with its standard error on a pipe, reports its end
// (wait status, size, the kept bytes) on report, then passes the pipe on until its end.
[[noreturn]] void RunWatcher(char** argv, int execReport, int report, const int errors[2]) {
    signal(SIGPIPE, SIG_IGN);  // the report's reader may be gone
    signal(SIGCHLD, SIG_DFL);
    const pid_t opener = fork();
    if (opener == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(errors[1], STDERR_FILENO);
        execve(argv[0], argv, environ);
        const int e = errno;
        [[maybe_unused]] ssize_t n = write(execReport, &e, sizeof e);
        _exit(127);
    }
    if (opener < 0) {
        const int e = errno;
        [[maybe_unused]] ssize_t n = write(execReport, &e, sizeof e);
        _exit(127);
    }
    close(errors[1]);
    close(execReport);
    // Of ours it keeps only standard error, where it passes the opener's stream on.
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    CloseAllBut(errors[0], report);
    int ended = -1;
#ifdef SYS_pidfd_open
    ended = static_cast<int>(syscall(SYS_pidfd_open, opener, 0));
#endif
    fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    static TKept kept;  // off the stack, which may be a thread's small one
    bool open = true;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(opener, &status, WNOHANG);
        if (done == opener || (done < 0 && errno != EINTR)) break;
        if (!open) {
            while (waitpid(opener, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        pollfd fds[2] = {{errors[0], POLLIN, 0}, {ended, POLLIN, 0}};
        // Without a pidfd, a look at the opener every 100 ms.
        if (poll(fds, ended >= 0 ? 2 : 1, ended >= 0 ? -1 : 100) > 0 && fds[0].revents)
            open = PassOn(errors[0], &kept);
    }
    if (open) open = PassOn(errors[0], &kept);  // what it wrote just before its end
    const auto size = static_cast<uint32_t>(kept.Size);
    WriteAll(report, reinterpret_cast<const char*>(&status), sizeof status);
    WriteAll(report, reinterpret_cast<const char*>(&size), sizeof size);
    WriteAll(report, kept.Bytes, kept.Size);
    close(report);
    // The programs it started (a browser) keep the stream: pass it on for them.
    fcntl(errors[0], F_SETFL, fcntl(errors[0], F_GETFL) & ~O_NONBLOCK);
    while (open) open = PassOn(errors[0], nullptr);
    _exit(0);
}

// Reads the watcher's report on the event loop and calls ended once it is complete.
void WatchReport(int fd, TOpenerEnded ended) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    auto received = std::make_shared<std::string>();
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, fd, received, ended = std::move(ended)] {
                         char chunk[4096];
                         for (;;) {
                             const ssize_t n = read(fd, chunk, sizeof chunk);
                             if (n > 0) {
                                 received->append(chunk, static_cast<size_t>(n));
                                 continue;
                             }
                             if (n < 0 && errno == EINTR) continue;
                             if (n < 0 && errno == EAGAIN) return;  // more to come
                             break;
                         }
                         notifier->setEnabled(false);
                         close(fd);
                         notifier->deleteLater();
                         int status = 0;
                         uint32_t size = 0;
                         const size_t head = sizeof status + sizeof size;
                         // A watcher that was killed sends nothing: nothing to report.
                         if (received->size() < head) return;
                         std::memcpy(&status, received->data(), sizeof status);
                         std::memcpy(&size, received->data() + sizeof status, sizeof size);
                         if (received->size() < head + size) return;
                         ended(status, received->substr(head, size));
                     });
}

bool OpenWithDesktop(const std::string& target, bool isUrl) {
    const std::string opener = FindInPath("xdg-open");
    if (!opener.empty()) return SpawnDetached({opener, target}) == 0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QUrl url = isUrl ? QUrl(QString::fromUtf8(target.c_str()))
                               : QUrl::fromLocalFile(QFile::decodeName(target.c_str()));
        return QDesktopServices::openUrl(url);
    }
    return false;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return PathJoin(buffer.data(), path);
}

}  // namespace

bool LinuxShellOpen(const std::string& target) {
    if (target.empty()) return false;
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) {
        // Not a file here: a URL goes to the desktop, anything else does not exist.
        return HasUrlScheme(target) && OpenWithDesktop(target, true);
    }
    // Absolute, so that neither a PATH search nor an option parser sees the name.
    const std::string path = Absolute(target);
    if (path.empty()) return false;
    if (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
        const int e = SpawnDetached({path});
        if (e == 0) return true;
        // Marked executable but not a program (or on a noexec mount): open it as a document.
        if (e != ENOEXEC && e != EACCES) return false;
    }
    return OpenWithDesktop(path, false);
}

bool StartWatchedOpener(const std::string& opener, const std::string& target, TOpenerEnded ended) {
    std::vector<std::string> args{opener, target};
    std::vector<char*> argv{args[0].data(), args[1].data(), nullptr};
    int execReport[2], report[2], errors[2];
    if (pipe2(execReport, O_CLOEXEC) != 0) return false;
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(execReport[0]);
        close(execReport[1]);
        return false;
    }
    if (pipe2(errors, O_CLOEXEC) != 0) {
        for (int fd : {execReport[0], execReport[1], report[0], report[1]}) close(fd);
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        close(execReport[0]);
        close(report[0]);
        setsid();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const pid_t watcher = fork();
        if (watcher == 0) RunWatcher(argv.data(), execReport[1], report[1], errors);
        if (watcher < 0) {
            const int e = errno;
            [[maybe_unused]] ssize_t n = write(execReport[1], &e, sizeof e);
        }
        _exit(0);
    }
    for (int fd : {execReport[1], report[1], errors[0], errors[1]}) close(fd);
    int e = child < 0 ? errno : 0;
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ssize_t n;
        do {
            n = read(execReport[0], &e, sizeof e);
        } while (n < 0 && errno == EINTR);
        // Nothing read: every copy was closed, the opener's by its exec.
        if (n != static_cast<ssize_t>(sizeof e)) e = 0;
    }
    close(execReport[0]);
    if (e != 0) {
        close(report[0]);
        return false;
    }
    fcntl(report[0], F_SETFL, fcntl(report[0], F_GETFL) | O_NONBLOCK);
    WatchReport(report[0], std::move(ended));
    return true;
}

std::string OpenerFailure(int status, const std::string& errors) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    // The last lines: where an opener says why, after whatever it tried first.
    QStringList lines = QString::fromUtf8(errors.data(), static_cast<qsizetype>(errors.size()))
                            .split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines) line = line.trimmed();
    lines.removeAll(QString());
    constexpr qsizetype kLines = 3;
    if (lines.size() > kLines) lines = lines.mid(lines.size() - kLines);
    if (!lines.isEmpty()) return lines.join(u'\n').toStdString();
    if (WIFSIGNALED(status))
        return "xdg-open was ended by signal " + std::to_string(WTERMSIG(status));
    return "xdg-open exited with status " + std::to_string(WEXITSTATUS(status));
}

bool LinuxOpenURL(const std::string& url, const TOpenFailed& failed) {
    if (url.empty()) return false;
    QCoreApplication* app = QCoreApplication::instance();
    const std::string opener = FindInPath("xdg-open");
    // Watched only where the report can be read: on the thread of a running application.
    if (failed && app && app->thread() == QThread::currentThread() && !opener.empty()) {
        return StartWatchedOpener(opener, url, [failed](int status, const std::string& errors) {
            const std::string reason = OpenerFailure(status, errors);
            if (!reason.empty()) failed(reason);
        });
    }
    return OpenWithDesktop(url, true);
}

}  // namespace zv
