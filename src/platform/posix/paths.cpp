// The program's folders on POSIX.
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zv {

std::string PathJoin(const std::string& folder, const std::string& name) {
    if (name.empty()) return folder;  // the path class would add a separator
    // An absolute name replaces folder altogether, as the path class's operator does. Otherwise a
    // separator is added only where folder lacks one: "/a" or "/a/" with "b" gives "/a/b".
    return (std::filesystem::path(folder) / name).native();
}

std::string FileNameOf(const std::string& path) {
    // A path that ends in "/" has an empty file name, so "/a/b/" gives "".
    return std::filesystem::path(path).filename().native();
}

std::string ParentFolder(const std::string& path) {
    // A bare name gives "", the root gives itself, and "/a/b/" gives "/a/b".
    return std::filesystem::path(path).parent_path().native();
}

std::string ExecutableDir() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        // readlink cuts a long path without an error and adds no terminator, so a result that
        // fills the buffer may be incomplete and is read again into twice the room.
        if (static_cast<size_t>(n) < buf.size())
            return ParentFolder(std::string(buf.data(), static_cast<size_t>(n)));
        buf.resize(buf.size() * 2);
    }
}

std::string HomeDir() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the program changes its environment
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; the fixed size serves then.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return "";
}

std::string UserConfigDir() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the program changes its environment
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as if unset.
    const std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : HomeDir() + "/.config";
    return PathJoin(base, "Zorvane");
}

std::string CurrentFolder() {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return "";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to nothing counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

bool FolderWritable(const std::string& dir) {
    return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

bool MakeFolders(const std::string& dir) {
    if (dir.empty() || PathExists(dir)) return true;
    // Parents come first: with only "/a" there, "/a/b/c" makes "/a/b", then itself. The recursion
    // ends at an existing folder or at "".
    if (!MakeFolders(ParentFolder(dir))) return false;
    // EEXIST is success: another process may have been quicker, or a final "/" made the parent
    // step create this same folder.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace zv
