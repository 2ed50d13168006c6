#include "check/filelocks.h"

#include <sys/stat.h>

#include <functional>

namespace zv {
namespace {

size_t StripeOf(const std::string& path, size_t stripes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::hash<std::string>{}(path) % stripes;
    const size_t inode = std::hash<unsigned long long>{}(st.st_ino);
    return (inode ^ (std::hash<unsigned long long>{}(st.st_dev) * 31)) % stripes;
}

}  // namespace

bool TFileLocks::ShareLock(const std::string& a, const std::string& b) {
    return StripeOf(a, Stripes) == StripeOf(b, Stripes);
}

std::unique_lock<std::mutex> TFileLocks::Hold(const std::string& path) {
    size_t stripe = StripeOf(path, Stripes);
    for (;;) {
        std::unique_lock<std::mutex> lock(stripes_[stripe]);
        // The save that held it may have replaced the file by a new inode: that one's lock
        // is the one that keeps saves of this file apart now.
        const size_t now = StripeOf(path, Stripes);
        if (now == stripe) return lock;
        stripe = now;
    }
}

}  // namespace zv
