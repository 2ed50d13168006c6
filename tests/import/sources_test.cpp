// Browser profiles of a (fake) home folder, and sources named by file, folder or profile.
#include "import/sources.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "import/placesfixture.h"
#include "support/favtree.h"

namespace {

using zv::TBookmark;
using zv::TBookmarkFormat;
using zv::test::TempFavorites;

// The smallest Chromium file that Load can check: one link in the bookmarks bar. The URL goes into
// the JSON without escaping, so it must hold no quote or backslash.
std::string ChromiumFile(const std::string& url) {
    return R"({"roots": {"bookmark_bar": {"type": "folder", "name": "Bookmarks bar", "children": [
        {"type": "url", "name": "Link", "url": ")" +
           url + R"("}]}}, "version": 1})";
}

// The empty file comes first because SQLite would create a missing database but not the folders
// above it. The tree then holds a single toolbar link, the shape that Load expects.
void Places(TempFavorites& tree, const std::string& rel, const std::string& url) {
    const std::string path = tree.File(rel, "");
    zv::test::MakePlaces(path);
    sqlite3* db = zv::test::OpenPlaces(path);
    zv::test::AddItem(db, 1, zv::test::kToolbar, 0, "Link", url);
    sqlite3_close(db);
}

// A home as browsers leave it: native, snap and flatpak Firefox, and the Chromium family.
struct TFakeHome {
    // The second tree stands for a place outside the home folder, for the profile with an absolute
    // path.
    TempFavorites home, other;
    // Every bookmark file made here holds a link of its own, so the URL that Load returns tells
    // which profile was read.
    TFakeHome() {
        // The sections cover the variants a reader meets: relative paths, which start at the
        // folder of profiles.ini, an absolute one, CRLF line ends, and sections that are no
        // profiles. Profile1 stands before Profile0 on purpose, as the expected list follows the
        // file and not the numbers.
        home.File(".mozilla/firefox/profiles.ini",
                  "[Install4F96D1932A9F858E]\nDefault=xyz.default-release\nLocked=1\n\n"
                  "[Profile1]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n\n"
                  "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\n"
                  "Path=Profiles/xyz.default-release\r\n\r\n"
                  "[Profile2]\nName=elsewhere\nIsRelative=0\nPath=" +
                      other.Path("far") +
                      "\n\n"
                      "[Profile3]\nName=never-started\nIsRelative=1\nPath=none\n\n"
                      "[General]\nStartWithLastProfile=1\nVersion=2\n");
        // Named in profiles.ini but without a places.sqlite: it must be missing from the list of
        // profiles, and naming the folder itself must give an error.
        home.Folder(".mozilla/firefox/none");
        Places(home, ".mozilla/firefox/abc.default/places.sqlite", "https://ff-default/");
        Places(home, ".mozilla/firefox/Profiles/xyz.default-release/places.sqlite",
               "https://ff-release/");
        Places(other, "far/places.sqlite", "https://ff-far/");
        home.File("snap/firefox/common/.mozilla/firefox/profiles.ini",
                  "[Profile0]\nName=snappy\nIsRelative=1\nPath=s.snappy\n");
        Places(home, "snap/firefox/common/.mozilla/firefox/s.snappy/places.sqlite",
               "https://ff-snap/");
        home.File(".var/app/org.mozilla.firefox/.mozilla/firefox/profiles.ini",
                  "[Profile0]\nName=default-release\nIsRelative=1\nPath=f.default-release\n");
        Places(home,
               ".var/app/org.mozilla.firefox/.mozilla/firefox/f.default-release/places.sqlite",
               "https://ff-flatpak/");

        // Created out of order, so that the expected Default, Profile 2, Profile 10 shows numbers
        // compared as numbers; as plain text "Profile 10" would come before "Profile 2".
        for (const char* profile : {"Profile 10", "Default", "Profile 2", "Guest Profile x"})
            home.File(std::string(".config/google-chrome/") + profile + "/Bookmarks",
                      ChromiumFile(std::string("https://chrome/") + profile));
        // A folder without a Bookmarks file and, next to it, a plain file: neither may be taken
        // for a profile.
        home.Folder(".config/google-chrome/System Profile");
        home.File(".config/google-chrome/Local State", "{}");
        home.File(".config/BraveSoftware/Brave-Browser/Default/Bookmarks",
                  ChromiumFile("https://brave/"));
        home.File(".config/microsoft-edge/Default/Bookmarks", ChromiumFile("https://edge/"));
        home.File("snap/chromium/common/chromium/Default/Bookmarks",
                  ChromiumFile("https://snap-chromium/"));
        // Under flatpak the application's own config folder takes the place of ~/.config.
        home.File(".var/app/com.vivaldi.Vivaldi/config/vivaldi/Default/Bookmarks",
                  ChromiumFile("https://flatpak-vivaldi/"));
    }
    // Turns the outcome into one string that a table of cases can compare: the URL of the single
    // link in the single top folder, "error: " and the message if loading failed, or "?" if the
    // tree has another shape.
    std::string Load(const std::string& source, TBookmarkFormat from = TBookmarkFormat::Unknown) {
        TBookmark root;
        std::string error;
        if (!zv::LoadBookmarkSource(source, from, home.Root(), root, error))
            return "error: " + error;
        // A failed EXPECT does not stop the function, and ASSERT cannot be used in one that
        // returns a value. The next line therefore checks the sizes again before anything is
        // indexed.
        EXPECT_EQ(root.Children.size(), 1u);
        if (root.Children.size() != 1 || root.Children[0].Children.size() != 1) return "?";
        return root.Children[0].Children[0].URL;
    }
};

