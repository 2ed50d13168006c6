#include "platform/rename.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/filefaults.h"
#include "platform/paths.h"

namespace zv {
namespace {

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// One no-replace rename; where the file system lacks RENAME_NOREPLACE, a hard link and the
// removal of the old name, which cannot replace anything either (link fails with EEXIST).
bool Move(const std::string& from, const std::string& to) {
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (link(from.c_str(), to.c_str()) != 0) {
        // No hard links here either: refuse rather than risk replacing a file.
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) errno = ENOTSUP;
        return false;
    }
    if (unlink(from.c_str()) != 0) {
        const int e = errno;
        unlink(to.c_str());
        errno = e;
        return false;
    }
    return true;
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (Move(from, to)) return true;
    if (errno != EEXIST) return false;
    // A case-folding file system (equal but for ASCII letter case) finds the file itself under the
    // new spelling: go by a hidden name in the same folder, and back again should the second step
    // fail.
    if (from == to || !EqualsNoCaseASCII(from, to) || !SameFile(from, to)) {
        errno = EEXIST;
        return false;
    }
    for (int n = 0; n < 100; ++n) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".zv-rename-%d-%d", static_cast<int>(getpid()), n);
        const std::string temp = PathJoin(ParentFolder(to), suffix);
        if (!Move(from, temp)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (Move(temp, to)) return true;
        const int e = errno;
        Move(temp, from);
        errno = e;
        return false;
    }
    errno = EEXIST;
    return false;
}

bool ExchangeNames(const std::string& a, const std::string& b) {
    if (FileFaults().NoExchange.load(std::memory_order_relaxed)) {
        errno = EINVAL;
        return false;
    }
    return syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace zv
