#pragma once
// Favorite entries and folder scanning.

#include <cstdint>
#include <string>
#include <vector>

#include "model/urlinfo.h"
#include "platform/folders.h"  // FileGetAttr, TFolderId, GetFolderId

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
