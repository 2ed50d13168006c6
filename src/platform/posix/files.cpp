// Whole-file reads and atomic replaces on POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/posix/openfile.h"
#include "platform/posix/tempfile.h"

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

std::string PathIn(const std::string& dir, const std::string& name) {
    return dir.empty() || dir == "." ? name : dir.back() == '/' ? dir + name : dir + "/" + name;
}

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

// Counts the steps of one replace for the fault seam: false once the step that a test
// asked to stop after is done (as if the process were killed there).
class TSteps {
public:
    bool Done() {
        const int stop = FileFaults().StopAfterStep.load(std::memory_order_relaxed);
        return stop <= 0 || ++done_ < stop;
    }

private:
    int done_ = 0;
};

size_t PageSize() {
    static const size_t page = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    return page;
}

// Rewrites the file through its own inode, for the files a rename must not replace. A
// kill must never leave a text that is neither the old nor the new one, and the kernel
// may stop a write between two pages when the process is killed, but never within one.
// So only the bytes after the common beginning are written, in one write that lies within
// one page of the file; a shorter text is padded with blanks to the old length (a profile
// file trims them) and only then truncated; growth reserves its space first without
// changing the size, so that a full disk fails before any byte changes. A change that
// would span two pages is refused, with the file untouched. Steps: 1 space reserved,
// 2 written, 3 truncated, 4 flushed.
bool RewriteInPlace(const std::string& path, const std::string& bytes, TSteps& steps) {
    // A file we may write but not read is written from its start.
    bool readable = true;
    TFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd && errno == EACCES) {
        readable = false;
        fd = TFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    }
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string old;
    if (readable && !ReadOpenFile(fd.Get(), st.st_size, old)) return false;

    const size_t m = readable ? old.size() : static_cast<size_t>(st.st_size);
    const size_t n = bytes.size();
    size_t p = 0;
    if (readable)
        p = static_cast<size_t>(
            std::mismatch(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(std::min(m, n)),
                          bytes.begin())
                .first -
            old.begin());
    if (readable && p == m && p == n) return true;  // nothing changes
    const size_t end = std::max(m, n);
    if (p / PageSize() != (end - 1) / PageSize()) {
        errno = EFBIG;
        return false;
    }

    if (n > m) {
        const int err = ::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n));
        // Without the call the write below still extends the file within its one page.
        if (err != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    }
    if (!steps.Done()) return false;

    std::string change = bytes.substr(p);
    change.append(end - n, ' ');
    ssize_t written;
    do {
        written = ::pwrite(fd.Get(), change.data(), change.size(), static_cast<off_t>(p));
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(change.size())) {
        if (written >= 0) errno = ENOSPC;
        return false;
    }
    if (!steps.Done()) return false;

    if (n < m && ::ftruncate(fd.Get(), static_cast<off_t>(n)) != 0) return false;
    if (!steps.Done()) return false;
    if (::fsync(fd.Get()) != 0) return false;
    if (!steps.Done()) return false;
    return ::close(fd.Release()) == 0;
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

// Temporary files are ".zv-" and six letters or digits: hidden, short (a long file name
// must not make it too long) and without the ".url" ending, so a folder scan never lists
// them.
constexpr std::string_view TempPrefix = ".zv-";
constexpr size_t TempRandom = 6;
constexpr std::string_view TempLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsTempName(std::string_view name) {
    if (name.size() != TempPrefix.size() + TempRandom ||
        name.substr(0, TempPrefix.size()) != TempPrefix)
        return false;
    return name.substr(TempPrefix.size()).find_first_not_of(TempLetters) == std::string_view::npos;
}

std::string TempName() {
    unsigned char random[TempRandom];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
    std::string name(TempPrefix);
    for (unsigned char c : random) name += TempLetters[c % TempLetters.size()];
    return name;
}

struct TFolderKey {
    dev_t Device;
    ino_t Inode;
    bool operator<(const TFolderKey& o) const {
        return Device != o.Device ? Device < o.Device : Inode < o.Inode;
    }
};
std::mutex cleanedLock;
std::set<TFolderKey>& CleanedFolders() {
    static auto* folders = new std::set<TFolderKey>;  // never destroyed: workers may save late
    return *folders;
}

