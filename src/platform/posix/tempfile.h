#pragma once
// The replace policy of the POSIX file layer in its parts, for a replace that writes its
// file as a stream (platform/outfile.h) the way WriteFileAtomic writes its bytes.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace zv {

// 0666 less the process's umask, read without changing it.
mode_t NewFileMode();
// A temporary file in dir (with its final "/", or "."), locked, mode 0600: unnamed where
// the file system allows (name left empty), else named ".zv-XXXXXX" (name set). Stale
// temporary files of ours are removed from dir first, once per run. -1 and errno on
// failure.
int CreateTempIn(const std::string& dir, std::string& name);
// Gives an unnamed temporary file a name in dir, just before its rename.
bool NameTemp(int fd, const std::string& dir, std::string& name);

// The file a replace writes: a symbolic link's target, or the path itself.
struct TReplaceTarget {
    std::string Path;
    std::string Dir;  // its folder, with the final "/", or "."
    bool Exists = false;
    struct stat St {};
};
enum class TFound {
    File,      // an existing regular file
    Missing,   // nothing there: a write makes the file
    Dangling,  // a symbolic link to nothing: refused, never written through
    Failed,    // not a regular file, or it cannot be examined (errno)
};
TFound FindReplaceTarget(const std::string& path, TReplaceTarget& target);
// A rename would change what the file is: another user's (for anyone but root), or one of
// several hard links.
bool RewritesInPlace(const TReplaceTarget& target);
// The folder refuses new files for lack of permission (EACCES, EPERM, EROFS): the file is
// rewritten in place. A full disk or quota is not such a reason.
bool RefusesNewFiles(int err);
enum class TGiven { Yes, CannotKeep, Failed };
// Gives the temporary file fd the target's owner, group, mode, extended attributes and
// ACLs (a new file: the mode for new files). CannotKeep: the file is to be rewritten in
// place instead.
TGiven GiveAttributes(int fd, const TReplaceTarget& target);
// Writes bytes into the target in place (same inode), for an export: not limited to one
// page, so a kill may leave a mix of the old and the new file; space is reserved first,
// so that a full disk fails before any byte changes.
bool OverwriteInPlace(const TReplaceTarget& target, const std::string& bytes);

}  // namespace zv
