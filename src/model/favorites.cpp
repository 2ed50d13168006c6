#include "model/favorites.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "model/collation.h"
#include "model/profile.h"
#include "model/shortcut.h"
#include "model/storedresult.h"
#include "model/text.h"
#include "platform/ascii.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace zv {
namespace {

const char* const PlaceholderText = "Dummy";

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           EqualsNoCaseASCII(std::string_view(text).substr(0, prefix.size()), prefix);
}

bool HasURLExtension(const std::string& name) {
    return name.size() >= 4 &&
           EqualsNoCaseASCII(std::string_view(name).substr(name.size() - 4), ".url");
}

// The locale's collation ignoring case, then bytes.
void SortNames(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CollateLess(a, b, TCollationStrength::IgnoreCase);
    });
}

enum class TKind { Skip, Folder, Shortcut };

// Only folders and regular files count: a FIFO, socket or device is never listed, so
// that a scan never opens one (opening a device runs its driver). A link named *.url
// whose target is missing is still listed, as an empty read-only shortcut.
TKind KindOf(const std::string& name, TItemKind kind) {
    switch (kind) {
        case TItemKind::Folder:
            return TKind::Folder;
        case TItemKind::File:
        case TItemKind::Unreachable:
            return HasURLExtension(name) ? TKind::Shortcut : TKind::Skip;
        case TItemKind::Other:
            break;
    }
    return TKind::Skip;
}

// Ends the tree's batch update however the scan is left.
class TBatchUpdate {
public:
    explicit TBatchUpdate(INode* node) : node_(node) {
        if (node_) node_->BeginUpdate();
    }
    ~TBatchUpdate() {
        if (node_) node_->EndUpdate();
    }
    TBatchUpdate(const TBatchUpdate&) = delete;
    TBatchUpdate& operator=(const TBatchUpdate&) = delete;

private:
    INode* node_;
};

void AddChildEntry(TURLInfo& folder, std::unique_ptr<TURLInfo> child) {
    TURLInfo& entry = *folder.Children.emplace_back(std::move(child));
    AttachNode(entry, folder.Node ? folder.Node->AddChild(entry.Title, &entry) : nullptr);
}

}  // namespace

std::mutex& ResultLockOf(const void* entry) {
    // Enough that two probes rarely wait on each other; entries lie a few hundred bytes
    // apart, so the low bits of the address are dropped.
    static std::array<std::mutex, 1024> locks;
    const auto at = reinterpret_cast<uintptr_t>(entry);
    return locks[(at >> 6 ^ at >> 16) % locks.size()];
}

std::string TURLInfo::Path() const {
    if (!Parent || WholePath) return Name;
    // PathJoin's rule, without its path objects: a name holds no separator.
    std::string path = Parent->Path();
    std::string name = FileName();
    if (!path.empty() && !name.empty() && path.back() != '/') path += '/';
    return path += name;
}

namespace {

// The name of an entry in its folder, kept as Title + ".url" when it is that.
void SetName(TURLInfo& entry, std::string name) {
    entry.WholePath = false;
    entry.NameIsTitle = name.size() == entry.Title.size() + 4 && name.ends_with(".url") &&
                        name.compare(0, entry.Title.size(), entry.Title) == 0;
    if (entry.NameIsTitle)
        entry.Name.clear();
    else
        entry.Name = std::move(name);
}

}  // namespace

void TURLInfo::SetPath(const std::string& path) {
    if (Parent) {
        std::string name = FileNameOf(path);
        if (!name.empty() && PathJoin(Parent->Path(), name) == path) {
            SetName(*this, std::move(name));
            return;
        }
    }
    Name = path;
    WholePath = Parent != nullptr;
    NameIsTitle = false;
}