// Removes the temporary files that our replaces left in the folder when the process was
// killed, the first time this run saves into it. Only files that are surely ours go: a
// regular file (not a link) with our name pattern, owned by us, with one link, and not
// locked, since every replace holds a lock on its temporary file until it is done.
void RemoveStaleTemps(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return;
    {
        std::lock_guard<std::mutex> guard(cleanedLock);
        if (!CleanedFolders().insert({st.st_dev, st.st_ino}).second) return;
    }
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    const int dirFd = ::dirfd(folder);
    const uid_t me = ::geteuid();
    while (dirent* e = ::readdir(folder)) {
        if (!IsTempName(e->d_name)) continue;
        TFd fd(
            ::openat(dirFd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat file {};
        if (!fd || ::fstat(fd.Get(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != me ||
            file.st_nlink != 1 || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file we examined under that name.
        struct stat named {};
        if (::fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == file.st_dev && named.st_ino == file.st_ino)
            ::unlinkat(dirFd, e->d_name, 0);
    }
    ::closedir(folder);
}

// An unnamed temporary file in the folder where the file system has them (O_TMPFILE),
// else a named one; either is locked while the replace runs. name is set for a named one.
int CreateTemp(const std::string& dir, std::string& name) {
    name.clear();
    if (!FileFaults().NoUnnamedTemp.load(std::memory_order_relaxed)) {
        const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -1;
    }
    std::string path = PathIn(dir, std::string(TempPrefix) + "XXXXXX");
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    name = std::move(path);
    return fd;
}

// Gives the unnamed file a temporary name in the folder, just before the rename.
bool LinkTemp(int fd, const std::string& dir, std::string& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = PathIn(dir, TempName());
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
            name = std::move(path);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

mode_t NewFileMode() {
    return 0666 & ~CurrentUmask();
}

int CreateTempIn(const std::string& dir, std::string& name) {
    RemoveStaleTemps(dir);
    return CreateTemp(dir, name);
}

bool NameTemp(int fd, const std::string& dir, std::string& name) {
    return LinkTemp(fd, dir, name);
}

void ForgetCleanedFolders() {
    std::lock_guard<std::mutex> guard(cleanedLock);
    CleanedFolders().clear();
}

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
    TSteps steps;
    // A rename would give someone else's file to us, and split hard links: rewrite those
    // through their own inode instead.
    const uid_t euid = ::geteuid();
    if (exists && ((st.st_uid != euid && euid != 0) || st.st_nlink > 1))
        return RewriteInPlace(target, bytes, steps);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());

    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    RemoveStaleTemps(dir);

    // Steps: 1 temporary file made, 2 owner, mode and attributes given, 3 written,
    // 4 flushed, 5 named (an unnamed file; a named one has its name from step 1),
    // 6 renamed over the file.
    std::string tmp;
    TFd fd(CreateTemp(dir, tmp));
    if (!fd) {
        // Only a folder closed to us falls back; on a full disk an overwrite could stop
        // halfway through the only copy.
        const int err = errno;
        if (exists && (err == EACCES || err == EPERM || err == EROFS))
            return RewriteInPlace(target, bytes, steps);
        return false;
    }
    // Removes a named temporary file on every way out but a stop of the fault seam.
    struct TRemove {
        std::string* Name;
        bool Keep = false;
        ~TRemove() {
            if (!Keep && !Name->empty()) ::unlink(Name->c_str());
        }
    } remove{&tmp};
    auto stop = [&remove] {
        remove.Keep = true;  // as a kill would leave it
        return false;
    };
    if (!steps.Done()) return stop();

    // The owner and group go first (a change of owner clears set-id bits), then the mode,
    // then extended attributes and ACLs. Where the owner, group or attributes cannot be
    // kept, the file is rewritten in place instead.
    struct stat made {};
    if (::fstat(fd.Get(), &made) != 0) return false;
    bool keep = true;
    if (exists && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
        keep = ::fchown(fd.Get(), st.st_uid, st.st_gid) == 0;
    if (::fchmod(fd.Get(), mode) != 0) return false;
    if (keep && exists) keep = CopyAttributes(target, fd.Get());
    if (!keep) {
        ::close(fd.Release());
        if (!tmp.empty()) ::unlink(tmp.c_str());
        tmp.clear();
        return RewriteInPlace(target, bytes, steps);
    }
    if (!steps.Done()) return stop();
    if (!WriteAll(fd.Get(), bytes)) return false;
    if (!steps.Done()) return stop();
    if (::fsync(fd.Get()) != 0) return false;
    if (!steps.Done()) return stop();
    if (tmp.empty() && !LinkTemp(fd.Get(), dir, tmp)) return false;
    if (!steps.Done()) return stop();
    if (::rename(tmp.c_str(), target.c_str()) != 0) return false;
    tmp.clear();  // it is the file now
    if (!steps.Done()) return stop();
    return ::close(fd.Release()) == 0;
}

}  // namespace zv
