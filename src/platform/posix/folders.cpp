// Folder listing and file attributes on POSIX.
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/posix/openfile.h"

namespace zv {
namespace {

// Whether the file system holding path is mounted read-only, remembered per device for a
// moment: a scan asks once per file, and the answer hardly ever changes.
bool OnReadOnlyMount(const std::string& path, dev_t device) {
    struct TMount {
        dev_t Device;
        bool ReadOnly;
        std::chrono::steady_clock::time_point Checked;
    };
    static std::mutex lock;
    static std::vector<TMount> mounts;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& m : mounts)
            if (m.Device == device && now - m.Checked < std::chrono::seconds(2)) return m.ReadOnly;
    }
    struct statvfs vfs;
    const bool readOnly = statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
    std::lock_guard<std::mutex> guard(lock);
    auto it = std::find_if(mounts.begin(), mounts.end(),
                           [device](const TMount& m) { return m.Device == device; });
    if (it == mounts.end()) it = mounts.insert(mounts.end(), TMount{device, false, now});
    it->ReadOnly = readOnly;
    it->Checked = now;
    return readOnly;
}

// 1 read-only, 1 | 4096 read-only only because of a read-only mount, 0 writable.
int32_t ReadOnlyBits(const std::string& path, const struct stat& st) {
    if (!(st.st_mode & S_IWUSR)) return 1;
    // For its owner (and root) the owner bit decides, unless the mount is read-only;
    // anyone else may be let in or not by group, other or ACL entries: the kernel knows.
    static const uid_t me = geteuid();
    if (me == 0 || me == st.st_uid) return OnReadOnlyMount(path, st.st_dev) ? 1 | 4096 : 0;
    if (access(path.c_str(), W_OK) == 0) return 0;
    return errno == EROFS ? 1 | 4096 : 1;
}

int32_t AttrOf(const std::string& path, const struct stat& st) {
    int32_t attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= 16;  // directory
    else if (S_ISREG(st.st_mode))
        attr |= 32;  // archive
    attr |= ReadOnlyBits(path, st);
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end - (end > 0 ? 1 : 0));
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (start < end && path[start] == '.') attr |= 2;  // hidden
    return attr;
}

// Opens name relative to dirFd (AT_FDCWD: name is the path); see TFolderReader::ReadFile.
bool ReadFileAt(int dirFd, const char* name, const std::string& path, std::string& bytes,
                int32_t& attr) {
    bytes.clear();
    // O_NONBLOCK: a FIFO never blocks the open; only regular files are read.
    TFd fd(openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st;
    if (!fd || fstat(fd.Get(), &st) != 0) {
        const int err = errno;
        attr = FileGetAttr(path);
        errno = err;
        return false;
    }
    attr = AttrOf(path, st);
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return ReadOpenFile(fd.Get(), st.st_size, bytes);
}

}  // namespace

int32_t FileGetAttr(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
    return AttrOf(path, st);
}

bool GetFolderId(const std::string& path, TFolderId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id.Device = static_cast<uint64_t>(st.st_dev);
    id.Inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool ReadFileAndAttr(const std::string& path, std::string& bytes, int32_t& attr) {
    return ReadFileAt(AT_FDCWD, path.c_str(), path, bytes, attr);
}

struct TFolderReader::TImpl {
    DIR* Dir = nullptr;
    int Error = 0;
};

TFolderReader::TFolderReader(const std::string& path) : impl_(std::make_unique<TImpl>()) {
    impl_->Dir = opendir(path.c_str());
    if (!impl_->Dir) impl_->Error = errno ? errno : EIO;
}

TFolderReader::~TFolderReader() {
    if (impl_->Dir) closedir(impl_->Dir);
}

bool TFolderReader::IsOpen() const {
    return impl_->Dir != nullptr;
}

int TFolderReader::Error() const {
    return impl_->Error;
}

bool TFolderReader::Next(std::string& name, TItemKind& kind) {
    if (!impl_->Dir) return false;
    for (;;) {
        errno = 0;  // readdir tells its end from an error only by errno
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the DIR is this reader's, used by one thread
        dirent* e = readdir(impl_->Dir);
        if (!e) {
            if (errno != 0) impl_->Error = errno;
            return false;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        name = e->d_name;
        unsigned char type = e->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(impl_->Dir), e->d_name, &st, 0) != 0) {
                kind = TItemKind::Unreachable;
                return true;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        kind = type == DT_DIR   ? TItemKind::Folder
               : type == DT_REG ? TItemKind::File
                                : TItemKind::Other;
        return true;
    }
}

bool TFolderReader::ReadFile(const std::string& name, const std::string& path, std::string& bytes,
                             int32_t& attr) const {
    if (!impl_->Dir) {
        attr = FileGetAttr(path);
        bytes.clear();
        errno = impl_->Error;
        return false;
    }
    return ReadFileAt(dirfd(impl_->Dir), name.c_str(), path, bytes, attr);
}

}  // namespace zv
