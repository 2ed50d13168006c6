#include "model/favorites.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "check/results.h"
#include "model/profile.h"
#include "model/shortcut.h"
#include "model/text.h"
#include "settings/option.h"

namespace zv {
namespace {

const char* const PlaceholderText = "Dummy";

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           EqualsNoCaseASCII(std::string_view(text).substr(0, prefix.size()), prefix);
}

int CompareNoCaseASCII(std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool HasURLExtension(const std::string& name) {
    return name.size() >= 4 &&
           EqualsNoCaseASCII(std::string_view(name).substr(name.size() - 4), ".url");
}

// The locale's collation ignoring case, made once: building a collator is far dearer than
// a comparison.
class TNameOrder {
public:
    TNameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::getDefault();
        // The C locale becomes en_US_POSIX, whose order is that of the bytes and keeps case
        // apart; it states no language, so the root order serves it.
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        collator_.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) {
            collator_.reset();
            return;
        }
        collator_->setStrength(icu::Collator::SECONDARY);
    }

    // Collation order, then bytes, so that the order is always the same. Bytes that are
    // not UTF-8 collate as U+FFFD.
    bool Less(const std::string& a, const std::string& b) const {
        int order = 0;
        if (collator_) {
            UErrorCode status = U_ZERO_ERROR;
            order = collator_->compareUTF8(a, b, status);
            if (U_FAILURE(status)) order = 0;
        } else {
            order = CompareNoCaseASCII(a, b);
        }
        return order != 0 ? order < 0 : a < b;
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

const TNameOrder& NameOrder() {
    static const TNameOrder order;
    return order;
}

void SortNames(std::vector<std::string>& names) {
    const TNameOrder& order = NameOrder();
    std::sort(names.begin(), names.end(),
              [&order](const std::string& a, const std::string& b) { return order.Less(a, b); });
}

enum class TKind { Skip, Folder, Shortcut };

// Only folders and regular files count: a FIFO, socket or device is never listed, so
// that a scan never opens one (opening a device runs its driver).
TKind KindOf(int dirFd, const dirent& e) {
    std::string name = e.d_name;
    if (name == "." || name == "..") return TKind::Skip;
    unsigned char type = e.d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, e.d_name, &st, 0) != 0)
            // A broken link named *.url is still shown, as an empty shortcut.
            return HasURLExtension(name) ? TKind::Shortcut : TKind::Skip;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) return TKind::Folder;
    return type == DT_REG && HasURLExtension(name) ? TKind::Shortcut : TKind::Skip;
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

// Whether the file system holding path is mounted read-only, remembered per device for a
// moment: a scan asks once per file, and the answer hardly ever changes.
bool OnReadOnlyMount(const std::string& path, dev_t device) {
    struct TMount {
        dev_t Device;
        bool ReadOnly;
        std::chrono::steady_clock::time_point Checked;
    };
    static std::mutex lock;
    static std::vector<TMount> mounts;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& m : mounts)
            if (m.Device == device && now - m.Checked < std::chrono::seconds(2)) return m.ReadOnly;
    }
    struct statvfs vfs;
    const bool readOnly = statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
    std::lock_guard<std::mutex> guard(lock);
    auto it = std::find_if(mounts.begin(), mounts.end(),
                           [device](const TMount& m) { return m.Device == device; });
    if (it == mounts.end()) it = mounts.insert(mounts.end(), TMount{device, false, now});
    it->ReadOnly = readOnly;
    it->Checked = now;
    return readOnly;
}

bool IsReadOnly(const std::string& path, const struct stat& st) {
    if (!(st.st_mode & S_IWUSR)) return true;
    // For its owner (and root) the owner bit decides, unless the mount is read-only;
    // anyone else may be let in or not by group, other or ACL entries: the kernel knows.
    static const uid_t me = geteuid();
    if (me == 0 || me == st.st_uid) return OnReadOnlyMount(path, st.st_dev);
    return access(path.c_str(), W_OK) != 0;
}

