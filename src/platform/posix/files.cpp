// Whole-file reads and atomic replaces on POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/paths.h"
#include "platform/posix/openfile.h"
#include "platform/posix/tempfile.h"
#include "platform/rename.h"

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

// A name in the folder of a replace target ("." for a relative path without a folder).
std::string PathIn(const std::string& dir, const std::string& name) {
    return dir == "." ? name : PathJoin(dir, name);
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

// Which file and which state of it: the version's fields against a stat of the file.
// The exchange itself changes the change time, so the look after it leaves that out.
bool SameVersion(const struct stat& st, const TFileVersion& v, bool withChangeTime) {
    return st.st_dev == v.Device && st.st_ino == v.Inode && st.st_size == v.Size &&
           st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec == v.ModifiedNs &&
           (!withChangeTime ||
            st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec == v.ChangedNs) &&
           st.st_mode == v.Mode && st.st_uid == v.Owner && st.st_gid == v.Group;
}

// The open file fd is still the file read as v, with the bytes read.
bool StillTheVersion(int fd, const TFileVersion& v, bool withChangeTime) {
    struct stat st {};
    std::string now;
    return ::fstat(fd, &st) == 0 && SameVersion(st, v, withChangeTime) && st.st_nlink == 1 &&
           ::lseek(fd, 0, SEEK_SET) == 0 && ReadOpenFile(fd, st.st_size, now) && now == v.Bytes;
}

void RunBeforeReplace(const std::string& path) {
    if (auto hook = FileFaults().BeforeReplace.load(std::memory_order_relaxed)) hook(path);
}

// Rewrites the file through its own inode, for the files a rename must not replace. A
// kill must never leave a text that is neither the old nor the new one, and the kernel
// may stop a write between two pages when the process is killed, but never within one.
// So only the bytes after the common beginning are written, in one write that lies within
// one page of the file; a shorter text is padded with blanks to the old length (a profile
// file trims them) and only then truncated; growth reserves its space first without
// changing the size, so that a full disk fails before any byte changes. A change that
// would span two pages is refused, with the file untouched. With expect, the file opened
// must be the one read, with the bytes read (Changed otherwise). With anyPages (an
// export, never a user's only copy of anything) a change may span pages, and a kill may
// then leave a mix. Steps: 1 space reserved, 2 written, 3 truncated, 4 flushed.
TReplaceOutcome RewriteInPlace(const std::string& path, const std::string& bytes, TSteps& steps,
                               const TFileVersion* expect = nullptr, bool anyPages = false) {
    if (expect) RunBeforeReplace(path);
    // A file we may write but not read is written from its start.
    bool readable = true;
    TFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd && errno == EACCES && !expect) {
        readable = false;
        fd = TFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    }
    if (!fd)
        return expect && (errno == ENOENT || errno == ENOTDIR) ? TReplaceOutcome::Gone
                                                               : TReplaceOutcome::Failed;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TReplaceOutcome::Failed;
    if (expect && !SameVersion(st, *expect, true)) return TReplaceOutcome::Changed;
    std::string old;
    if (readable && !ReadOpenFile(fd.Get(), st.st_size, old)) return TReplaceOutcome::Failed;
    if (expect && old != expect->Bytes) return TReplaceOutcome::Changed;

    const size_t m = readable ? old.size() : static_cast<size_t>(st.st_size);
    const size_t n = bytes.size();
    size_t p = 0;
    if (readable)
        p = static_cast<size_t>(
            std::mismatch(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(std::min(m, n)),
                          bytes.begin())
                .first -
            old.begin());
    if (readable && p == m && p == n) return TReplaceOutcome::Replaced;  // nothing changes
    const size_t end = std::max(m, n);
    if (!anyPages && p / PageSize() != (end - 1) / PageSize()) {
        errno = EFBIG;
        return TReplaceOutcome::Failed;
    }

    if (n > m) {
        const int err = ::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n));
        // Without the call the write below still extends the file within its one page.
        if (err != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return TReplaceOutcome::Failed;
    }
    if (!steps.Done()) return TReplaceOutcome::Failed;

    // Padding keeps a profile file readable until the truncation; an export is truncated.
    std::string change = bytes.substr(p);
    if (!anyPages) change.append(end - n, ' ');
    size_t done = 0;
    while (done < change.size()) {
        const ssize_t written = ::pwrite(fd.Get(), change.data() + done, change.size() - done,
                                         static_cast<off_t>(p + done));
        if (written < 0 && errno == EINTR) continue;
        // One page is one write; a shorter one is a full disk.
        if (written <= 0 || (!anyPages && static_cast<size_t>(written) != change.size())) {
            if (written >= 0) errno = ENOSPC;
            return TReplaceOutcome::Failed;
        }
        done += static_cast<size_t>(written);
    }
    if (!steps.Done()) return TReplaceOutcome::Failed;

    if (n < m && ::ftruncate(fd.Get(), static_cast<off_t>(n)) != 0) return TReplaceOutcome::Failed;
    if (!steps.Done()) return TReplaceOutcome::Failed;
    if (::fsync(fd.Get()) != 0) return TReplaceOutcome::Failed;
    if (!steps.Done()) return TReplaceOutcome::Failed;
    return ::close(fd.Release()) == 0 ? TReplaceOutcome::Replaced : TReplaceOutcome::Failed;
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
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Saves run on many threads at once, and rand() keeps one state for all of them:
        // each thread draws from a generator of its own (a clash only costs a retry).
        thread_local std::minstd_rand own(static_cast<std::minstd_rand::result_type>(
            std::hash<std::thread::id>()(std::this_thread::get_id()) ^
            static_cast<size_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
        for (unsigned char& r : random) r = static_cast<unsigned char>(own());
    }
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

std::unordered_set<std::string>& CleanedPaths() {
    static auto* paths = new std::unordered_set<std::string>;  // as CleanedFolders
    return *paths;
}

bool EndsInURL(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] | 0x20) == 'u' && (end[2] | 0x20) == 'r' &&
           (end[3] | 0x20) == 'l';
}

