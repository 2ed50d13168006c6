// Bookmark sources named on the command line or in the window, and the browser profiles
// of a home folder.
#include "import/sources.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "import/bookmarks.h"

namespace zv {
namespace {

// Finds browser profiles below a home folder and loads bookmarks from a file, a profile folder or
// a profile's name. LoadBookmarkSource tries its argument as a path first and searches the list of
// FindBrowserProfiles only when nothing is there. Both ways end in LoadFile, which looks at the
// first bytes, then hands an SQLite file to the Firefox reader by path and reads other kinds whole
// for a text parser. Failures come back as false with the reason in error, while places missing
// during the profile search are passed over silently.
bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    // The carriage return goes too, since getline leaves it on lines ending in CR LF, where it
    // would hide the closing bracket of a section.
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        --end;
    return text.substr(begin, end - begin);
}

// The [Profile*] sections of a profiles.ini: Name, Path, IsRelative.
void ReadProfilesIni(const std::string& base, std::vector<TBrowserProfile>& out) {
    std::ifstream in(base + "/profiles.ini");
    if (!in) return;
    struct TSection {
        std::string Name, Path;
        bool Relative = false, Profile = false;
    };
    std::vector<TSection> sections;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.emplace_back();
            // Sections of other kinds are kept with Profile false, so that their keys land there
            // and do not overwrite those of the profile before them.
            sections.back().Profile = line.compare(1, 7, "Profile") == 0;
            continue;
        }
        if (sections.empty()) continue;
        // Split at the first equals sign: "Path=a=b" has the value "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (key == "Name") sections.back().Name = value;
        if (key == "Path") sections.back().Path = value;
        if (key == "IsRelative") sections.back().Relative = value == "1";
    }
    // Judged only after the whole file is read, because Path and IsRelative may come in either
    // order.
    for (const TSection& section : sections) {
        if (!section.Profile || section.Path.empty()) continue;
        std::string folder;
        // With base /h/.mozilla/firefox, a relative Path of ab.default gives
        // /h/.mozilla/firefox/ab.default. A path neither marked relative nor starting with a slash
        // is skipped.
        if (section.Relative)
            folder = base + "/" + section.Path;
        else if (section.Path[0] == '/')
            folder = section.Path;
        else
            continue;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const std::string places = folder + "/places.sqlite";
        // A profile can be listed without having a database yet; it offers nothing to import.
        if (!IsFile(places)) continue;
        const std::string name = section.Name.empty() ? section.Path : section.Name;
        out.push_back({"firefox", name, folder, places, TBookmarkFormat::Firefox});
    }
}

// "Default", then "Profile N" by N, then the others by name.
bool ProfileBefore(const std::string& a, const std::string& b) {
    auto rank = [](const std::string& name, long& number) {
        if (name == "Default") return 0;
        if (name.compare(0, 8, "Profile ") == 0) {
            char* end = nullptr;
            number = std::strtol(name.c_str() + 8, &end, 10);
            // The number must run to the end of the name: "Profile 2" ranks 1, "Profile 2b" and
            // "Profile " rank 2 with the other names.
            if (end && *end == '\0' && end != name.c_str() + 8) return 1;
        }
        return 2;
    };
    long na = 0, nb = 0;
    const int ra = rank(a, na), rb = rank(b, nb);
    if (ra != rb) return ra < rb;
    // As numbers, "Profile 2" comes before "Profile 10", which text order would reverse. Equal
    // numbers, as in "Profile 2" and "Profile 02", fall through to the text, so two different
    // names never tie.
    if (ra == 1 && na != nb) return na < nb;
    return a < b;
}

// Each folder of a Chromium-family user data folder that holds a Bookmarks file.
void ReadChromiumFolder(const std::string& browser, const std::string& base,
                        std::vector<TBrowserProfile>& out) {
    DIR* dir = ::opendir(base.c_str());
    // The usual case for a browser that is not installed.
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (IsFile(base + "/" + name + "/Bookmarks")) names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, and the listing has to be stable.
    std::sort(names.begin(), names.end(), ProfileBefore);
    for (const std::string& name : names)
        out.push_back({browser, name, base + "/" + name, base + "/" + name + "/Bookmarks",
                       TBookmarkFormat::Chromium});
}

