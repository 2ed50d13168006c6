#include "export/listexport.h"

#include <sys/stat.h>

#include <memory>
#include <utility>
#include <vector>

#include "model/checkdate.h"
#include "model/profile.h"
#include "model/shortcut.h"
#include "model/storedresult.h"
#include "model/urlinfo.h"
#include "platform/outfile.h"
#include "platform/paths.h"

namespace zv {

void TExportFile::Write(std::string_view text) {
    if (encoder_) {
        if (!encoder_->Convert(text, converted_)) {
            Unencodable = true;
            return;
        }
        text = converted_;
    }
    buffer_.append(text);
    if (buffer_.size() >= (1 << 16)) Flush();
}

bool TExportFile::Flush() {
    if (!buffer_.empty()) out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    out_.flush();
    return !out_.fail();
}

namespace {

// Every line ends in CR LF, the last one too.

// Names and URLs go into HTML as text, never as markup: "<", ">" and '"' (which would end
// the Href value) become character references. "&" stays, so that every list without those
// three characters keeps its bytes; an "&" that begins a reference stays one too.
void WriteHTMLText(TExportFile& file, std::string_view text) {
    for (size_t at; (at = text.find_first_of("<>\"")) != std::string_view::npos;) {
        file.Write(text.substr(0, at));
        file.Write(text[at] == '<' ? "&lt;" : text[at] == '>' ? "&gt;" : "&quot;");
        text.remove_prefix(at + 1);
    }
    file.Write(text);
}

// A CSV field in double quotes, a '"' inside it doubled.
void WriteCSVField(TExportFile& file, std::string_view text) {
    file.Write("\"");
    for (size_t at; (at = text.find('"')) != std::string_view::npos;) {
        file.Write(text.substr(0, at + 1));
        file.Write("\"");
        text.remove_prefix(at + 1);
    }
    file.Write(text);
    file.Write("\"");
}

void TextFolderBegin(TExportFile& file, const std::string& label) {
    file.Write("■");
    file.Write(label);
    file.Write("■");
    file.EndLine();
}

void TextItem(TExportFile& file, const std::string&, const std::string& title,
              const std::string& url) {
    file.Write(title);
    file.Write("\t");
    file.Write(url);
    file.EndLine();
}

void HTMLHeader(TExportFile& file) {
    file.Write("<HTML>\r\n<HEAD>\r\n");
    file.Write("<TITLE>お気に入りＨＴＭＬ出力</TITLE>\r\n");
    file.Write("</HEAD>\r\n");
    file.Write("<BODY>\r\n\r\n");
}

void HTMLFolderBegin(TExportFile& file, const std::string& label) {
    file.Write("<H2>");
    WriteHTMLText(file, label);
    file.Write("</H2><BR>\r\n");
}

void HTMLItem(TExportFile& file, const std::string&, const std::string& title,
              const std::string& url) {
    file.Write("<A Href=\"");
    WriteHTMLText(file, url);
    file.Write("\" Target=\"_blank\">");
    WriteHTMLText(file, title);
    file.Write("</A><BR>\r\n");
}

void HTMLFolderEnd(TExportFile& file, const std::string&) {
    file.Write("<BR><HR>\r\n");
}

void HTMLFooter(TExportFile& file) {
    file.Write("\r\n</BODY></HTML>\r\n");
}

void CSVItem(TExportFile& file, const std::string& label, const std::string& title,
             const std::string& url) {
    WriteCSVField(file, label);
    file.Write(",");
    WriteCSVField(file, title);
    file.Write(",");
    WriteCSVField(file, url);
    file.EndLine();
}

// The bookmark file as browsers write it (Firefox's and Chromium's export). Its lines end
// in LF as Firefox writes them; both browsers read either. Browsers decode entities when
// they import, so "&" is escaped here too, unlike WriteHTMLText.
void WriteBookmarkText(TExportFile& file, std::string_view text) {
    for (size_t at; (at = text.find_first_of("&<>\"")) != std::string_view::npos;) {
        file.Write(text.substr(0, at));
        const char c = text[at];
        file.Write(c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&quot;");
        text.remove_prefix(at + 1);
    }
    file.Write(text);
}

void Indent(TExportFile& file, size_t depth) {
    file.Write(std::string(depth * 4, ' '));
}

void WriteAddDate(TExportFile& file, int64_t time) {
    if (time < 0) return;
    file.Write(" ADD_DATE=\"");
    file.Write(std::to_string(time));
    file.Write("\"");
}

void BookmarksHeader(TExportFile& file) {
    file.Write(
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<!-- This is an automatically generated file.\n"
        "     It will be read and overwritten.\n"
        "     DO NOT EDIT! -->\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Bookmarks</H1>\n"
        "<DL><p>\n");
}

void BookmarksFooter(TExportFile& file) {
    file.Write("</DL><p>\n");
}

void BookmarksFolderOpen(TExportFile& file, const std::string& name, size_t depth, int64_t time) {
    Indent(file, depth - 1);
    file.Write("<DT><H3");
    WriteAddDate(file, time);
    file.Write(">");
    WriteBookmarkText(file, name);
    file.Write("</H3>\n");
    Indent(file, depth - 1);
    file.Write("<DL><p>\n");
}

void BookmarksFolderClose(TExportFile& file, size_t depth) {
    Indent(file, depth - 1);
    file.Write("</DL><p>\n");
}

void BookmarksItem(TExportFile& file, const std::string& title, const std::string& url,
                   size_t depth, int64_t time) {
    Indent(file, depth);
    file.Write("<DT><A HREF=\"");
    WriteBookmarkText(file, url);
    file.Write("\"");
    WriteAddDate(file, time);
    file.Write(">");
    WriteBookmarkText(file, title);
    file.Write("</A>\n");
}

int64_t ModifiedSeconds(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtime);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

// The URL and the stored verdict of a shortcut from one read of its file.
struct TShortcutText {
    std::string URL;
    int32_t Stat = StatUnchecked;
    TSuspect Suspect = SuspectNone;
    int64_t Added = -1;  // the import's ImportAdded, seconds since 1970
};

TShortcutText ReadShortcutText(const TFolderListing& folder, const std::string& path,
                               const std::string& name) {
    TShortcutText out;
    std::string bytes;
    int32_t attr = 0;
    try {
        if (!folder.Reader().ReadFile(name, path, bytes, attr)) return out;
        const TProfileText text(std::move(bytes));
        out.URL = text.Read("InternetShortcut", "URL").value_or("");
        TURLInfo entry;
        LoadResult(entry, text);
        out.Stat = entry.Stat;
        out.Suspect = entry.Suspect;
        // A result save moves the file's time; the bookmark's own date went in at import.
        if (auto added = text.Read(StoredResultSection, StoredImportAddedKey))
            out.Added = UnixTimeOfCheckDate(*added);
    } catch (const std::exception&) {
        // too large for memory: as unreadable
    }
    return out;
}

std::string TitleOf(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

}  // namespace

TExportHooks ExportHooksFor(uint8_t format) {
    TExportHooks hooks;
    switch (format) {
        case ExportText:
            hooks.WriteFolderBegin = TextFolderBegin;
            hooks.WriteItem = TextItem;
            break;
        case ExportHTML:
            hooks.WriteHeader = HTMLHeader;
            hooks.WriteFolderBegin = HTMLFolderBegin;
            hooks.WriteItem = HTMLItem;
            hooks.WriteFolderEnd = HTMLFolderEnd;
            hooks.WriteFooter = HTMLFooter;
            break;
        case ExportCSV:
            hooks.WriteItem = CSVItem;
            break;
        case ExportBookmarks:
            hooks.WriteHeader = BookmarksHeader;
            hooks.OpenTreeFolder = BookmarksFolderOpen;
            hooks.WriteTreeItem = BookmarksItem;
            hooks.CloseTreeFolder = BookmarksFolderClose;
            hooks.WriteFooter = BookmarksFooter;
            break;
        default:
            break;
    }
    return hooks;
}

// Paths use "/" already; a backslash is an ordinary character of a name here.
std::string FolderLabel(const std::string& folderPath, const std::string& topDirName) {
    if (folderPath.size() <= topDirName.size()) return "/";
    return folderPath.substr(topDirName.size());
}

TListExport::TListExport(uint8_t format, std::string topDirName)
    : ExportFormat(format), Hooks(ExportHooksFor(format)), TopDirName(std::move(topDirName)) {}

bool TListExport::Check(TExportFile& file, const std::string& path) {
    if (file.Unencodable) {
        Stop = TExportStop::Unencodable;
        StopPath = path;
        return false;
    }
    if (file.Failed()) {
        Stop = TExportStop::WriteFailed;
        return false;
    }
    return true;
}

// Folders count as steps too, so that a tree of many empty folders shows its progress.
bool TListExport::Step() {
    if (++steps_ % 256 != 0 || !Progress || Progress(ItemCount)) return true;
    Stop = TExportStop::Cancelled;
    return false;
}

bool TListExport::WriteAll(TExportFile& file) {
    Stop = TExportStop::None;
    StopPath.clear();
    ItemCount = 0;
    steps_ = 0;
    depth_ = 0;
    walk_ = TWalkPath();
    if (Hooks.WriteHeader) Hooks.WriteHeader(file);
    if (!Check(file, TopDirName)) return false;
    if (!WalkFolder(file, TopDirName)) return false;
    if (Hooks.WriteFooter) Hooks.WriteFooter(file);
    file.Flush();
    return Check(file, TopDirName);
}

bool TListExport::WalkFolder(TExportFile& file, const std::string& folderPath) {
    // A folder that cannot be examined is still written, as one that cannot be listed.
    const bool entered = walk_.Enter(folderPath);
    if (!entered && walk_.Again()) {
        if (Revisited) Revisited(folderPath);
        return true;
    }
    ++depth_;
    const bool done = WriteFolder(file, folderPath);
    --depth_;
    if (entered) walk_.Leave();
    return done;
}

bool TListExport::WriteFolder(TExportFile& file, const std::string& folderPath) {
    if (!Step()) return false;
    const std::string label = FolderLabel(folderPath, TopDirName);
    if (Hooks.WriteFolderBegin) Hooks.WriteFolderBegin(file, label);
    if (Hooks.OpenTreeFolder && depth_ > 1)
        Hooks.OpenTreeFolder(file, BaseName(folderPath), depth_, ModifiedSeconds(folderPath));
    if (!Check(file, folderPath)) return false;

    auto listing = std::make_unique<TFolderListing>(folderPath);
    for (const std::string& name : listing->Shortcuts) {
        const std::string path = PathJoin(folderPath, name);
        if (Excluded && Excluded(path)) continue;
        if (SkipDead || SkipSuspect || Hooks.WriteTreeItem) {
            const TShortcutText text = ReadShortcutText(*listing, path, name);
            if (SkipDead && (text.Stat == StatInvalid || text.Stat == StatNoResponse)) continue;
            if (SkipSuspect && text.Suspect != SuspectNone) continue;
            if (Hooks.WriteItem) Hooks.WriteItem(file, label, TitleOf(name), text.URL);
            if (Hooks.WriteTreeItem)
                Hooks.WriteTreeItem(file, TitleOf(name), text.URL, depth_,
                                    text.Added >= 0 ? text.Added : ModifiedSeconds(path));
        } else if (Hooks.WriteItem) {
            Hooks.WriteItem(file, label, TitleOf(name), ReadShortcutURLIn(*listing, path, name));
        }
        if (!Check(file, path)) return false;
        ++ItemCount;
        if (!Step()) return false;
    }
    // Only the names are kept while the subfolders are walked: one open folder at a time.
    std::vector<std::string> folders = std::move(listing->Folders);
    listing.reset();
    if (Hooks.WriteFolderEnd) Hooks.WriteFolderEnd(file, label);
    if (!Check(file, folderPath)) return false;

    for (const std::string& name : folders) {
        const std::string path = PathJoin(folderPath, name);
        if (Excluded && Excluded(path)) continue;
        if (!WalkFolder(file, path)) return false;
    }
    if (Hooks.CloseTreeFolder && depth_ > 1) Hooks.CloseTreeFolder(file, depth_);
    return Check(file, folderPath);
}

bool WriteListFile(const std::string& path, TListExport& run, TTextEncoder* encoder) {
    run.Stop = TExportStop::None;
    TOutFile out;
    if (!out.Open(path)) return false;
    {
        TExportFile file(out.Stream(), encoder);
        if (!run.WriteAll(file)) return false;
    }
    if (out.Commit()) return true;
    run.Stop = TExportStop::WriteFailed;
    return false;
}

}  // namespace zv
