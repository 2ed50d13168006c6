#pragma once
// Browser bookmarks read into one tree, and its import as a folder tree of shortcuts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

struct TBookmark {
    bool Folder = false;
    std::string Title;
    std::string URL;                  // links only
    int64_t Added = 0;                // seconds since 1970; 0 when unknown
    std::vector<TBookmark> Children;  // folders only
};

// A bookmark source larger than this is refused before it is parsed.
inline constexpr size_t MaxBookmarkFileBytes = size_t{64} << 20;
// A link with a longer URL is skipped ("URL too long").
inline constexpr size_t MaxBookmarkURLBytes = size_t{64} << 10;
// Folders nested deeper than this make the source bad input (keeps the walks' stack small).
inline constexpr int MaxBookmarkDepth = 200;

enum class TBookmarkFormat { Unknown, HTML, Chromium, Firefox };
// What the text (or a file's first bytes) tells of itself: a JSON object with "roots", the
// bookmark file doctype, or the SQLite header of Firefox's places.sqlite.
TBookmarkFormat DetectBookmarkFormat(const std::string& text);

// The whole source is parsed into root (a folder) before anything is written; false with a
// one-line reason when the text is no bookmark file of that kind.
bool ParseHTMLBookmarks(const std::string& text, TBookmark& root, std::string& error);
bool ParseChromiumBookmarks(const std::string& text, TBookmark& root, std::string& error);
// Firefox's places.sqlite (a profile's, possibly in use): read from a private copy of it and
// its write-ahead log, so the original is never written or locked. Roots menu, toolbar,
// unfiled and mobile, each a folder; tags and separators left out.
bool ReadFirefoxBookmarks(const std::string& path, TBookmark& root, std::string& error);

// A bookmark title as a file name: "/" becomes "／", NUL and other control characters "_",
// "", "." and ".." become "無題", and the name is cut at a UTF-8 character boundary so that
// it and suffix fit in NAME_MAX bytes.
std::string SafeFileName(const std::string& title, const std::string& suffix);

// Why a bookmark was not imported; the window words each in its own language.
enum class TSkipReason { None, URLTooLong, NotHttp, LineBreak, AlreadyThere };
// The reason as zorvane-cli prints it ("already there", ...); "" for None.
const char* SkipReasonText(TSkipReason reason);

struct TImportLine {
    bool Imported = false;
    std::string Path;  // imported: the shortcut's path; skipped: folder titles and name
    std::string URL;
    TSkipReason Why = TSkipReason::None;  // skipped only
};

struct TImportReport {
    std::vector<TImportLine> Lines;
    int Shortcuts = 0, Folders = 0, Skipped = 0;
    std::string Error;  // a write that failed; the lines before it were done
};

// Writes root's bookmarks below into (which must exist unless dryRun), adding to what is
// there: a bookmark folder goes into the existing folder of its name, or a new one; a
// link whose folder already holds a shortcut of its URL is skipped ("already there");
// each http(s) link is NAME.url with [Zorvane] ImportAdded and the modification time set
// to its added time. Never replaces anything: a file name taken, in the tree or on disk,
// is numbered "NAME (2)". dryRun reports the same and writes nothing. False when a write
// failed.
bool ImportBookmarks(const TBookmark& root, const std::string& into, bool dryRun,
                     TImportReport& report);

}  // namespace zv
