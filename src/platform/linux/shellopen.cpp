#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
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

bool LinuxOpenURL(const std::string& url) {
    return !url.empty() && OpenWithDesktop(url, true);
}

}  // namespace zv