// Removes the temporary files that our replaces left in the folder when the process was
// killed, the first time this run saves into it. Only files that are surely ours go: a
// regular file (not a link) with our name pattern, with one link (or an empty one with
// two: a kept file killed halfway through its move between folders), not locked (every
// replace holds a lock on its temporary file, and a shared one on the file it exchanges
// out, until it is done), and owned by us or, when we are root (who gives a temporary
// file the owner of the file it replaces, and whose exchange leaves the old file under
// the temporary name), by the owner of one of the folder's shortcuts.
void RemoveStaleTemps(const std::string& dir) {
    {
        // By the folder's path first: a save does not stat its folder each time.
        std::lock_guard<std::mutex> guard(cleanedLock);
        if (CleanedPaths().count(dir)) return;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return;
    {
        std::lock_guard<std::mutex> guard(cleanedLock);
        CleanedPaths().insert(dir);
        if (!CleanedFolders().insert({st.st_dev, st.st_ino}).second) return;
    }
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    const int dirFd = ::dirfd(folder);
    const uid_t me = ::geteuid();
    std::vector<std::string> temps;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): this thread's own DIR, used by no other
    while (dirent* e = ::readdir(folder))
        if (IsTempName(e->d_name)) temps.emplace_back(e->d_name);
    std::set<uid_t> owners;  // of the shortcuts, read when root finds a temporary file
    if (me == 0 && !temps.empty()) {
        ::rewinddir(folder);
        // NOLINTNEXTLINE(concurrency-mt-unsafe): this thread's own DIR, used by no other
        while (dirent* e = ::readdir(folder)) {
            struct stat file {};
            if (EndsInURL(e->d_name) &&
                ::fstatat(dirFd, e->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(file.st_mode))
                owners.insert(file.st_uid);
        }
    }
    for (const std::string& name : temps) {
        TFd fd(::openat(dirFd, name.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat file {};
        if (!fd || ::fstat(fd.Get(), &file) != 0 || !S_ISREG(file.st_mode) ||
            (file.st_uid != me && owners.count(file.st_uid) == 0) ||
            (file.st_nlink != 1 && !(file.st_nlink == 2 && file.st_size == 0)) ||
            ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file we examined under that name.
        struct stat named {};
        if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == file.st_dev && named.st_ino == file.st_ino)
            ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(folder);
}

// An unnamed temporary file in the folder where the file system has them (O_TMPFILE),
// else a named one; either is locked while the replace runs. name is set for a named one.
int CreateTemp(const std::string& dir, std::string& name) {
    name.clear();
    if (!FileFaults().NoUnnamedTemp.load(std::memory_order_relaxed)) {
        // Read and write: an export reads back what it wrote when it must go in place.
        const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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

// A write-locked file (LOCK_EX held by another program) is being changed.
bool LockShared(int fd) {
    return ::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK;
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

// The old file that an exchange took out is freed (removed) or written into (kept for a
// later save) only once the exchange is on disk: a crash of the system before that leaves
// the shortcut's name on the old file, whose blocks would by then hold another file's text.
// A journal (ext4's, XFS's) or btrfs's log puts the exchange on disk with the next flush
// of any file; a file system without one (ext2, an ext4 made without a journal, and any
// we do not know) needs the folder flushed. Nothing on a tmpfs outlives a crash.
bool HasJournal(dev_t device) {
    char sys[64];
    std::snprintf(sys, sizeof sys, "/sys/dev/block/%u:%u", major(device), minor(device));
    char* real = ::realpath(sys, nullptr);
    if (!real) return false;
    const std::string name = FileNameOf(real) + "-";
    std::free(real);
    // jbd2 lists each journal as "<device>-<inode>".
    DIR* dir = ::opendir("/proc/fs/jbd2");
    if (!dir) return false;
    bool found = false;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): this thread's own DIR, used by no other
    while (dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name).substr(0, name.size()) == name) found = true;
    ::closedir(dir);
    return found;
}

bool ExchangesNeedFolderFlush(const std::string& dir, dev_t device) {
    using F = TFileFaults::TFolderFlushes;
    if (const F forced = FileFaults().FolderFlushes.load(std::memory_order_relaxed);
        forced != F::AsNeeded)
        return forced == F::Always;
    static std::mutex lock;
    static auto* known = new std::map<dev_t, bool>;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = known->find(device); it != known->end()) return it->second;
    }
    struct statfs fs {};
    bool need = true;
    if (::statfs(dir.c_str(), &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
            case TMPFS_MAGIC:
            case RAMFS_MAGIC:
            case XFS_SUPER_MAGIC:
            case BTRFS_SUPER_MAGIC:
                need = false;
                break;
            case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
                need = !HasJournal(device);
                break;
            default:
                break;
        }
    }
    std::lock_guard<std::mutex> guard(lock);
    known->emplace(device, need);
    return need;
}

// Exchanges are counted, each once it is done; a folder's flush covers those counted
// before it began.
std::atomic<uint64_t> exchangesDone{0};
std::mutex flushedLock;
unsigned pendingExchanges = 0;  // under flushedLock: exchanges since the last periodic flushes
struct TFolderFlush {
    // The exchanges counted before its last flush began: written under flushedLock, read
    // without it, so that the saves looking for a kept file to reuse do not queue on it.
    std::atomic<uint64_t> UpTo{0};
    unsigned Pending = 0;  // under flushedLock: its exchanges since then
};
// Shared with the kept files of the folder, which look it up without the map.
std::unordered_map<std::string, std::shared_ptr<TFolderFlush>>& FlushedUpTo() {
    static auto* flushed = new std::unordered_map<std::string, std::shared_ptr<TFolderFlush>>;
    return *flushed;
}

// The folder's record, made if need be; under flushedLock.
std::shared_ptr<TFolderFlush>& FolderFlushOf(const std::string& dir) {
    auto& flushed = FlushedUpTo()[dir];
    if (!flushed) flushed = std::make_shared<TFolderFlush>();
    return flushed;
}

// The exchanges in dir up to the one counted as exchange are on disk (a flush of dir
// unless one since has covered it).
bool FlushFolderUpTo(const std::string& dir, uint64_t exchange) {
    {
        std::lock_guard<std::mutex> guard(flushedLock);
        auto it = FlushedUpTo().find(dir);
        if (it != FlushedUpTo().end() &&
            it->second->UpTo.load(std::memory_order_acquire) >= exchange)
            return true;
    }
    const uint64_t upTo = exchangesDone.load(std::memory_order_acquire);
    TFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.Get()) != 0) return false;
    if (auto hook = FileFaults().AfterFolderFlush.load(std::memory_order_relaxed)) hook(dir);
    std::lock_guard<std::mutex> guard(flushedLock);
    TFolderFlush& flushed = *FolderFlushOf(dir);
    if (flushed.UpTo.load(std::memory_order_relaxed) < upTo)
        flushed.UpTo.store(upTo, std::memory_order_release);
    flushed.Pending = 0;  // one counted meanwhile is flushed when its file is reused
    return true;
}

// The old files kept for reuse by a run of replaces (BeginReplaceRun): each named in its
// folder, ours, share-locked, open for writing. Few, so that a run never holds many
// descriptors; the oldest goes first.
struct TSpare {
    std::string Dir, Name;
    int Fd = -1;
    dev_t Device = 0;
    uint64_t Exchange = 0;     // the count of the exchange that took it out, in Dir
    bool FlushFolder = false;  // Dir is to be flushed before the file is freed or written
    std::shared_ptr<const TFolderFlush> Flushed;  // Dir's flushes, where FlushFolder
};
constexpr size_t MaxSpares = 128;
// Where folders are flushed before a kept file is reused, as many kept files of a file
// system as must be waiting before one is flushed for reuse; fewer, and a save makes a new
// file. A hundred saves at once keep a few dozen in flight, so a flush of fewer covered
// only two or three saves.
constexpr size_t SparesPerFlush = 96;
constexpr unsigned ExchangesPerFlush = 48;
std::mutex spareLock;
std::atomic<int> replaceRuns{0};  // changed under spareLock
std::deque<TSpare>& Spares() {
    static auto* spares = new std::deque<TSpare>;  // never destroyed: workers may save late
    return *spares;
}

// Whether the exchange that took the kept file out is known to be on disk.
bool Covered(const TSpare& spare) {
    return !spare.FlushFolder ||
           spare.Flushed->UpTo.load(std::memory_order_acquire) >= spare.Exchange;
}

// The exchange that took the kept file out is on disk (see ExchangesNeedFolderFlush).
bool ExchangeOnDisk(TSpare& spare) {
    if (!Covered(spare) && !FlushFolderUpTo(spare.Dir, spare.Exchange)) return false;
    spare.FlushFolder = false;
    return true;
}

// Removes a kept file, if its name still names it.
void DropSpare(TSpare& spare) {
    ExchangeOnDisk(spare);  // best effort: the name goes in any case
    struct stat open {
    }, named{};
    if (::fstat(spare.Fd, &open) == 0 && ::lstat(spare.Name.c_str(), &named) == 0 &&
        open.st_dev == named.st_dev && open.st_ino == named.st_ino)
        ::unlink(spare.Name.c_str());
    ::close(spare.Fd);
}

// A kept file of dir, else one of the same file system (its folder is likely done with),
// which the caller moves into dir once it is empty. One whose exchange is on disk comes
// first, wherever it is: where folders are flushed before reuse, a flush is made only when
// none is, and it covers every file kept in that folder before it; then the oldest of dir.
bool TakeSpare(const std::string& dir, dev_t device, TSpare& out) {
    std::lock_guard<std::mutex> guard(spareLock);
    auto& spares = Spares();
    auto take = [&](const std::deque<TSpare>::iterator& it) {
        out = std::move(*it);
        spares.erase(it);
        return true;
    };
    auto elsewhere = spares.end();
    for (auto it = spares.begin(); it != spares.end(); ++it) {
        if (it->Device != device || !Covered(*it)) continue;
        if (it->Dir == dir) return take(it);
        if (elsewhere == spares.end()) elsewhere = it;
    }
    if (elsewhere != spares.end()) return take(elsewhere);
    // None on disk: a new file, until enough are kept that a flush covers many.
    const auto kept = std::count_if(spares.begin(), spares.end(),
                                    [&](const TSpare& s) { return s.Device == device; });
    if (kept < static_cast<std::ptrdiff_t>(SparesPerFlush)) return false;
    for (auto it = spares.begin(); it != spares.end(); ++it)
        if (it->Dir == dir) return take(it);
    for (auto it = spares.begin(); it != spares.end(); ++it)
        if (it->Device == device) return take(it);
    return false;
}

// Moves an emptied kept file into dir under a new temporary name (no inode is made or
// freed): a link in dir, then the old name goes. Not a rename: a rename between folders
// takes the file system's one lock for such renames and, holding it, waits for the busy
// folder's lock, so every other move waits too. A kill between the two steps leaves an
// empty file of ours under two temporary names, which the clean-up removes (see
// RemoveStaleTemps). False where the two folders are on different mounts, say.
bool MoveSpare(TSpare& spare, const std::string& dir) {
    const std::string proc = "/proc/self/fd/" + std::to_string(spare.Fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = PathIn(dir, TempName());
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
            ::linkat(spare.Fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        struct stat open {
        }, named{};
        if (::fstat(spare.Fd, &open) == 0 && ::lstat(spare.Name.c_str(), &named) == 0 &&
            open.st_dev == named.st_dev && open.st_ino == named.st_ino)
            ::unlink(spare.Name.c_str());
        spare.Name = std::move(path);
        spare.Dir = dir;
        // Only under its new name, or the exchange would give a shortcut a second link.
        return ::fstat(spare.Fd, &open) == 0 && open.st_nlink == 1;
    }
    return false;
}

// No other open file description has the file open (a write lease is refused then), so
// nothing can write into it later. The lease is let go at once; an open in that moment
// (another run's clean-up, by the temporary name) breaks it with SIGURG, which is ignored,
// rather than the default SIGIO, which would end the program.
bool OpenNowhereElse(int fd) {
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return true;
}

// Keeps the old file that the exchange took out (old, named name in dir) for the next
// replace in dir, when a run is open and it is ours alone; otherwise removes it.
void KeepOrRemove(const std::string& dir, const std::string& name, dev_t device, TFd& old) {
    const uint64_t exchange = exchangesDone.fetch_add(1, std::memory_order_acq_rel) + 1;
    TSpare spare{dir, name, -1, device, exchange, ExchangesNeedFolderFlush(dir, device), {}};
    if (spare.FlushFolder) {
        // Every so many exchanges, one flush of each folder they were in puts them all on
        // disk, so that the files they took out are ready for reuse without a flush each.
        std::vector<std::string> flush;
        {
            std::lock_guard<std::mutex> guard(flushedLock);
            std::shared_ptr<TFolderFlush>& flushed = FolderFlushOf(dir);
            ++flushed->Pending;
            spare.Flushed = flushed;
            if (++pendingExchanges >= ExchangesPerFlush) {
                pendingExchanges = 0;  // this one flushes them
                for (auto& [folder, state] : FlushedUpTo())
                    if (state->Pending > 0) {
                        state->Pending = 0;
                        flush.push_back(folder);
                    }
            }
        }
        for (const std::string& folder : flush) FlushFolderUpTo(folder, exchange);
    }
    // A first look: whether it is kept is settled under the lock below.
    const bool keep = replaceRuns.load(std::memory_order_relaxed) > 0;
    if (keep && OpenNowhereElse(old.Get())) {
        // Open again for writing; the new description takes the shared lock.
        const std::string proc = "/proc/self/fd/" + std::to_string(old.Get());
        spare.Fd = ::open(proc.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (spare.Fd >= 0 && !LockShared(spare.Fd)) {
            ::close(spare.Fd);
            spare.Fd = -1;
        }
    }
    if (spare.Fd < 0) {
        ExchangeOnDisk(spare);  // best effort, as for a kept one
        ::unlink(name.c_str());
        return;
    }
    std::vector<TSpare> drop;
    {
        std::lock_guard<std::mutex> guard(spareLock);
        auto& spares = Spares();
        if (replaceRuns > 0)
            spares.push_back(std::move(spare));
        else
            drop.push_back(std::move(spare));
        while (spares.size() > MaxSpares) {
            drop.push_back(std::move(spares.front()));
            spares.pop_front();
        }
    }
    for (TSpare& s : drop) DropSpare(s);
}

}  // namespace

void BeginReplaceRun() {
    std::lock_guard<std::mutex> guard(spareLock);
    ++replaceRuns;
}

void EndReplaceRun() {
    std::deque<TSpare> drop;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(spareLock);
        if (replaceRuns > 0 && --replaceRuns == 0) {
            drop.swap(Spares());
            last = true;
        }
    }
    for (TSpare& s : drop) DropSpare(s);
    if (!last) return;
    std::lock_guard<std::mutex> guard(flushedLock);
    FlushedUpTo().clear();  // no kept file is left to go by it
}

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
    CleanedPaths().clear();
}

