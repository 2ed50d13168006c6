#pragma once
// A temporary favorites folder that a test fills in one call per entry and that is
// removed, whatever it holds, when the fixture goes out of scope.

#include <sys/types.h>

#include <string>

namespace zv::test {

class TempFavorites {
public:
    TempFavorites();   // an empty folder under $TMPDIR (or /tmp)
    ~TempFavorites();  // removes the whole tree, also folders made unreadable
    TempFavorites(const TempFavorites&) = delete;
    TempFavorites& operator=(const TempFavorites&) = delete;

    // The root folder, without a trailing separator.
    const std::string& Root() const { return root_; }
    // Root joined with a relative path ("" gives the root).
    std::string Path(const std::string& rel) const;

    // Each of these creates missing parent folders and returns the full path.
    std::string Folder(const std::string& rel);
    // A shortcut file with CRLF line ends: "[InternetShortcut]", "URL=<url>", then extra
    // bytes as they are (e.g. a result section).
    std::string Shortcut(const std::string& rel, const std::string& url,
                         const std::string& extra = "");
    // A file with exactly these bytes.
    std::string File(const std::string& rel, const std::string& bytes);
    // A file of these bytes made size long by a hole: a sparse file, which costs no disk
    // however large (never Read() a large one).
    std::string Sparse(const std::string& rel, const std::string& bytes, off_t size);
    // A symbolic link at rel whose target is target, as given (relative or absolute).
    std::string Symlink(const std::string& rel, const std::string& target);
    // Permission bits of an entry (the tree is made removable again at destruction).
    void Chmod(const std::string& rel, mode_t mode);

    // The bytes of a file below the root; "" when it cannot be read.
    std::string Read(const std::string& rel) const;
    bool Exists(const std::string& rel) const;

    // A [Zorvane] result section as SaveResult writes it, for seeding stored results.
    static std::string ResultSection(int httpStat, const std::string& statText, int size,
                                     const std::string& server, const std::string& date,
                                     int fileTimeLow, int fileTimeHigh, int stat,
                                     const std::string& checkDate);

private:
    void MakeParents(const std::string& full);
    std::string root_;
};

}  // namespace zv::test
