#include "platform/linux/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/paths.h"
#include "platform/posix/openfile.h"  // WriteAll
#include "platform/rename.h"

namespace zv {
namespace {

// The home trash with its two folders, made when missing; "" when it cannot be had.
std::string HomeTrash(std::string& reason) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) {
        reason = std::strerror(ENOENT);
        return {};
    }
    std::string trash = PathJoin(QFile::encodeName(data).toStdString(), "Trash");
    QDir().mkpath(data);
    for (const std::string& folder : {trash, PathJoin(trash, "files"), PathJoin(trash, "info")}) {
        struct stat st;
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = std::strerror(errno);
            return {};
        }
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            reason = std::strerror(ENOTDIR);
            return {};
        }
        // Qt 6.4 also retries for ever when it cannot create the info file.
        if (access(folder.c_str(), W_OK | X_OK) != 0) {
            reason = std::strerror(errno);
            return {};
        }
    }
    return trash;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return path;
        buffer.resize(buffer.size() * 2);
    }
    return PathJoin(buffer.data(), path);
}

// Path= of a .trashinfo file: the bytes percent-encoded except unreserved ones and "/".
std::string PercentEncode(const std::string& path) {
    return QByteArray(path.data(), static_cast<qsizetype>(path.size()))
        .toPercentEncoding("/")
        .toStdString();
}

// The home trash done by hand, for what Qt cannot trash: a symbolic link whose target is
// missing or on another volume (Qt goes by the target), and names that are not UTF-8.
// Only a file on the home trash's own volume can go there (a rename, never a copy).
bool MoveToHomeTrash(const std::string& path, const std::string& trash, std::string& reason) {
    const std::string full = Absolute(path);
    const std::string name = FileNameOf(full);
    char when[32];
    const std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info =
        "[Trash Info]\nPath=" + PercentEncode(full) + "\nDeletionDate=" + when + "\n";

    for (int n = 0; n < 1000; ++n) {
        const std::string unique = n == 0 ? name : name + "." + std::to_string(n);
        const std::string infoPath = PathJoin(PathJoin(trash, "info"), unique + ".trashinfo");
        // The info file is made first and exclusively: it reserves the name.
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            reason = std::strerror(errno);
            return false;
        }
        const bool written = WriteAll(fd, info);
        const int writeError = errno;
        close(fd);
        if (!written) {
            unlink(infoPath.c_str());
            reason = std::strerror(writeError);
            return false;
        }
        if (RenameNoReplace(path, PathJoin(PathJoin(trash, "files"), unique))) return true;
        const int e = errno;
        unlink(infoPath.c_str());
        if (e == EEXIST) continue;
        reason = std::strerror(e);
        return false;
    }
    reason = std::strerror(EEXIST);
    return false;
}

}  // namespace

bool MoveToTrash(const std::string& path, std::string* reason) {
    std::string why;
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0) {
        if (reason) *reason = std::strerror(path.empty() ? ENOENT : errno);
        return false;
    }
    // Qt 6.4 moves the file into the current folder when the home trash is missing and
    // cannot be made there: it is made here first, and without it nothing is trashed.
    const std::string trash = HomeTrash(why);
    if (trash.empty()) {
        if (reason) *reason = why;
        return false;
    }
    const QString name = QFile::decodeName(path.c_str());
    const bool exact = QFile::encodeName(name).toStdString() == path;
    if (exact) {
        QFile file(name);
        if (file.moveToTrash()) return true;
        why = file.errorString().toStdString();
    }
    if (!exact || S_ISLNK(st.st_mode)) {
        std::string own;
        if (MoveToHomeTrash(path, trash, own)) return true;
        if (why.empty()) why = own;
    }
    if (reason) *reason = why;
    return false;
}

}  // namespace zv