TFound FindReplaceTarget(const std::string& path, TReplaceTarget& t) {
    t = TReplaceTarget{};
    t.Path = path;
    struct stat lst {};
    const bool looked = ::lstat(path.c_str(), &lst) == 0;
    if (looked && S_ISLNK(lst.st_mode)) {
        // A dangling link is refused: creating its target could put a file anywhere the
        // link points, and replacing the link would lose it.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return errno == ENOENT ? TFound::Dangling : TFound::Failed;
        t.Path = real;
        std::free(real);
    }
    const size_t slash = t.Path.rfind('/');
    t.Dir = slash == std::string::npos ? "." : t.Path.substr(0, slash + 1);
    if (looked && !S_ISLNK(lst.st_mode))
        t.St = lst;  // not a link: the file itself
    else if (::stat(t.Path.c_str(), &t.St) != 0)
        return errno == ENOENT ? TFound::Missing : TFound::Failed;
    if (!S_ISREG(t.St.st_mode)) {
        errno = S_ISDIR(t.St.st_mode) ? EISDIR : EINVAL;
        return TFound::Failed;
    }
    t.Exists = true;
    return TFound::File;
}

bool RewritesInPlace(const TReplaceTarget& t) {
    const uid_t euid = ::geteuid();
    return t.Exists && ((t.St.st_uid != euid && euid != 0) || t.St.st_nlink > 1);
}

