// Bookmark titles as file names, and the import's writer: it only ever creates.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "import/bookmarks.h"
#include "model/checkdate.h"
#include "model/civil.h"
#include "model/shortcut.h"

namespace zv {
namespace {

// Writes a bookmark tree to disk as folders and .url files, or only reports what it would write.
// ImportBookmarks starts WriteFolder, which calls itself for each subfolder and picks names
// through FreeName and FolderName, both resting on SafeFileName. Each WriteFolder call has one set
// of used names, shared by links and folders, and all calls add to the same report. An unsuitable
// link is skipped and reported, whereas a system error ends the import and leaves what was already
// created in place.
constexpr const char* kUntitled = "無題";

// The length of the longest prefix of text within limit bytes that ends on a character
// boundary (a UTF-8 continuation byte is never the first one cut off).
size_t CutAt(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // cut is the first byte dropped. For "aé" (61 C3 A9) and limit 2 that is A9, a continuation
    // byte, so it steps back to 1 and leaves "a".
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// lstat makes a dangling link count as taken, which agrees with O_EXCL and mkdir: both refuse such
// a name.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;  // otherwise the create tells why
}

// A folder of its own, not a link to one elsewhere.
bool IsFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The URLs of the shortcuts in dir, as the program reads them.
std::set<std::string> URLsIn(const std::string& dir) {
    std::set<std::string> urls;
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return urls;
    while (const dirent* entry = ::readdir(handle)) {
        const size_t n = std::strlen(entry->d_name);
        if (n < 4 || strcasecmp(entry->d_name + n - 4, ".url") != 0) continue;
        const std::string url = ReadShortcutURL(dir + "/" + entry->d_name);
        if (!url.empty()) urls.insert(url);
    }
    ::closedir(handle);
    return urls;
}

// Seconds since 1970 as the stored dates are written: local time, CheckDate's form.
std::string LocalDate(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local;
    if (!::localtime_r(&t, &local)) return "";
    // Whole days since 30 December 1899, with the time of day as a fraction: noon on 1 January
    // 1970, local time, is 25569.5.
    const int64_t days =
        civil::DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                             static_cast<unsigned>(local.tm_mday)) -
        civil::DaysFromCivil(1899, 12, 30);
    if (days < 0) return "";
    // A leap second is held at 59, because 23:59:60 would make 86400 seconds and roll over into
    // the next day.
    const int secs =
        (local.tm_hour * 60 + local.tm_min) * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec);
    return FormatCheckDate(static_cast<double>(days) + secs / 86400.0);
}

