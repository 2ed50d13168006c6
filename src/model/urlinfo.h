#pragma once
// One favorite entry (folder or shortcut) and the small view interfaces the model talks to.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/entrytext.h"

namespace zv {

struct TURLInfo;

// A node of the folder tree, as the model sees it: a view of an entry, which it does not
// own. The UI implements it on its tree control; tests use a fake.
class INode {
public:
    virtual ~INode() = default;
    // Appends a child with this text and data; its image indexes start at -1.
    virtual INode* AddChild(const std::string& text, TURLInfo* data) = 0;
    virtual INode* FirstChild() = 0;
    virtual TURLInfo* Data() const = 0;
    // The text shown (the entry's title), changed in place.
    virtual void SetText(const std::string& text) = 0;
    // Deletes this node and all its descendants; the object is gone afterwards.
    virtual void Delete() = 0;
    // Batch update of the whole tree; the UI shows the busy cursor in between.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Redraw request, so that the node's image follows the entry.
    virtual void Invalidate() = 0;
};

// A row of the URL list, as the model sees it. The row computes its texts and picture from
// its entry when they are drawn.
class IRow {
public:
    virtual ~IRow() = default;
    virtual TURLInfo* Data() const = 0;
    // Redraw this one row: the entry has changed.
    virtual void Update() = 0;
};

// Verdict values of TURLInfo::Stat.
enum : int32_t {
    StatUnchecked = 999,
    StatChecking = 0,
    StatValid = 1,
    StatInvalid = -1,
    StatNoResponse = -2,
};

// Attribute bits of TURLInfo::Attr.
enum : int32_t {
    AttrReadOnly = 1,
    AttrHidden = 2,
    AttrSystem = 4,
    AttrDirectory = 16,
    AttrArchive = 32,
    // Read-only only because its file system is mounted read-only (AttrReadOnly is set
    // too): a result for it is lost, not declined, so a save names it as unsaved.
    AttrReadOnlyMount = 4096,
};

// Why a valid answer looks like a page that has gone (a soft dead link), TCheckResult::Suspect;
// stored as the key Suspect of the result section (model/storedresult.h names the values).
enum TSuspect : uint8_t {
    SuspectNone = 0,
    SuspectFrontPage = 1,  // redirected to a front page
    SuspectAnyPath = 2,    // the host answers any path with this page
    SuspectParked = 3,     // the final host is a domain-parking service
};

// The lock of an entry's result fields: one of a fixed set of mutexes, chosen by the
// entry's address, so that an entry holds no mutex (40 bytes). Each holder locks one entry
// at a time and never another entry's lock meanwhile.
std::mutex& ResultLockOf(const void* entry);

// An entry's ResultLock: no bytes of its own, since its address (inside the entry) picks the
// mutex. Reads as that std::mutex, and locks as one.
class TResultLock {
public:
    TResultLock() = default;
    TResultLock(const TResultLock&) = delete;
    TResultLock& operator=(const TResultLock&) = delete;
    std::mutex& Mutex() const { return ResultLockOf(this); }
    operator std::mutex&() const { return Mutex(); }  // NOLINT: reads as the mutex
    void lock() const { Mutex().lock(); }
    void unlock() const { Mutex().unlock(); }
    bool try_lock() const { return Mutex().try_lock(); }
};

// A folder's entries: 8 bytes and no heap in an entry that has none (every shortcut), a
// vector's interface otherwise.
class TChildList {
public:
    using value_type = std::unique_ptr<TURLInfo>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    TChildList() = default;
    TChildList(const TChildList&) = delete;
    TChildList& operator=(const TChildList&) = delete;
    ~TChildList();

    // The members are defined below TURLInfo, which they need whole.
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    size_t size() const;
    bool empty() const { return size() == 0; }
    value_type& operator[](size_t i);
    const value_type& operator[](size_t i) const;
    void reserve(size_t n);
    value_type& emplace_back(value_type child);
    void push_back(value_type child) { emplace_back(std::move(child)); }
    // Frees the entry at it and returns the next position.
    iterator erase(const_iterator it);
    // Frees every entry, and the list's heap.
    void clear();

private:
    std::vector<value_type>& List();
    std::unique_ptr<std::vector<value_type>> list_;
};

// The outcome of an entry's last check, as shown and as stored in its file. One record, so
// that a copy, a reset, a restore or a comparison is one statement and a new field is one
// edit (add it to the key table of model/storedresult.cpp too).
// The texts that repeat across entries (status text, server) are kept once each, the date
// packed (model/entrytext.h).
struct TCheckResult {
    TSharedText HTTPStatText;
    TSharedText Server;
    TDateText Date;
    uint64_t FileTime = 0;  // 100 ns units since 1601-01-01 UTC; 0 = unknown
    double CheckDate = 0;   // days since 1899-12-30, local time; 0 = never
    // Why the last probe got no answer, in libcurl's words (a certificate that is not
    // trusted, a name that does not resolve); "" when it did not say. In memory only: no
    // key of the file holds it.
    TRareText Reason;
    // Where the last check's redirects ended (the final address asked), "" without any. In
    // memory only, as Reason; the window sets it from the probe's trace.
    TRareText FinalURL;
    // The integers last, so that the entry's own first one fills the padding after them.
    int32_t HTTPStat = 0;
    int32_t Size = -1;
    int32_t Stat = StatUnchecked;
    // Only with Stat valid, and only from a check with the soft dead link signs on.
    TSuspect Suspect = SuspectNone;

