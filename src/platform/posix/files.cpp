// Whole-file reads and atomic replaces on POSIX.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/openfile.h"

namespace zv {

TFileFaults& FileFaults() {
    static TFileFaults faults;
    return faults;
}

bool ReadFileBytes(const std::string& path, std::string& out) {
    out.clear();
    // O_NONBLOCK so that opening a FIFO cannot block; it is refused below anyway.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return ReadOpenFile(fd.Get(), st.st_size, out);
}

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The process's umask, read without changing it (umask() would race other threads).
mode_t CurrentUmask() {
    std::string status;
    if (ReadFileBytes("/proc/self/status", status)) {
        size_t at = status.find("\nUmask:");
        if (at != std::string::npos) {
            unsigned long v = std::strtoul(status.c_str() + at + 7, nullptr, 8);
            return static_cast<mode_t>(v & 0777);
        }
    }
    return 022;
}

// Fallback for a folder that takes no new files: rewrite the file through its own handle.
// Space is reserved first, so a full disk fails before any byte is changed.
bool RewriteInPlace(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && static_cast<off_t>(bytes.size()) > st.st_size)
        ok = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size())) == 0;
    if (ok) {
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n =
                ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

// The names of the extended attributes (ACLs among them) of the file at path, or, when
// path is null, of the open file fd. A file system without them has none.
bool ListAttributes(const char* path, int fd, std::vector<std::string>& names) {
    names.clear();
    std::vector<char> buf;
    for (;;) {
        ssize_t n = path ? ::listxattr(path, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (n < 0) return errno == ENOTSUP;
        buf.resize(static_cast<size_t>(n));
        if (n == 0) break;
        n = path ? ::listxattr(path, buf.data(), buf.size())
                 : ::flistxattr(fd, buf.data(), buf.size());
        if (n >= 0) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        if (errno != ERANGE) return false;  // ERANGE: the list grew meanwhile
    }
    for (size_t i = 0; i < buf.size();) {
        const size_t len = ::strnlen(buf.data() + i, buf.size() - i);
        names.emplace_back(buf.data() + i, len);
        i += len + 1;
    }
    return true;
}

bool ReadAttribute(const std::string& path, const std::string& name, std::vector<char>& value) {
    for (;;) {
        ssize_t n = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (n < 0) return false;
        value.resize(static_cast<size_t>(n));
        if (n == 0) return true;
        n = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

// Gives the new file exactly the extended attributes of the old one: a default ACL of
// the folder, inherited by the new file, must not come in, and the old ACL must not go.
bool CopyAttributes(const std::string& from, int to) {
    std::vector<std::string> have, made;
    if (!ListAttributes(from.c_str(), -1, have) || !ListAttributes(nullptr, to, made)) return false;
    for (const std::string& name : made)
        if (std::find(have.begin(), have.end(), name) == have.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    std::vector<char> value;
    for (const std::string& name : have)
        if (!ReadAttribute(from, name, value) ||
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
    if (path.empty()) return false;
    std::string target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        // A dangling link is refused: creating its target could put a file anywhere the
        // link points, and replacing the link would lose it.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return false;
        target = real;
        std::free(real);
    }

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && !S_ISREG(st.st_mode)) return false;
    // A read-only file stays as it is, although the rename could replace it.
    if (exists && ::access(target.c_str(), W_OK) != 0) return false;
    // A rename would give someone else's file to us, and split hard links: rewrite those
    // through their own inode instead.
    const uid_t euid = ::geteuid();
    if (exists && ((st.st_uid != euid && euid != 0) || st.st_nlink > 1))
        return RewriteInPlace(target, bytes);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());

    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    // Hidden, short (a long file name must not make it too long) and without the ".url"
    // ending, so a folder scan never lists it.
    std::string tmp = (slash == std::string::npos ? std::string() : dir) + ".zv-XXXXXX";

    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        // Only a folder closed to us falls back; on a full disk an overwrite could stop
        // halfway through the only copy.
        const int err = errno;
        if (exists && (err == EACCES || err == EPERM || err == EROFS))
            return RewriteInPlace(target, bytes);
        return false;
    }
    // The owner and group go first (a change of owner clears set-id bits), then the mode,
    // then extended attributes and ACLs. Where the owner, group or attributes cannot be
    // kept, the file is rewritten in place instead.
    struct stat made {};
    bool ok = ::fstat(fd, &made) == 0;
    bool keep = true;
    if (ok && exists && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
        keep = ::fchown(fd, st.st_uid, st.st_gid) == 0;
    ok = ok && ::fchmod(fd, mode) == 0;
    if (ok && keep && exists) keep = CopyAttributes(target, fd);
    if (ok && !keep) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return RewriteInPlace(target, bytes);
    }
    ok = ok && WriteAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace zv