bool HttpURL(const std::string& url) {
    auto starts = [&url](const char* scheme) {
        const size_t n = std::strlen(scheme);
        if (url.size() < n) return false;
        for (size_t i = 0; i < n; ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

TSkipReason SkipReason(const std::string& url) {
    if (url.size() > MaxBookmarkURLBytes) return TSkipReason::URLTooLong;
    if (!HttpURL(url)) return TSkipReason::NotHttp;
    // WriteLink puts the URL on a line of its own, so a line break in it would start a new key or
    // section. NUL needs its own search, as it ends the character list of the first one.
    if (url.find_first_of("\r\n", 0) != std::string::npos || url.find('\0') != std::string::npos)
        return TSkipReason::LineBreak;
    return TSkipReason::None;
}

struct TWriter {
    bool DryRun;
    TImportReport& Report;

    // The first free name in folder: NAME, NAME (2), ... (taken in this import or on disk).
    std::string FreeName(const std::string& dir, const std::string& title, const std::string& ext,
                         std::set<std::string>& used) {
        for (int n = 1;; ++n) {
            const std::string number = n == 1 ? "" : " (" + std::to_string(n) + ")";
            // The suffix goes to SafeFileName so that room is kept for it. With a NAME_MAX of 255,
            // a title of 300 letters is cut to 251 before ".url" and to 247 before " (2).url".
            std::string name = SafeFileName(title, number + ext) + number + ext;
            // A real run learns of a name on disk from the create (EEXIST), one call fewer.
            if (used.count(name) || (DryRun && Exists(dir + "/" + name))) continue;
            // Entered before the file exists, and kept if the create fails with EEXIST. That is
            // what moves WriteLink's next try on to the next number.
            used.insert(name);
            return name;
        }
    }

    // The folder for a bookmark folder: the first name not made or gone into by this
    // import that is free or an existing folder (which the bookmarks are added to).
    std::string FolderName(const std::string& dir, const std::string& title,
                           std::set<std::string>& used, bool& existing) {
        for (int n = 1;; ++n) {
            const std::string number = n == 1 ? "" : " (" + std::to_string(n) + ")";
            std::string name = SafeFileName(title, number) + number;
            // Two bookmark folders with the same title stay apart: the first may join an existing
            // "News", the second then becomes "News (2)".
            if (used.count(name)) continue;
            const std::string path = dir + "/" + name;
            existing = IsFolder(path);
            // A file or a link holds the name, so the next number is tried.
            if (!existing && Exists(path)) continue;
            used.insert(name);
            return name;
        }
    }

    bool WriteLink(const std::string& dir, const TBookmark& link, std::set<std::string>& used) {
        std::string content = "[InternetShortcut]\r\nURL=" + link.URL + "\r\n";
        if (link.Added > 0) {
            const std::string added = LocalDate(link.Added);
            if (!added.empty()) content += "[Zorvane]\r\nImportAdded=" + added + "\r\n";
        }
        for (;;) {
            const std::string path = dir + "/" + FreeName(dir, link.Title, ".url", used);
            if (!DryRun) {
                // O_EXCL makes the check and the creation one step, so an existing file is never
                // opened or overwritten.
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0 && errno == EEXIST) continue;  // made meanwhile: the next number
                if (fd < 0) return Fail(path);
                bool ok = ::write(fd, content.data(), content.size()) ==
                          static_cast<ssize_t>(content.size());
                if (ok && link.Added > 0) {
                    // Sets the modification time to the bookmark's date and leaves the access time
                    // alone. It comes after the write, which would set the time to now.
                    const struct timespec times[2] = {{0, UTIME_OMIT}, {link.Added, 0}};
                    ok = ::futimens(fd, times) == 0;
                }
                // Keeps the errno of a failed write or futimens across close and unlink, because
                // Fail prints it.
                const int saved = errno;
                if (::close(fd) != 0 && ok) ok = false;
                // No partial shortcut stays behind. The file is this call's own, since O_EXCL
                // created it.
                if (!ok) {
                    errno = saved;
                    ::unlink(path.c_str());
                    return Fail(path);
                }
            }
            Report.Lines.push_back({true, path, link.URL});
            ++Report.Shortcuts;
            return true;
        }
    }

    // Reads errno, so nothing that may change it can come between the failed call and this one.
    bool Fail(const std::string& path) {
        Report.Error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }

    // existing: dir was there before the import, so its shortcuts' URLs are looked at.
    bool WriteFolder(const std::string& dir, const std::string& label, const TBookmark& folder,
                     bool existing) {
        std::set<std::string> used;
        // Read once, before anything is written: a URL that occurs twice in the import is written
        // twice, and only those on disk beforehand count as already there.
        const std::set<std::string> there = existing ? URLsIn(dir) : std::set<std::string>();
        for (const TBookmark& item : folder.Children) {
            const std::string itemLabel =
                (label.empty() ? "" : label + "/") + (item.Title.empty() ? kUntitled : item.Title);
            if (!item.Folder) {
                TSkipReason reason = SkipReason(item.URL);
                if (reason == TSkipReason::None && there.count(item.URL))
                    reason = TSkipReason::AlreadyThere;
                if (reason != TSkipReason::None) {
                    // An overlong URL is cut to 256 bytes for the report.
                    const std::string shown = item.URL.size() > MaxBookmarkURLBytes
                                                  ? item.URL.substr(0, 256) + "..."
                                                  : item.URL;
                    Report.Lines.push_back({false, itemLabel, shown, reason});
                    ++Report.Skipped;
                    continue;
                }
                if (!WriteLink(dir, item, used)) return false;
                continue;
            }
            std::string path;
            bool merged = false;
            // Runs again only when something took the name between the look and the mkdir;
            // FolderName has marked it used and gives another.
            for (;;) {
                path = dir + "/" + FolderName(dir, item.Title, used, merged);
                if (merged || DryRun || ::mkdir(path.c_str(), 0777) == 0) break;
                if (errno != EEXIST) return Fail(path);
            }
            if (!merged) ++Report.Folders;
            // A folder just made is passed as not existing, which saves reading it for URLs.
            if (!WriteFolder(path, itemLabel, item, merged)) return false;
        }
        return true;
    }
};

}  // namespace

std::string SafeFileName(const std::string& title, const std::string& suffix) {
    std::string name;
    // A slash would split the name into two path parts. Its replacement takes three bytes, so the
    // length is cut only after this loop.
    for (const char c : title) {
        if (c == '/')
            name += "／";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            name += '_';
        else
            name += c;
    }
    // "." and ".." would mean the folder itself and its parent.
    if (name.empty() || name == "." || name == "..") name = kUntitled;
    // Gives zero rather than a wrapped unsigned value for an overlong suffix. The suffix is only
    // measured; the caller appends it.
    const size_t room = suffix.size() < NAME_MAX ? NAME_MAX - suffix.size() : 0;
    name.resize(CutAt(name, room));
    return name;
}

const char* SkipReasonText(TSkipReason reason) {
    switch (reason) {
        case TSkipReason::None:
            break;
        case TSkipReason::URLTooLong:
            return "URL too long";
        case TSkipReason::NotHttp:
            return "not an http(s) URL";
        case TSkipReason::LineBreak:
            return "line break in URL";
        case TSkipReason::AlreadyThere:
            return "already there";
    }
    return "";
}

bool ImportBookmarks(const TBookmark& root, const std::string& into, bool dryRun,
                     TImportReport& report) {
    TWriter writer{dryRun, report};
    std::string dir = into;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // into itself is not created: if it is missing, the first file or folder of a real run fails,
    // while a dry run goes through.
    return writer.WriteFolder(dir, "", root, IsFolder(dir));
}

}  // namespace zv