    // The state while a check runs: no answer yet. Size, server and dates stay from the
    // last check unless clearAll (the option InitCheckClear).
    void Reset(bool clearAll) {
        HTTPStat = 0;
        HTTPStatText.clear();
        if (clearAll) {
            Size = -1;
            Server.clear();
            Date.clear();
            FileTime = 0;
        }
        Stat = StatChecking;
        Suspect = SuspectNone;
        CheckDate = 0;
        Reason.clear();
        FinalURL.clear();
    }

    bool operator==(const TCheckResult&) const = default;
};

// An entry is what the tree and the list show and its file stores; what a probe keeps on
// its way is its worker's. The result fields are a base, so that entry.HTTPStat and the
// like read as before.
struct TURLInfo : TCheckResult {
    // The bytes first, so that they fill the padding at the end of the base.
    int8_t IsURL = -1;
    bool IsHTTP = false;
    bool IsHTTPS = false;
    // The number of Children once the folder is scanned; -1 before.
    int32_t ChildNum = -1;
    int32_t Attr = 63;
    INode* Node = nullptr;
    IRow* Item = nullptr;
    // A scanned folder's entries, in the tree's order: the folder is their one owner
    // (nodes and rows only show them). Parent is the folder that holds this entry, null
    // for a root.
    TChildList Children;
    TURLInfo* Parent = nullptr;
    // The name in the folder (Parent), the file's or the folder's, when it is not the
    // title plus ".url" (NameIsTitle; then empty); an entry that no folder holds (a root),
    // or one given a path of another folder, keeps its whole path. The folder part is so
    // stored once per folder, and the usual shortcut's name not at all. FileName() and
    // Path() give them whole.
    TRareText Name;
    std::string Title;
    std::string URL;
    // errno of the scan's read of this entry, in memory only: of a shortcut's file (EFBIG:
    // larger than MaxFileBytes, so not read and read-only), of a folder's listing; 0: read.
    int32_t ReadError = 0;
    bool WholePath = false;    // Name is the whole path although Parent is set
    bool NameIsTitle = false;  // the name is Title + ".url"

    // The whole path: the folders' names down from the root's path, joined as a scan
    // joined them. Made on each call.
    std::string Path() const;
    // The name in the folder (the whole path for an entry that no folder holds).
    std::string FileName() const { return NameIsTitle ? Title + ".url" : Name; }
    // Sets the path: the name alone when the path is in Parent's folder, and not even that
    // when it is Title + ".url" (so the title is set first).
    void SetPath(const std::string& path);

    // Result fields (the base). While a probe runs, its worker writes them only while
    // holding ResultLock, and main-thread readers that may run during a check (drawing,
    // sorting, the status bar) read them under the same lock. The worker's own reads need
    // no lock.
    TCheckResult& Result() { return *this; }
    const TCheckResult& Result() const { return *this; }
    // A copy taken, and a whole result stored, under ResultLock.
    TCheckResult LockedResult() const {
        std::lock_guard<std::mutex> lock(ResultLock);
        return *this;
    }
    void SetResult(TCheckResult result) {
        std::lock_guard<std::mutex> lock(ResultLock);
        Result() = std::move(result);
    }
    [[no_unique_address]] TResultLock ResultLock;

    TURLInfo() = default;
    TURLInfo(const TURLInfo&) = delete;
    TURLInfo& operator=(const TURLInfo&) = delete;
};

inline TChildList::~TChildList() = default;

inline std::vector<TChildList::value_type>& TChildList::List() {
    if (!list_) list_ = std::make_unique<std::vector<value_type>>();
    return *list_;
}

inline TChildList::iterator TChildList::begin() {
    return list_ ? list_->data() : nullptr;
}
inline TChildList::iterator TChildList::end() {
    return list_ ? list_->data() + list_->size() : nullptr;
}
inline TChildList::const_iterator TChildList::begin() const {
    return list_ ? list_->data() : nullptr;
}
inline TChildList::const_iterator TChildList::end() const {
    return list_ ? list_->data() + list_->size() : nullptr;
}
inline size_t TChildList::size() const {
    return list_ ? list_->size() : 0;
}
inline TChildList::value_type& TChildList::operator[](size_t i) {
    return (*list_)[i];
}
inline const TChildList::value_type& TChildList::operator[](size_t i) const {
    return (*list_)[i];
}
inline void TChildList::reserve(size_t n) {
    if (n > 0) List().reserve(n);
}
inline TChildList::value_type& TChildList::emplace_back(value_type child) {
    return List().emplace_back(std::move(child));
}

inline TChildList::iterator TChildList::erase(const_iterator it) {
    const auto at = it - begin();
    list_->erase(list_->begin() + at);
    return begin() + at;
}

inline void TChildList::clear() {
    list_.reset();  // the heap of a large folder goes too
}

}  // namespace zv
