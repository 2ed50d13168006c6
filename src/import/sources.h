#pragma once
// Where bookmarks come from: a file or profile named by the user, and the browser profiles
// found on this machine.

#include <string>
#include <vector>

#include "import/bookmarks.h"

namespace zv {

struct TBrowserProfile {
    std::string Browser;    // "firefox", "chromium", "google-chrome", "brave", "vivaldi", "edge"
    std::string Name;       // the profile's own name ("default-release", "Default", "Profile 1")
    std::string Folder;     // the profile folder
    std::string Bookmarks;  // the file read from it (places.sqlite or Bookmarks)
    TBookmarkFormat Format = TBookmarkFormat::Unknown;
};

// $XDG_CONFIG_HOME when it is an absolute path, home/.config otherwise.
std::string UserConfigHome(const std::string& home);

// The profiles below home (Firefox's profiles.ini, its snap and flatpak places, each
// Chromium-family profile folder with a Bookmarks file), in a stable order: Firefox's in
// the order of its profiles.ini, then each Chromium-family browser's, "Default" first.
// configHome is where the Chromium family keeps its folders; "" is home/.config (tests
// pass a fake home and nothing else).
std::vector<TBrowserProfile> FindBrowserProfiles(const std::string& home,
                                                 const std::string& configHome = "");

// Reads source (a bookmark file, a profile folder, or a profile's name as listed, as
// "BROWSER/NAME" or NAME when only one has it) into root without writing anywhere. from
// is Unknown to let the file tell. False with a one-line reason.
bool LoadBookmarkSource(const std::string& source, TBookmarkFormat from, const std::string& home,
                        TBookmark& root, std::string& error, const std::string& configHome = "");

// The whole of a bookmark file, refused before reading when it is no regular file or is
// larger than MaxBookmarkFileBytes.
bool ReadBookmarkFile(const std::string& path, std::string& text, std::string& error);

}  // namespace zv
