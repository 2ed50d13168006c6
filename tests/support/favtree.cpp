/*
 * Creates a private temporary folder, fills it with shortcuts, files, links and folders by
 * relative path, and deletes it all with the object. The creating methods go through Path and
 * MakeParents, so parents need not be made beforehand, and they return the full path. A failure
 * while building throws, so a test does not go on with half a tree, whereas cleanup ignores errors
 * because it runs in the destructor.
 */
#include "support/favtree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace zv::test {
namespace {

void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error("TempFavorites: " + what + " failed: " + path);
}

// Removes name in the folder parent without following links, relative to descriptors so
// that trees deeper than PATH_MAX go too; folders are made accessible first, so that tests
// may leave chmod 000 folders behind.
void RemoveAt(int parent, const char* name) {
    struct stat st;
    // A name that is already gone ends the removal quietly.
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        unlinkat(parent, name, 0);
        return;
    }
    // Owner access is needed both to list the folder and to remove what is in it. This call
    // follows links, which is why links have been dealt with above.
    fchmodat(parent, name, 0700, 0);
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        std::vector<std::string> names;
        // closedir closes the descriptor it was given, so it gets a duplicate; fd is still needed
        // to remove the entries.
        if (DIR* dir = fdopendir(dup(fd))) {
            while (dirent* e = readdir(dir)) {
                std::string entry = e->d_name;
                if (entry != "." && entry != "..") names.push_back(entry);
            }
            closedir(dir);
        }
        // The names are collected before anything is deleted, so the folder does not change while
        // it is being read, and only fd stays open at each level of the recursion.
        for (const auto& entry : names) RemoveAt(fd, entry.c_str());
        close(fd);
    }
    // Works only on an empty folder, so it has to follow the loop over the entries.
    unlinkat(parent, name, AT_REMOVEDIR);
}

void RemoveTree(const std::string& path) {
    RemoveAt(AT_FDCWD, path.c_str());
}

}  // namespace

TempFavorites::TempFavorites() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv-fav-XXXXXX";
    // mkdtemp replaces the final XXXXXX in place, so it needs a writable, terminated buffer. An
    // empty TMPDIR counts as unset.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) Fail("mkdtemp", pattern);
    root_ = buf.data();
}

TempFavorites::~TempFavorites() {
    RemoveTree(root_);
}

std::string TempFavorites::Path(const std::string& rel) const {
    return rel.empty() ? root_ : root_ + "/" + rel;
}

void TempFavorites::MakeParents(const std::string& full) {
    // Makes a folder for each slash after the root and leaves the last part to the caller: for
    // News/Sports/Scores.url it makes News, then News/Sports. For the root itself the search
    // starts past the end of the string and finds nothing.
    for (size_t pos = root_.size() + 1; (pos = full.find('/', pos)) != std::string::npos; ++pos) {
        std::string dir = full.substr(0, pos);
        // A folder that exists is accepted, so several entries can share parents.
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir", dir);
    }
}

std::string TempFavorites::Folder(const std::string& rel) {
    std::string full = Path(rel);
    MakeParents(full);
    if (mkdir(full.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir", full);
    return full;
}

std::string TempFavorites::Shortcut(const std::string& rel, const std::string& url,
                                    const std::string& extra) {
    // extra begins on a line of its own after the URL, so it can hold more keys or a whole section
    // such as ResultSection returns.
    return File(rel, "[InternetShortcut]\r\nURL=" + url + "\r\n" + extra);
}

std::string TempFavorites::File(const std::string& rel, const std::string& bytes) {
    std::string full = Path(rel);
    MakeParents(full);
    int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("open", full);
    size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            // Closed first because Fail throws and does not come back.
            close(fd);
            Fail("write", full);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return full;
}

std::string TempFavorites::Symlink(const std::string& rel, const std::string& target) {
    std::string full = Path(rel);
    MakeParents(full);
    // The target is stored as given and need not exist; a relative one counts from the link's
    // folder. An existing name makes this fail.
    if (symlink(target.c_str(), full.c_str()) != 0) Fail("symlink", full);
    return full;
}

std::string TempFavorites::Sparse(const std::string& rel, const std::string& bytes, off_t size) {
    std::string full = File(rel, bytes);
    // Growing the file adds zero bytes without writing them, so a huge size costs little disk
    // space where the file system supports holes; a size below the length of bytes cuts them off.
    if (truncate(full.c_str(), size) != 0) Fail("truncate", full);
    return full;
}

void TempFavorites::Chmod(const std::string& rel, mode_t mode) {
    std::string full = Path(rel);
    if (chmod(full.c_str(), mode) != 0) Fail("chmod", full);
}

std::string TempFavorites::Read(const std::string& rel) const {
    std::string out;
    FILE* f = std::fopen(Path(rel).c_str(), "rb");
    // A file that cannot be opened reads as empty; Exists tells a missing one from an empty one.
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

bool TempFavorites::Exists(const std::string& rel) const {
    struct stat st;
    // lstat looks at the link itself, so a dangling link exists too.
    return lstat(Path(rel).c_str(), &st) == 0;
}

std::string TempFavorites::ResultSection(int httpStat, const std::string& statText, int size,
                                         const std::string& server, const std::string& date,
                                         int fileTimeLow, int fileTimeHigh, int stat,
                                         const std::string& checkDate) {
    // Values are written unescaped, so a line break in one would start a new line in the section.
    auto line = [](const std::string& key, const std::string& value) {
        return key + "=" + value + "\r\n";
    };
    return "[Zorvane]\r\n" + line("HTTPStat", std::to_string(httpStat)) +
           line("HTTPStatText", statText) + line("Size", std::to_string(size)) +
           line("Server", server) + line("Date", date) +
           line("FileTimeLow", std::to_string(fileTimeLow)) +
           line("FileTimeHigh", std::to_string(fileTimeHigh)) + line("Stat", std::to_string(stat)) +
           line("CheckDate", checkDate);
}

}  // namespace zv::test
