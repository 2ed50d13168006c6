#pragma once
// List export: every shortcut below a root folder, read from disk, as TEXT, HTML, CSV or a
// browser bookmark file.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "export/encoding.h"
#include "model/favorites.h"

namespace zv {

enum : uint8_t { ExportText = 0, ExportHTML = 1, ExportCSV = 2, ExportBookmarks = 3 };

// The file the hooks write to: a stream, with the texts converted when an encoding other
// than UTF-8 is asked for. A text the encoding cannot hold is not written; Unencodable
// then stays set until the caller clears it.
// The bytes are collected and handed to the stream in large pieces; Flush hands over the
// rest (the destructor does too).
class TExportFile {
public:
    explicit TExportFile(std::ostream& out, TTextEncoder* encoder = nullptr)
        : out_(out), encoder_(encoder) {}
    ~TExportFile() { Flush(); }
    TExportFile(const TExportFile&) = delete;
    TExportFile& operator=(const TExportFile&) = delete;

    void Write(std::string_view text);
    void EndLine() { Write("\r\n"); }
    // False when the stream has failed.
    bool Flush();
    bool Unencodable = false;
    bool Failed() const { return out_.fail(); }

private:
    std::ostream& out_;
    TTextEncoder* encoder_;
    std::string buffer_, converted_;
};

using TFileHook = void (*)(TExportFile& file);
using TFolderHook = void (*)(TExportFile& file, const std::string& label);
using TItemHook = void (*)(TExportFile& file, const std::string& label, const std::string& title,
                           const std::string& url);

// The hooks of a nested format: depth 1 is the root's content, time is the file's or
// folder's modification time in Unix seconds (-1 when unknown). A folder below the root is
// opened before its shortcuts and closed after its subfolders; the root is neither.
using TTreeFolderHook = void (*)(TExportFile& file, const std::string& name, size_t depth,
                                 int64_t time);
using TTreeCloseHook = void (*)(TExportFile& file, size_t depth);
using TTreeItemHook = void (*)(TExportFile& file, const std::string& title, const std::string& url,
                               size_t depth, int64_t time);

struct TExportHooks {
    TFileHook WriteHeader = nullptr;
    TFolderHook WriteFolderBegin = nullptr;
    TItemHook WriteItem = nullptr;
    TFolderHook WriteFolderEnd = nullptr;
    TFileHook WriteFooter = nullptr;
    TTreeFolderHook OpenTreeFolder = nullptr;
    TTreeItemHook WriteTreeItem = nullptr;
    TTreeCloseHook CloseTreeFolder = nullptr;
};

// The hooks of format 0 TEXT, 1 HTML, 2 CSV or 3 bookmarks (all null for any other value).
TExportHooks ExportHooksFor(uint8_t format);

// The text that names a folder: its path without the root's first bytes, "/" for the root.
std::string FolderLabel(const std::string& folderPath, const std::string& topDirName);

// Why an export stopped.
enum class TExportStop { None, WriteFailed, Unencodable, Cancelled };

// One export: the root's heading, its shortcuts, its closing line, then its subfolders
// depth first, each folder in the tree's order. Each real folder (device and inode) is
// entered at most once: a folder reached again, through a link on its own path or any
// other way, is left out and reported to Revisited.
class TListExport {
public:
    TListExport(uint8_t format, std::string topDirName);

    uint8_t ExportFormat;
    TExportHooks Hooks;
    std::string TopDirName;

    // Called after every 256 shortcuts or folders with the shortcuts so far; false cancels.
    std::function<bool(uint64_t items)> Progress;
    // A folder that was not entered because this export had been there already.
    std::function<void(const std::string& path)> Revisited;
    // A shortcut or folder below the root to leave out (zorvane-cli export --exclude).
    std::function<bool(const std::string& path)> Excluded;
    // Leaves out the shortcuts whose stored verdict is invalid or no response
    // (zorvane-cli export --skip-dead).
    bool SkipDead = false;
    // Leaves out the shortcuts whose stored result is a likely dead link (Suspect;
    // zorvane-cli export --skip-suspect).
    bool SkipSuspect = false;

    // Header, walk from the root, footer. False when the export stopped (see Stop).
    bool WriteAll(TExportFile& file);
    // One folder and, recursively, everything below it; false stops the walk.
    bool WalkFolder(TExportFile& file, const std::string& folderPath);

    TExportStop Stop = TExportStop::None;
    std::string StopPath;  // the shortcut or folder whose text the encoding cannot hold
    uint64_t ItemCount = 0;

private:
    bool Check(TExportFile& file, const std::string& path);
    bool Step();

    bool WriteFolder(TExportFile& file, const std::string& folderPath);

    TWalkPath walk_;
    uint64_t steps_ = 0;
    size_t depth_ = 0;
};

// The whole export into a file that replaces path only when it is complete. False when
// the file cannot be made (errno tells why; run.Stop stays None) or the export stopped.
bool WriteListFile(const std::string& path, TListExport& run, TTextEncoder* encoder = nullptr);

}  // namespace zv