// The list is compared as a whole, so a profile too many, one missing or a change of order each
// fail. Firefox comes first, its native, snap and flatpak places in that order, then the Chromium
// family browser by browser.
TEST(BrowserProfiles, FoundInEveryPlaceInAStableOrder) {
    TFakeHome fake;
    std::vector<std::string> found;
    // The closing slash makes the comparison below match whole folder names, so that a neighbour
    // whose name merely begins like the home folder is not shortened.
    const std::string h = fake.home.Root() + "/";
    for (const zv::TBrowserProfile& p : zv::FindBrowserProfiles(fake.home.Root())) {
        EXPECT_EQ(p.Bookmarks, p.Folder + (p.Format == TBookmarkFormat::Firefox ? "/places.sqlite"
                                                                                : "/Bookmarks"));
        std::string folder = p.Folder;
        // The home folder is a temporary one, so its path is replaced by "~" to allow fixed
        // expected texts. The profile outside it keeps its full path.
        if (folder.compare(0, h.size(), h) == 0) folder = "~/" + folder.substr(h.size());
        found.push_back(p.Browser + " " + p.Name + " " + folder);
    }
    const std::string flatpak = "~/.var/app/org.mozilla.firefox/.mozilla/firefox/f.default-release";
    EXPECT_EQ(found, (std::vector<std::string>{
                         "firefox default ~/.mozilla/firefox/abc.default",
                         "firefox default-release ~/.mozilla/firefox/Profiles/xyz.default-release",
                         "firefox elsewhere " + fake.other.Path("far"),
                         "firefox snappy ~/snap/firefox/common/.mozilla/firefox/s.snappy",
                         "firefox default-release " + flatpak,
                         "chromium Default ~/snap/chromium/common/chromium/Default",
                         "google-chrome Default ~/.config/google-chrome/Default",
                         "google-chrome Profile 2 ~/.config/google-chrome/Profile 2",
                         "google-chrome Profile 10 ~/.config/google-chrome/Profile 10",
                         "google-chrome Guest Profile x ~/.config/google-chrome/Guest Profile x",
                         "brave Default ~/.config/BraveSoftware/Brave-Browser/Default",
                         "vivaldi Default ~/.var/app/com.vivaldi.Vivaldi/config/vivaldi/Default",
                         "edge Default ~/.config/microsoft-edge/Default",
                     }));

    // Another config folder ($XDG_CONFIG_HOME) in place of ~/.config; the snap and flatpak
    // places stay.
    TempFavorites config;
    config.File("chromium/Default/Bookmarks", ChromiumFile("https://xdg/"));
    const auto elsewhere = zv::FindBrowserProfiles(fake.home.Root(), config.Root());
    // The five Firefox profiles do not depend on the config folder. The three others are Chromium
    // in the new folder, the snap Chromium and the flatpak Vivaldi; Chrome, Brave and Edge, found
    // only under ~/.config, drop out.
    ASSERT_EQ(elsewhere.size(), 5u + 3);
    EXPECT_EQ(elsewhere[5].Folder, config.Path("chromium/Default"));
    EXPECT_EQ(elsewhere[6].Folder, fake.home.Path("snap/chromium/common/chromium/Default"));
    EXPECT_EQ(elsewhere[7].Browser, "vivaldi");

    TempFavorites empty;
    // A home without browsers is an ordinary case and gives an empty list.
    EXPECT_TRUE(zv::FindBrowserProfiles(empty.Root()).empty());
}