const char* FormatName(TBookmarkFormat format) {
    switch (format) {
        case TBookmarkFormat::HTML:
            return "bookmark HTML";
        case TBookmarkFormat::Chromium:
            return "Chromium JSON";
        case TBookmarkFormat::Firefox:
            return "Firefox places.sqlite";
        case TBookmarkFormat::Unknown:
            break;
    }
    return "unknown";
}

// The file's own kind from its first bytes (an SQLite file is not read whole).
bool LoadFile(const std::string& path, TBookmarkFormat from, TBookmark& root, std::string& error) {
    std::string head;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        // Sixteen bytes are just the length of the SQLite signature. A shorter file is cut to what
        // was read and so cannot match it.
        head.resize(16);
        in.read(head.data(), 16);
        head.resize(static_cast<size_t>(in.gcount()));
    }
    const bool sqlite = DetectBookmarkFormat(head) == TBookmarkFormat::Firefox;
    // A stated kind is still checked against the content: Firefox needs the signature, and the
    // other kinds refuse it below.
    if (from == TBookmarkFormat::Firefox || (from == TBookmarkFormat::Unknown && sqlite)) {
        if (!sqlite) {
            error =
                path + ": not an SQLite database (Firefox keeps its bookmarks in places.sqlite)";
            return false;
        }
        return ReadFirefoxBookmarks(path, root, error);
    }
    if (sqlite) {
        // from is HTML or Chromium here, since an SQLite file with from Unknown has already gone
        // to the Firefox reader.
        error =
            path + ": an SQLite database, not " + FormatName(from) + "; --from firefox reads it";
        return false;
    }
    std::string text;
    if (!ReadBookmarkFile(path, text, error)) return false;
    // Detection runs again on the full text, because the first 16 bytes seldom reach the doctype
    // or the "roots" key.
    TBookmarkFormat format = from != TBookmarkFormat::Unknown ? from : DetectBookmarkFormat(text);
    bool parsed = false;
    switch (format) {
        case TBookmarkFormat::Chromium:
            parsed = ParseChromiumBookmarks(text, root, error);
            break;
        case TBookmarkFormat::HTML:
            parsed = ParseHTMLBookmarks(text, root, error);
            break;
        case TBookmarkFormat::Firefox:
        case TBookmarkFormat::Unknown:
            error =
                "not a bookmark file (neither bookmark HTML, Chromium JSON nor places.sqlite); "
                "--from names the kind";
            break;
    }
    // The messages of the parsers and of the default reason lack the path; those returned earlier
    // from this function's own checks already have it.
    if (!parsed) error = path + ": " + error;
    return parsed;
}

}  // namespace

std::string UserConfigHome(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty value counts as unset, just like a relative one.
    if (config && config[0] == '/') return config;
    return home + "/.config";
}

std::vector<TBrowserProfile> FindBrowserProfiles(const std::string& home,
                                                 const std::string& configHome) {
    std::vector<TBrowserProfile> found;
    for (const char* place : {"/.mozilla/firefox", "/snap/firefox/common/.mozilla/firefox",
                              "/.var/app/org.mozilla.firefox/.mozilla/firefox"})
        ReadProfilesIni(home + place, found);

    // The environment is not consulted here; a caller wanting XDG_CONFIG_HOME passes the result of
    // UserConfigHome.
    const std::string config = configHome.empty() ? home + "/.config" : configHome;
    struct TChromium {
        const char* Browser;
        const char* Dir;      // below the config folder
        const char* Flatpak;  // the flatpak's application id
    };
    static const TChromium kChromium[] = {
        {"chromium", "chromium", "org.chromium.Chromium"},
        {"google-chrome", "google-chrome", "com.google.Chrome"},
        {"google-chrome-beta", "google-chrome-beta", nullptr},
        {"brave", "BraveSoftware/Brave-Browser", "com.brave.Browser"},
        {"vivaldi", "vivaldi", "com.vivaldi.Vivaldi"},
        {"edge", "microsoft-edge", "com.microsoft.Edge"},
    };
    for (const TChromium& browser : kChromium) {
        ReadChromiumFolder(browser.Browser, config + "/" + browser.Dir, found);
        // Made a std::string because == on two char pointers would compare addresses. The snap
        // keeps its profiles outside the config folder, so it is an extra place.
        if (std::string(browser.Browser) == "chromium")
            ReadChromiumFolder(browser.Browser, home + "/snap/chromium/common/chromium", found);
        // Dir repeats below the flatpak's own config folder: brave is looked for in
        // .var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser. A null Flatpak means
        // there is no such place to try.
        if (browser.Flatpak)
            ReadChromiumFolder(browser.Browser,
                               home + "/.var/app/" + browser.Flatpak + "/config/" + browser.Dir,
                               found);
    }
    // A place reached twice (a link between them) is listed once.
    std::set<std::string> seen;
    std::vector<TBrowserProfile> out;
    for (TBrowserProfile& profile : found) {
        // realpath allocates the result, which is freed once key has its copy. When it fails, the
        // path as found serves as the key.
        char* real = ::realpath(profile.Bookmarks.c_str(), nullptr);
        const std::string key = real ? real : profile.Bookmarks;
        std::free(real);
        // The first way to a file wins, so dropping repeats leaves the order of the search intact.
        if (seen.insert(key).second) out.push_back(std::move(profile));
    }
    return out;
}