int32_t AttrOf(const std::string& path, const struct stat& st) {
    int32_t attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= AttrDirectory;
    else if (S_ISREG(st.st_mode))
        attr |= AttrArchive;
    if (IsReadOnly(path, st)) attr |= AttrReadOnly;
    std::string name = path;
    while (name.size() > 1 && name.back() == PathSeparator) name.pop_back();
    name = FileNameOf(name);
    if (!name.empty() && name[0] == '.') attr |= AttrHidden;
    return attr;
}

// Reads a shortcut file and takes its attributes from the same open file, so that a scan
// costs one open per file; a scan opens name relative to its folder's descriptor, which
// spares the kernel walking the whole path again for every file. Only regular files are
// read (O_NONBLOCK: a FIFO never blocks the open). False, with attr from the path alone,
// when the file cannot be opened.
bool ReadShortcutFile(const std::string& path, int dirFd, const char* name, std::string& bytes,
                      int32_t& attr) {
    struct TFile {
        int Fd;
        ~TFile() {
            if (Fd >= 0) close(Fd);
        }
    } file{openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    struct stat st;
    if (file.Fd < 0 || fstat(file.Fd, &st) != 0) {
        attr = FileGetAttr(path);
        return false;
    }
    attr = AttrOf(path, st);
    if (!S_ISREG(st.st_mode)) return false;
    // One byte more than the size, so that an unchanged file is read by one call.
    bytes.resize(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
    size_t done = 0;
    for (;;) {
        ssize_t n = read(file.Fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            bytes.clear();
            return false;
        }
        done += static_cast<size_t>(n);
        if (n == 0 || done < bytes.size()) break;  // end of file
        bytes.resize(bytes.size() * 2);            // it grew meanwhile
    }
    bytes.resize(done);
    return true;
}

// The folders and shortcuts of an open folder, each group in the tree's order.
void ListNames(DIR* dir, std::vector<std::string>& folders, std::vector<std::string>& shortcuts) {
    const int dirFd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        switch (KindOf(dirFd, *e)) {
            case TKind::Folder:
                folders.emplace_back(e->d_name);
                break;
            case TKind::Shortcut:
                shortcuts.emplace_back(e->d_name);
                break;
            case TKind::Skip:
                break;
        }
    }
    SortNames(folders);
    SortNames(shortcuts);
}

TDirCloser OpenDir(const std::string& path) {
    // Closed on every way out, also when an allocation fails.
    return TDirCloser(opendir(path.c_str()), [](DIR* d) { return d ? closedir(d) : 0; });
}

void AddChildEntry(TURLInfo& folder, std::unique_ptr<TURLInfo> child) {
    INode* node = folder.Node->AddChild(child->Title, child.get());
    AttachNode(*child.release(), node);
}

}  // namespace

void InitFolder(TURLInfo& entry, const std::string& path) {
    entry.Node = nullptr;
    entry.Item = nullptr;
    entry.IsURL = 0;
    entry.ChildNum = -1;
    entry.Path = path;
    entry.Attr = FileGetAttr(path);
    entry.Title = FileNameOf(path);
}

namespace {

// InitShortcut, with the file named relative to an open folder (AT_FDCWD: relName is path).
void InitShortcutAt(TURLInfo& entry, const std::string& path, int dirFd, const char* relName) {
    entry.IsURL = 1;
    entry.ChildNum = -1;
    entry.Path = path;
    std::string name = FileNameOf(path);
    size_t dot = name.rfind('.');
    entry.Title = dot == std::string::npos ? name : name.substr(0, dot);

    entry.URL.clear();
    entry.IsHTTP = false;
    entry.IsHTTPS = false;
    // One read gives the URL and the stored results. A file too large for memory is
    // taken as unreadable rather than ending the scan.
    std::string bytes;
    std::optional<TProfileText> file;
    try {
        if (!ReadShortcutFile(path, dirFd, relName, bytes, entry.Attr)) return;
        file.emplace(std::move(bytes));
    } catch (const std::exception&) {
        return;
    }
    entry.URL = file->Read("InternetShortcut", "URL").value_or("");
    if (StartsWithNoCase(entry.URL, "https://")) {
        entry.IsHTTP = true;
        entry.IsHTTPS = true;
    } else if (StartsWithNoCase(entry.URL, "http://")) {
        entry.IsHTTP = true;
    }
    if (!Option.OffAutoSaveResult) LoadResult(entry, *file);
}

}  // namespace

