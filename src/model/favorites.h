#pragma once
// Favorite entries and folder scanning.

#include <cstdint>
#include <string>

#include "model/urlinfo.h"

namespace zv {

void InitFolder(TURLInfo& entry, const std::string& path);
void InitShortcut(TURLInfo& entry, const std::string& path);
void AttachNode(TURLInfo& entry, INode* node);
// Scans a folder once; returns the number of child entries (cached afterwards).
int32_t LoadChildren(TURLInfo& entry);
// Frees all child entries and their nodes, recursively, and puts the placeholder back.
void ClearChildren(TURLInfo& entry);
TURLInfo* NodeEntry(const INode* node);
TURLInfo* ItemEntry(const IRow* row);
// ~/Favorites; the folder need not exist.
std::string GetFavoritesFolder();
// Attribute bits of a path: 1 read-only, 2 hidden, 16 directory, 32 archive; -1 on failure.
int32_t FileGetAttr(const std::string& path);

}  // namespace zv