bool ReadBookmarkFile(const std::string& path, std::string& text, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Checked before opening, since opening a named pipe could wait for a writer and a device may
    // have no end.
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    // A file of exactly MaxBookmarkFileBytes is accepted.
    if (static_cast<unsigned long long>(st.st_size) > MaxBookmarkFileBytes) {
        error = path + ": larger than 64 MiB, not read";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size is tested again because the file may have grown since the stat.
    if (in.bad() || text.size() > MaxBookmarkFileBytes) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool LoadBookmarkSource(const std::string& source, TBookmarkFormat from, const std::string& home,
                        TBookmark& root, std::string& error, const std::string& configHome) {
    root = TBookmark{};
    root.Folder = true;
    struct stat st;
    // An existing path wins over a profile of that name: with a folder "Default" in the working
    // directory, "Default" means that folder.
    if (::stat(source.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return LoadFile(source, from, root, error);
        // A profile folder: Firefox's or a Chromium-family one.
        const bool firefox = IsFile(source + "/places.sqlite");
        const bool chromium = IsFile(source + "/Bookmarks");
        // When a folder holds both files and from is Unknown, Firefox is taken.
        if (firefox && (from == TBookmarkFormat::Unknown || from == TBookmarkFormat::Firefox))
            return LoadFile(source + "/places.sqlite", TBookmarkFormat::Firefox, root, error);
        if (chromium && (from == TBookmarkFormat::Unknown || from == TBookmarkFormat::Chromium))
            return LoadFile(source + "/Bookmarks", TBookmarkFormat::Chromium, root, error);
        error = source + ": a folder, but no browser profile (no places.sqlite, no Bookmarks)";
        return false;
    }
    // Built now, because the profile search makes system calls that change errno. ENOTDIR leaves a
    // name possible as well as ENOENT: "firefox/default-release" gives it when a plain file called
    // firefox lies in the working directory.
    const std::string reason = "cannot read " + source + ": " + std::strerror(errno);
    // A path is never a profile's name.
    if ((errno != ENOENT && errno != ENOTDIR) || source.empty() || source[0] == '/' ||
        source.compare(0, 2, "./") == 0 || source.compare(0, 3, "../") == 0) {
        error = reason;
        return false;
    }
    // A profile's name as zorvane-cli import --list shows it.
    std::vector<TBrowserProfile> matches;
    for (const TBrowserProfile& profile : FindBrowserProfiles(home, configHome)) {
        if (from != TBookmarkFormat::Unknown && profile.Format != from) continue;
        if (source == profile.Browser + "/" + profile.Name || source == profile.Name)
            matches.push_back(profile);
    }
    if (matches.empty()) {
        error = reason + ", nor a browser profile's name (zorvane-cli import --list names them)";
        return false;
    }
    // "Default" is ambiguous as soon as two Chromium-family browsers have one. Even BROWSER/NAME
    // can match twice, as with chromium in the config folder and in its snap, so the message lists
    // the files.
    if (matches.size() > 1) {
        error = source + " names " + std::to_string(matches.size()) + " profiles (";
        for (size_t i = 0; i < matches.size(); ++i) error += (i ? ", " : "") + matches[i].Bookmarks;
        error += "); give BROWSER/NAME or the file";
        return false;
    }
    // The profile's own format is passed on, so content of another kind is refused even if from
    // was Unknown.
    return LoadFile(matches[0].Bookmarks, matches[0].Format, root, error);
}

}  // namespace zv
