#pragma once
// Favorite entries and folder scanning.

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/urlinfo.h"

namespace zv {

void InitFolder(TURLInfo& entry, const std::string& path);
// Reads the file once: the URL and, unless Option.OffAutoSaveResult, the stored results.
void InitShortcut(TURLInfo& entry, const std::string& path);
void AttachNode(TURLInfo& entry, INode* node);
// Scans a folder once; returns the number of child entries (cached afterwards).
// Subfolders come first, then shortcuts, each group in the locale's order ignoring case.
int32_t LoadChildren(TURLInfo& entry);
// Frees all child entries and their nodes, recursively, and puts the placeholder back.
void ClearChildren(TURLInfo& entry);
TURLInfo* NodeEntry(const INode* node);
TURLInfo* ItemEntry(const IRow* row);
// ~/Favorites; the folder need not exist. "" when there is no home folder.
std::string GetFavoritesFolder();
// Attribute bits of a path: 1 read-only, 2 hidden, 16 directory, 32 archive; -1 on failure.
// Symbolic links are followed.
int32_t FileGetAttr(const std::string& path);

using TDirCloser = std::unique_ptr<DIR, int (*)(DIR*)>;

// The names in a folder as the tree lists them: its subfolders, and its shortcuts (regular
// files named *.url in any case, and broken links so named), each group in the tree's
// order. Hidden names are included. The folder stays open, so that its files can be read
// relative to it.
class TFolderListing {
public:
    // False, with both lists empty, when the folder cannot be read.
    bool Open(const std::string& path);
    int Fd() const;  // -1 when not open
    std::vector<std::string> Folders, Shortcuts;

private:
    TDirCloser dir_{nullptr, nullptr};
};

// The URL of the shortcut name in an open folder (path is its full path); "" when it
// has none or cannot be read. Only regular files are opened.
std::string ReadShortcutURLAt(int dirFd, const std::string& path, const std::string& name);

// Identity of a folder on disk, following symbolic links.
struct TFolderId {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFolderId&) const = default;
};
bool GetFolderId(const std::string& path, TFolderId& id);

// The folders a recursive walk is inside, so that it never enters one of them again
// through a symbolic link that points back up the tree.
class TWalkPath {
public:
    // False (and nothing entered) when the folder cannot be examined or is already on
    // the path; otherwise the caller descends and calls Leave afterwards.
    bool Enter(const std::string& path);
    void Leave() { path_.pop_back(); }
    size_t Depth() const { return path_.size(); }

private:
    std::vector<TFolderId> path_;
};

}  // namespace zv