// A source may be a path to a file, a path to a profile folder, a profile's name, or browser/name
// to narrow it down. Names are case-sensitive: "default" is one Firefox profile, while "Default"
// fits five, those of the snap Chromium, Chrome, Brave, Vivaldi and Edge. Even with the browser
// given, "firefox/default-release" fits two, the native and the flatpak one.
TEST(BookmarkSource, AFileAFolderOrAProfilesName) {
    TFakeHome fake;
    // A format other than Unknown is binding: a file of another kind is refused with an error
    // instead of being read as what it is.
    const struct {
        std::string source;
        TBookmarkFormat from;
        std::string result;
    } cases[] = {
        {"google-chrome/Profile 2", TBookmarkFormat::Unknown, "https://chrome/Profile 2"},
        {"Profile 10", TBookmarkFormat::Unknown, "https://chrome/Profile 10"},
        {"snappy", TBookmarkFormat::Unknown, "https://ff-snap/"},
        {"default", TBookmarkFormat::Unknown, "https://ff-default/"},
        {"edge/Default", TBookmarkFormat::Unknown, "https://edge/"},
        {fake.home.Path(".config/microsoft-edge/Default"), TBookmarkFormat::Unknown,
         "https://edge/"},
        {fake.other.Path("far"), TBookmarkFormat::Unknown, "https://ff-far/"},
        {fake.other.Path("far/places.sqlite"), TBookmarkFormat::Firefox, "https://ff-far/"},
        {fake.home.Path("snap/chromium/common/chromium/Default/Bookmarks"),
         TBookmarkFormat::Chromium, "https://snap-chromium/"},
        // Several profiles have the name: which one is for the user to say.
        {"Default", TBookmarkFormat::Unknown, "error: Default names 5 profiles ("},
        {"firefox/default-release", TBookmarkFormat::Unknown,
         "error: firefox/default-release names 2 profiles ("},
        {"nobody", TBookmarkFormat::Unknown,
         "error: cannot read nobody: No such file or directory, "
         "nor a browser profile's name"},
        {fake.home.Path("missing"), TBookmarkFormat::Unknown,
         "error: cannot read " + fake.home.Path("missing") + ": No such file"},
        {fake.home.Path(".mozilla/firefox/none"), TBookmarkFormat::Unknown,
         "error: " + fake.home.Path(".mozilla/firefox/none") + ": a folder, but no browser"},
        {fake.other.Path("far/places.sqlite"), TBookmarkFormat::HTML,
         "error: " + fake.other.Path("far/places.sqlite") +
             ": an SQLite database, not bookmark HTML"},
        {fake.home.Path(".config/microsoft-edge/Default/Bookmarks"), TBookmarkFormat::Firefox,
         "error: " + fake.home.Path(".config/microsoft-edge/Default/Bookmarks") +
             ": not an SQLite database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // One fake home serves all cases, and each call starts with an empty tree of its own.
        const std::string got = fake.Load(c.source, c.from);
        // An expected error is compared only as far as it is written in the table, since messages
        // may go on, for example after the opening bracket in "names 5 profiles (". A URL has to
        // match in full.
        if (c.result.compare(0, 7, "error: ") == 0)
            EXPECT_EQ(got.substr(0, c.result.size()), c.result);
        else
            EXPECT_EQ(got, c.result);
    }
}

}  // namespace