namespace {

// Sets the path; name: the path's file name when the path is known to be in Parent's
// folder (a scan), null to find out.
void SetEntryPath(TURLInfo& entry, const std::string& path, const std::string* name) {
    if (name) {
        SetName(entry, *name);
    } else {
        entry.SetPath(path);
    }
}

void InitFolderIn(TURLInfo& entry, const std::string& path, const std::string* name) {
    entry.Node = nullptr;
    entry.Item = nullptr;
    entry.IsURL = 0;
    entry.ChildNum = -1;
    entry.Title = FileNameOf(path);
    SetEntryPath(entry, path, name);
    entry.Attr = FileGetAttr(path);
    entry.ReadError = 0;
}

}  // namespace

void InitFolder(TURLInfo& entry, const std::string& path) {
    InitFolderIn(entry, path, nullptr);
}

namespace {

// InitShortcut, with the file read through its open folder when one is given.
void InitShortcutIn(TURLInfo& entry, const std::string& path, const TFolderReader* folder,
                    const std::string& fileName, const TScanRule& rule) {
    entry.IsURL = 1;
    entry.ChildNum = -1;
    std::string name = FileNameOf(path);
    size_t dot = name.rfind('.');
    entry.Title = dot == std::string::npos ? name : name.substr(0, dot);
    SetEntryPath(entry, path, folder ? &fileName : nullptr);

    entry.URL.clear();
    entry.IsHTTP = false;
    entry.IsHTTPS = false;
    entry.ReadError = 0;
    // One read gives the URL and the stored results. A file too large for memory is
    // taken as unreadable rather than ending the scan.
    std::string bytes;
    std::optional<TProfileText> file;
    try {
        // One open for both the bytes and the attributes.
        const bool read = folder ? folder->ReadFile(fileName, path, bytes, entry.Attr)
                                 : ReadFileAndAttr(path, bytes, entry.Attr);
        if (!read) {
            entry.ReadError = errno ? errno : EIO;
            // Larger than any shortcut: listed without a URL, and never written (every
            // write reads the file first and would be refused anyway).
            if (entry.ReadError == EFBIG) entry.Attr |= AttrReadOnly;
            return;
        }
        file.emplace(std::move(bytes));
    } catch (const std::exception&) {
        entry.ReadError = ENOMEM;
        return;
    }
    entry.URL = file->Read("InternetShortcut", "URL").value_or("");
    if (StartsWithNoCase(entry.URL, "https://")) {
        entry.IsHTTP = true;
        entry.IsHTTPS = true;
    } else if (StartsWithNoCase(entry.URL, "http://")) {
        entry.IsHTTP = true;
    }
    if (rule.LoadResults) LoadResult(entry, *file);
}

}  // namespace

void InitShortcut(TURLInfo& entry, const std::string& path, const TScanRule& rule) {
    InitShortcutIn(entry, path, nullptr, path, rule);
}

void AttachNode(TURLInfo& entry, INode* node) {
    entry.Node = node;
    if (entry.IsURL != 0 || !node) return;
    node->AddChild(PlaceholderText, nullptr);
}

int32_t LoadChildren(TURLInfo& entry, const TScanRule& rule) {
    if (entry.IsURL != 0) return 0;
    if (entry.ChildNum >= 0) return entry.ChildNum;

    if (entry.Node)
        if (INode* first = entry.Node->FirstChild(); first && !first->Data()) first->Delete();
    entry.ChildNum = 0;
    TBatchUpdate batch(entry.Node);

    // The folder stays open for the scan: its files are opened through it.
    const std::string path = entry.Path();
    TFolderListing listing(path);
    entry.ReadError = listing.Error;
    entry.Children.reserve(listing.Folders.size() + listing.Shortcuts.size());
    // Each child knows its folder before its path is set, so that it keeps its name only.
    for (const auto& folder : listing.Folders) {
        auto child = std::make_unique<TURLInfo>();
        child->Parent = &entry;
        InitFolderIn(*child, PathJoin(path, folder), &folder);
        AddChildEntry(entry, std::move(child));
        ++entry.ChildNum;
    }
    listing.Folders = {};

    for (const auto& file : listing.Shortcuts) {
        auto child = std::make_unique<TURLInfo>();
        child->Parent = &entry;
        InitShortcutIn(*child, PathJoin(path, file), &listing.Reader(), file, rule);
        AddChildEntry(entry, std::move(child));
        ++entry.ChildNum;
    }
    return entry.ChildNum;
}

