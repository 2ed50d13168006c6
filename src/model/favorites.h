#pragma once
// Favorite entries and folder scanning.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/urlinfo.h"
#include "platform/folders.h"  // FileGetAttr, TFolderId, GetFolderId

namespace zv {

// What a scan reads besides the names: the stored results of each shortcut (off with the
// option OffAutoSaveResult, which the callers pass on).
struct TScanRule {
    bool LoadResults = true;
};

void InitFolder(TURLInfo& entry, const std::string& path);
// Reads the file once: the URL and, when the rule says so, the stored results. A file
// that cannot be read keeps no URL and its errno in ReadError; one larger than
// MaxFileBytes (EFBIG) is not read at all and is read-only.
void InitShortcut(TURLInfo& entry, const std::string& path, const TScanRule& rule = {});
// Shows the entry in a tree node (null: in none); a folder's node gets a placeholder child
// until the folder is scanned.
void AttachNode(TURLInfo& entry, INode* node);
// Scans a folder once; returns the number of child entries (cached afterwards). The folder
// owns them (Children); when it has a node, each child gets a node below it.
// Subfolders come first, then shortcuts, each group in the locale's order ignoring case.
// A folder that cannot be listed gets no children and its errno in ReadError.
int32_t LoadChildren(TURLInfo& entry, const TScanRule& rule = {});
// Gives a folder not yet scanned the children of `scanned`, a folder entry of the same path
// scanned apart from the tree (no node, no parent; LoadChildren of it may run on another
// thread): the folder then is as LoadChildren would have made it, nodes included, and
// scanned is left empty. Nothing happens to a folder scanned meanwhile.
void AdoptChildren(TURLInfo& folder, TURLInfo& scanned);
// Frees all child entries and their nodes, recursively, and puts the placeholder back.
void ClearChildren(TURLInfo& entry);
// Takes a scanned entry out of its folder: its node (with the nodes below it) and the
// entry with everything below it are freed, and the folder counts one child less. The
// list row, if any, is the list's to remove first. False, with nothing done, for an entry
// that no folder holds (a root).
bool RemoveEntry(TURLInfo& entry);
TURLInfo* NodeEntry(const INode* node);
TURLInfo* ItemEntry(const IRow* row);
// ~/Favorites; the folder need not exist. "" when there is no home folder.
std::string GetFavoritesFolder();

// The names in a folder as the tree lists them: its subfolders, and its shortcuts (regular
// files named *.url in any case, and broken links so named), each group in the tree's
// order. Hidden names are included; both lists are empty when the folder cannot be read
// (Error tells why).
// The folder stays open while this lives, so that its files are read through it.
class TFolderListing {
public:
    explicit TFolderListing(const std::string& path);
    ~TFolderListing();
    TFolderListing(const TFolderListing&) = delete;
    TFolderListing& operator=(const TFolderListing&) = delete;

    std::vector<std::string> Folders, Shortcuts;
    // errno when the folder could not be listed, or not to its end; 0 when it was.
    int Error = 0;
    const TFolderReader& Reader() const { return *reader_; }

private:
    std::unique_ptr<TFolderReader> reader_;
};

// The URL of the shortcut name in a listed folder (path is its full path); "" when it has
// none or cannot be read. Only regular files are opened.
std::string ReadShortcutURLIn(const TFolderListing& folder, const std::string& path,
                              const std::string& name);

// The folders a recursive walk has entered, so that it enters each real folder (device and
// inode) at most once per walk: symbolic links back up the tree, or across to a folder
// walked already, would otherwise make the walk repeat itself, exponentially for a web of
// links.
class TWalkPath {
public:
    // False (and nothing entered) when the folder cannot be examined or this walk entered
    // it before (then Again() is true); otherwise the caller descends and calls Leave
    // afterwards.
    bool Enter(const std::string& path);
    void Leave() { --depth_; }
    size_t Depth() const { return depth_; }
    // The last refused Enter met a folder this walk had entered before.
    bool Again() const { return again_; }
    // The last refused Enter met a folder whose path is longer than the system takes
    // (PATH_MAX): it cannot be listed, and the caller must say so rather than drop it.
    bool TooLong() const { return tooLong_; }

private:
    struct THash {
        size_t operator()(const TFolderId& id) const {
            return std::hash<uint64_t>()(id.Inode * 31 + id.Device);
        }
    };
    std::unordered_set<TFolderId, THash> seen_;
    size_t depth_ = 0;
    bool again_ = false;
    bool tooLong_ = false;
};

}  // namespace zv
