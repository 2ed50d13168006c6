#pragma once
// Folder listing and file attributes. The POSIX implementation is in
// platform/posix/folders.cpp.

#include <cstdint>
#include <memory>
#include <string>

namespace zv {

// Attribute bits of a path (the values of TURLInfo::Attr): 1 read-only, 2 hidden (the name
// starts with "."), 16 directory, 32 archive (a regular file), 4096 read-only only because
// its file system is mounted read-only (with 1); -1 on failure. Symbolic links are
// followed. Read-only: no owner write bit, or (for anyone but the owner and root) no write
// access, or a read-only mount; 4096 tells the last apart, where the file itself would let
// the user write (for anyone but the owner and root: access() fails with EROFS).
int32_t FileGetAttr(const std::string& path);

// Identity of a folder on disk, following symbolic links.
struct TFolderId {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFolderId&) const = default;
};
bool GetFolderId(const std::string& path, TFolderId& id);

// Reads a whole regular file and takes its attributes from the same open file, as
// TFolderReader::ReadFile does (errno as there).
bool ReadFileAndAttr(const std::string& path, std::string& bytes, int32_t& attr);

// What a folder entry is, links followed.
enum class TItemKind {
    Folder,
    File,         // a regular file
    Unreachable,  // a link whose target is missing, or an entry that cannot be examined
    Other,        // a FIFO, socket or device: never opened
};

// One open folder: its entries, and its files read through it, which spares the system
// walking the whole path again for each file.
class TFolderReader {
public:
    explicit TFolderReader(const std::string& path);
    ~TFolderReader();
    TFolderReader(const TFolderReader&) = delete;
    TFolderReader& operator=(const TFolderReader&) = delete;

    bool IsOpen() const;
    // The next entry other than "." and ".."; false at the end.
    bool Next(std::string& name, TItemKind& kind);
    // errno of a listing that failed (the folder could not be opened, or a later entry
    // could not be read); 0 while it has not.
    int Error() const;
    // Reads the regular file name of this folder whole (path is its full path, for the
    // attributes) and takes its attributes from the same open file. False, with attr from
    // the path alone, when it cannot be opened, is not a regular file or cannot be read;
    // errno tells why (EFBIG: larger than MaxFileBytes, nothing read; EINVAL: not a
    // regular file).
    bool ReadFile(const std::string& name, const std::string& path, std::string& bytes,
                  int32_t& attr) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

}  // namespace zv
