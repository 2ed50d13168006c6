#pragma once
// One lock per shortcut file, so that saves of different files run at the same moment
// while two saves of one file never overlap.

#include <cstddef>
#include <mutex>
#include <string>

namespace zv {

class TFileLocks {
public:
    // Holds the lock of the file that path names until it is destroyed. Files are told
    // apart by device and inode, so hard links and symbolic links to one file share its
    // lock; a file replaced (renamed over) while a save waited is locked by its new inode.
    [[nodiscard]] std::unique_lock<std::mutex> Hold(const std::string& path);
    // Whether the files that the two paths name share a lock now (by chance, or as one file).
    static bool ShareLock(const std::string& a, const std::string& b);

private:
    // Files share a stripe by chance now and then; they then only take turns.
    static constexpr size_t Stripes = 1024;
    std::mutex stripes_[Stripes];
};

}  // namespace zv