bool RefusesNewFiles(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

TGiven GiveAttributes(int fd, const TReplaceTarget& t) {
    // The owner and group go first (a change of owner clears set-id bits), then the mode,
    // then extended attributes and ACLs.
    if (!t.Exists) return ::fchmod(fd, NewFileMode()) == 0 ? TGiven::Yes : TGiven::Failed;
    struct stat made {};
    if (::fstat(fd, &made) != 0) return TGiven::Failed;
    const bool chown = made.st_uid != t.St.st_uid || made.st_gid != t.St.st_gid;
    if (chown && ::fchown(fd, t.St.st_uid, t.St.st_gid) != 0) return TGiven::CannotKeep;
    // A reused file of the same folder mostly has the mode already.
    if ((chown || (made.st_mode & 07777) != (t.St.st_mode & 07777)) &&
        ::fchmod(fd, t.St.st_mode & 07777) != 0)
        return TGiven::Failed;
    return CopyAttributes(t.Path, fd) ? TGiven::Yes : TGiven::CannotKeep;
}

bool ReadFileVersion(const std::string& path, TFileVersion& out) {
    out = TFileVersion{};
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    out.Device = st.st_dev;
    out.Inode = st.st_ino;
    out.Size = st.st_size;
    out.ModifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    out.ChangedNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    out.Mode = st.st_mode;
    out.Owner = st.st_uid;
    out.Group = st.st_gid;
    return ReadOpenFile(fd.Get(), st.st_size, out.Bytes);
}

namespace {

// The one replace of the file layer: with expect, only of the file read and never a new
// one; without, of whatever is there, or a new file.
TReplaceOutcome Replace(const std::string& path, const std::string& bytes,
                        const TFileVersion* expect) {
    using R = TReplaceOutcome;
    TReplaceTarget t;
    switch (FindReplaceTarget(path, t)) {
        case TFound::File:
            break;
        case TFound::Missing:
            if (expect) return R::Gone;
            break;
        case TFound::Dangling:
            if (expect) return R::Gone;
            return R::Failed;
        case TFound::Failed:
            return R::Failed;
    }
    if (expect && !SameVersion(t.St, *expect, true)) return R::Changed;
    // A read-only file stays as it is, although the rename could replace it.
    if (t.Exists && ::access(t.Path.c_str(), W_OK) != 0) return R::Failed;
    TSteps steps;
    if (t.Exists && RewritesInPlace(t)) return RewriteInPlace(t.Path, bytes, steps, expect);

    // Steps: 1 temporary file made, 2 owner, mode and attributes given, 3 written,
    // 4 flushed, 5 named (an unnamed file; a named one has its name from step 1),
    // 6 renamed over the file (or exchanged with it), 7 the old file removed.
    std::string tmp;
    TFd fd;
    // A run's kept old file, emptied (its offset too); else a new one.
    TSpare spare;
    bool reused = false;
    // The first save into a folder cleans it up, also when it brings a kept file along.
    RemoveStaleTemps(t.Dir);
    bool writeOver = false;  // the kept file's old text is written over, then cut to size
    if (expect && TakeSpare(t.Dir, t.St.st_dev, spare)) {
        // Emptied before it moves, so that no text goes into another folder. Written over
        // only where its folder was flushed after the exchange that took it out (a file
        // system without a journal): until that exchange is on disk a crash leaves the file
        // at its old path, and a journalled file system keeps the blocks it frees (here, the
        // old text) until then, where a write over them would land at once. Written over,
        // its blocks are neither freed nor taken anew (nor discarded), which halves what a
        // flush costs there.
        const bool flushedFirst = spare.FlushFolder;
        const bool ready = ExchangeOnDisk(spare);
        writeOver = ready && flushedFirst && spare.Dir == t.Dir;
        reused = ready && (writeOver || ::ftruncate(spare.Fd, 0) == 0) &&
                 ::lseek(spare.Fd, 0, SEEK_SET) == 0 &&
                 (spare.Dir == t.Dir || MoveSpare(spare, t.Dir));
        if (reused) {
            fd = TFd(spare.Fd);
            tmp = std::move(spare.Name);
        } else {
            DropSpare(spare);
        }
    }
    if (!reused) fd = TFd(CreateTempIn(t.Dir, tmp));
    if (!fd) {
        // Only a folder closed to us falls back; on a full disk an overwrite could stop
        // halfway through the only copy.
        if (t.Exists && RefusesNewFiles(errno)) return RewriteInPlace(t.Path, bytes, steps, expect);
        return R::Failed;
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
        return R::Failed;
    };
    if (!steps.Done()) return stop();

    switch (GiveAttributes(fd.Get(), t)) {
        case TGiven::Yes:
            break;
        case TGiven::CannotKeep:
            ::close(fd.Release());
            if (!tmp.empty()) ::unlink(tmp.c_str());
            tmp.clear();
            return RewriteInPlace(t.Path, bytes, steps, expect);
        case TGiven::Failed:
            return R::Failed;
    }
    if (!steps.Done()) return stop();
    if (!WriteAll(fd.Get(), bytes)) return R::Failed;
    if (writeOver && ::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0) return R::Failed;
    if (!steps.Done()) return stop();
    if (::fsync(fd.Get()) != 0) return R::Failed;
    if (!steps.Done()) return stop();
    if (tmp.empty() && !LinkTemp(fd.Get(), t.Dir, tmp)) return R::Failed;
    if (!steps.Done()) return stop();

    if (!expect) {
        if (::rename(tmp.c_str(), t.Path.c_str()) != 0) return R::Failed;
        tmp.clear();  // it is the file now
        if (!steps.Done()) return stop();
        return ::close(fd.Release()) == 0 ? R::Replaced : R::Failed;
    }

    // The file to be replaced, held open (and share-locked, so that no clean-up takes it
    // for a stale temporary file once it carries that name) until the replace is done.
    TFd old(::open(t.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!old) return errno == ENOENT || errno == ENOTDIR ? R::Gone : R::Failed;
    struct stat oldSt {};
    if (::fstat(old.Get(), &oldSt) != 0) return R::Failed;
    if (!SameVersion(oldSt, *expect, true) || !LockShared(old.Get())) return R::Changed;
    if (reused) {
        // The kept file must still be what its name names, or the exchange would put
        // something else at the path.
        struct stat mine {
        }, named{};
        if (::fstat(fd.Get(), &mine) != 0 || ::lstat(tmp.c_str(), &named) != 0 ||
            mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
            remove.Keep = true;  // not ours any more
            return R::Failed;
        }
    }
    RunBeforeReplace(t.Path);
    if (!ExchangeNames(tmp, t.Path)) {
        if (errno == ENOENT) return R::Gone;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return R::Failed;
        // No exchange here: the last look is just before a plain rename.
        struct stat now {};
        if (::stat(t.Path.c_str(), &now) != 0)
            return errno == ENOENT || errno == ENOTDIR ? R::Gone : R::Failed;
        if (now.st_dev != oldSt.st_dev || now.st_ino != oldSt.st_ino ||
            !StillTheVersion(old.Get(), *expect, true))
            return R::Changed;
        if (::rename(tmp.c_str(), t.Path.c_str()) != 0) return R::Failed;
        tmp.clear();
        if (!steps.Done()) return stop();
        return ::close(fd.Release()) == 0 ? R::Replaced : R::Failed;
    }
    // tmp now names the file that was at the path; it must be the one read, unchanged.
    struct stat out {};
    const bool same = ::lstat(tmp.c_str(), &out) == 0 && out.st_dev == oldSt.st_dev &&
                      out.st_ino == oldSt.st_ino && StillTheVersion(old.Get(), *expect, false);
    if (!same) {
        // Back again: the other file to its path, ours to the temporary name, removed.
        if (!ExchangeNames(tmp, t.Path)) {
            remove.Keep = true;  // not ours to remove: another program's file
            return R::Failed;
        }
        return R::Changed;
    }
    if (!steps.Done()) return stop();
    // A kill here leaves the old file under the temporary name: the clean-up removes it.
    KeepOrRemove(t.Dir, tmp, oldSt.st_dev, old);
    tmp.clear();
    if (!steps.Done()) return stop();
    return ::close(fd.Release()) == 0 ? R::Replaced : R::Failed;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
    if (path.empty()) return false;
    return Replace(path, bytes, nullptr) == TReplaceOutcome::Replaced;
}

TReplaceOutcome ReplaceFileVersion(const std::string& path, const TFileVersion& version,
                                   const std::string& bytes) {
    if (path.empty()) return TReplaceOutcome::Gone;
    return Replace(path, bytes, &version);
}

bool OverwriteInPlace(const TReplaceTarget& target, const std::string& bytes) {
    TSteps steps;
    return RewriteInPlace(target.Path, bytes, steps, nullptr, true) == TReplaceOutcome::Replaced;
}

}  // namespace zv