void InitShortcut(TURLInfo& entry, const std::string& path) {
    InitShortcutAt(entry, path, AT_FDCWD, path.c_str());
}

void AttachNode(TURLInfo& entry, INode* node) {
    entry.Node = node;
    if (entry.IsURL != 0 || !node) return;
    node->AddChild(PlaceholderText, nullptr);
}

int32_t LoadChildren(TURLInfo& entry) {
    if (entry.IsURL != 0) return 0;
    if (entry.ChildNum >= 0) return entry.ChildNum;
    // Children are owned through their nodes: without a node there is nowhere to put them.
    if (!entry.Node) return 0;

    if (INode* first = entry.Node->FirstChild(); first && !first->Data()) first->Delete();
    entry.ChildNum = 0;
    TBatchUpdate batch(entry.Node);

    // The folder stays open for the scan: its files are opened relative to it.
    TFolderListing listing;
    listing.Open(entry.Path);
    const int dirFd = listing.Fd();

    for (const auto& name : listing.Folders) {
        auto child = std::make_unique<TURLInfo>();
        InitFolder(*child, PathJoin(entry.Path, name));
        AddChildEntry(entry, std::move(child));
        ++entry.ChildNum;
    }
    listing.Folders = {};

    for (const auto& name : listing.Shortcuts) {
        auto child = std::make_unique<TURLInfo>();
        InitShortcutAt(*child, PathJoin(entry.Path, name), dirFd, name.c_str());
        AddChildEntry(entry, std::move(child));
        ++entry.ChildNum;
    }
    return entry.ChildNum;
}

void ClearChildren(TURLInfo& entry) {
    if (entry.IsURL != 0 || entry.ChildNum < 0) return;
    if (entry.Node) {
        TBatchUpdate batch(entry.Node);
        while (INode* child = entry.Node->FirstChild()) {
            TURLInfo* childEntry = child->Data();
            if (!childEntry) break;
            ClearChildren(*childEntry);
            delete childEntry;
            child->Delete();
        }
    }
    entry.ChildNum = -1;
    if (entry.Node) entry.Node->AddChild(PlaceholderText, nullptr);
}

TURLInfo* NodeEntry(const INode* node) {
    return node ? node->Data() : nullptr;
}

TURLInfo* ItemEntry(const IRow* row) {
    return row ? row->Data() : nullptr;
}

std::string GetFavoritesFolder() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
        passwd pw;
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty()) return "";
    return PathJoin(home, "Favorites");
}

int32_t FileGetAttr(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
    return AttrOf(path, st);
}

bool TFolderListing::Open(const std::string& path) {
    Folders.clear();
    Shortcuts.clear();
    dir_ = OpenDir(path);
    if (!dir_) return false;
    ListNames(dir_.get(), Folders, Shortcuts);
    return true;
}

int TFolderListing::Fd() const {
    return dir_ ? dirfd(dir_.get()) : -1;
}

std::string ReadShortcutURLAt(int dirFd, const std::string& path, const std::string& name) {
    std::string bytes;
    int32_t attr = 0;
    try {
        if (!ReadShortcutFile(path, dirFd, name.c_str(), bytes, attr)) return "";
        return TProfileText(std::move(bytes)).Read("InternetShortcut", "URL").value_or("");
    } catch (const std::exception&) {
        return "";  // too large for memory: as unreadable
    }
}

bool GetFolderId(const std::string& path, TFolderId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id.Device = static_cast<uint64_t>(st.st_dev);
    id.Inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool TWalkPath::Enter(const std::string& path) {
    TFolderId id;
    if (!GetFolderId(path, id)) return false;
    if (std::find(path_.begin(), path_.end(), id) != path_.end()) return false;
    path_.push_back(id);
    return true;
}

}  // namespace zv