void AdoptChildren(TURLInfo& folder, TURLInfo& scanned) {
    if (folder.IsURL != 0 || folder.ChildNum >= 0 || scanned.ChildNum < 0) return;
    if (folder.Node)
        if (INode* first = folder.Node->FirstChild(); first && !first->Data()) first->Delete();
    folder.ChildNum = 0;
    TBatchUpdate batch(folder.Node);
    folder.ReadError = scanned.ReadError;
    folder.Children.reserve(scanned.Children.size());
    for (auto& child : scanned.Children) {
        child->Parent = &folder;  // its name is its file name: its path follows the folder's
        AddChildEntry(folder, std::move(child));
        ++folder.ChildNum;
    }
    scanned.Children.clear();
    scanned.ChildNum = -1;
}

void ClearChildren(TURLInfo& entry) {
    if (entry.IsURL != 0 || entry.ChildNum < 0) return;
    {
        TBatchUpdate batch(entry.Node);
        // The nodes go before their entries, so that no node is left showing a freed entry;
        // each takes the nodes below it along.
        if (entry.Node)
            for (const auto& child : entry.Children)
                if (child->Node) child->Node->Delete();
        entry.Children.clear();
    }
    entry.ChildNum = -1;
    if (entry.Node) entry.Node->AddChild(PlaceholderText, nullptr);
}

bool RemoveEntry(TURLInfo& entry) {
    TURLInfo* folder = entry.Parent;
    if (!folder) return false;
    auto& siblings = folder->Children;
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [&entry](const auto& child) { return child.get() == &entry; });
    if (it == siblings.end()) return false;
    if (entry.Node) entry.Node->Delete();
    siblings.erase(it);  // frees the entry and everything below it
    if (folder->ChildNum > 0) --folder->ChildNum;
    return true;
}

TURLInfo* NodeEntry(const INode* node) {
    return node ? node->Data() : nullptr;
}

TURLInfo* ItemEntry(const IRow* row) {
    return row ? row->Data() : nullptr;
}

std::string GetFavoritesFolder() {
    const std::string home = HomeDir();
    return home.empty() ? "" : PathJoin(home, "Favorites");
}

TFolderListing::TFolderListing(const std::string& path)
    : reader_(std::make_unique<TFolderReader>(path)) {
    std::string name;
    TItemKind kind;
    while (reader_->Next(name, kind)) {
        switch (KindOf(name, kind)) {
            case TKind::Folder:
                Folders.push_back(std::move(name));
                break;
            case TKind::Shortcut:
                Shortcuts.push_back(std::move(name));
                break;
            case TKind::Skip:
                break;
        }
    }
    Error = reader_->Error();
    SortNames(Folders);
    SortNames(Shortcuts);
}

TFolderListing::~TFolderListing() = default;

std::string ReadShortcutURLIn(const TFolderListing& folder, const std::string& path,
                              const std::string& name) {
    std::string bytes;
    int32_t attr = 0;
    try {
        if (!folder.Reader().ReadFile(name, path, bytes, attr)) return "";
        return TProfileText(std::move(bytes)).Read("InternetShortcut", "URL").value_or("");
    } catch (const std::exception&) {
        return "";  // too large for memory: as unreadable
    }
}

bool TWalkPath::Enter(const std::string& path) {
    TFolderId id;
    again_ = false;
    tooLong_ = false;
    if (!GetFolderId(path, id)) {
        tooLong_ = errno == ENAMETOOLONG;
        return false;
    }
    if (!seen_.insert(id).second) {
        again_ = true;
        return false;
    }
    ++depth_;
    return true;
}

}  // namespace zv
