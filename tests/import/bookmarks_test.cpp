// Bookmark sources read into a tree, and the tree written as shortcuts.
#include "import/bookmarks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/env.h"
#include "support/favtree.h"

namespace {

using zv::TBookmark;
using zv::TImportReport;
using zv::test::TempFavorites;

// As Firefox writes bookmarks.html (tags left open as it leaves them).
const char* const kFirefox = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file.
     It will be read and overwritten.
     DO NOT EDIT! -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks Menu</H1>

<DL><p>
    <DT><H3 ADD_DATE="1700000000" LAST_MODIFIED="1700000100" PERSONAL_TOOLBAR_FOLDER="true">Bookmarks Toolbar</H3>
    <DL><p>
        <DT><A HREF="https://www.example.org/?a=1&amp;b=2" ADD_DATE="1600000000" LAST_MODIFIED="1600000001">Example &amp; Co</A>
        <DT><A HREF="place:sort=8&maxResults=10" ADD_DATE="1600000000">Most Visited</A>
        <DT><H3 ADD_DATE="1700000000">ニュース</H3>
        <DL><p>
            <dt><a href="http://news.example.jp/" add_date="1500000000">日本語</a>
        </DL><p>
    </DL><p>
    <HR>
    <DT><A HREF="https://top.example/">Top</A>
    <DT><H3>Unclosed</H3>
    <DL><p>
        <DT><A HREF="https://c.example/">Inside</A>
</DL>
)";

// Flattened as "FOLDER/.../TITLE URL ADDED" for comparison.
void Flatten(const TBookmark& folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const TBookmark& item : folder.Children) {
        const std::string path = prefix + item.Title;
        if (item.Folder) {
            out.push_back(path + "/ " + std::to_string(item.Added));
            Flatten(item, path + "/", out);
        } else {
            out.push_back(path + " " + item.URL + " " + std::to_string(item.Added));
        }
    }
}

TEST(HTMLBookmarks, FirefoxFileWithEntitiesAnyCaseAndAMissingEnd) {
    TBookmark root;
    std::string error;
    ASSERT_TRUE(zv::ParseHTMLBookmarks(kFirefox, root, error)) << error;
    std::vector<std::string> flat;
    Flatten(root, "", flat);
    const std::vector<std::string> expected = {
        "Bookmarks Toolbar/ 1700000000",
        "Bookmarks Toolbar/Example & Co https://www.example.org/?a=1&b=2 1600000000",
        "Bookmarks Toolbar/Most Visited place:sort=8&maxResults=10 1600000000",
        "Bookmarks Toolbar/ニュース/ 1700000000",
        "Bookmarks Toolbar/ニュース/日本語 http://news.example.jp/ 1500000000",
        "Top https://top.example/ 0",
        "Unclosed/ 0",
        "Unclosed/Inside https://c.example/ 0",
    };
    EXPECT_EQ(flat, expected);
}

// As Chromium exports: the bar is a folder of the top list.
TEST(HTMLBookmarks, ChromiumExport) {
    const std::string text =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<!-- This is an automatically generated file. -->\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
        "    <DT><H3 ADD_DATE=\"1690000000\" LAST_MODIFIED=\"1690000001\" "
        "PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks bar</H3>\n"
        "    <DL><p>\n"
        "        <DT><A HREF=\"https://x.example/\" ADD_DATE=\"1690000005\" "
        "ICON=\"data:image/png;base64,AAA\">X</A>\n"
        "    </DL><p>\n"
        "    <DT><A HREF=\"https://y.example/\" ADD_DATE=\"1690000006\">Y</A>\n"
        "</DL><p>\n";
    TBookmark root;
    std::string error;
    ASSERT_TRUE(zv::ParseHTMLBookmarks(text, root, error)) << error;
    std::vector<std::string> flat;
    Flatten(root, "", flat);
    EXPECT_EQ(flat, (std::vector<std::string>{"Bookmarks bar/ 1690000000",
                                              "Bookmarks bar/X https://x.example/ 1690000005",
                                              "Y https://y.example/ 1690000006"}));
}

TEST(HTMLBookmarks, RefusesAnHTMLPageThatIsNoBookmarkFile) {
    TBookmark root;
    std::string error;
    EXPECT_FALSE(zv::ParseHTMLBookmarks("<html><body><p>hello</p></body></html>", root, error));
    EXPECT_NE(error.find("not a bookmark file"), std::string::npos);
}

const char* const kChromium = R"({
   "checksum": "0123456789abcdef0123456789abcdef",
   "roots": {
      "bookmark_bar": {
         "children": [ {
            "date_added": "13340000000000000",
            "guid": "00000000-0000-4000-a000-000000000001",
            "id": "5",
            "name": "Example",
            "type": "url",
            "url": "https://example.com/"
         }, {
            "children": [ {
               "date_added": "13340000001000000",
               "id": "7",
               "name": "Deep",
               "type": "url",
               "url": "http://deep.example/"
            } ],
            "date_added": "13340000000500000",
            "date_modified": "0",
            "id": "6",
            "name": "Folder",
            "type": "folder"
         } ],
         "date_added": "13300000000000000",
         "id": "1",
         "name": "Bookmarks bar",
         "type": "folder"
      },
      "other": { "children": [ ], "id": "2", "name": "Other bookmarks", "type": "folder" },
      "synced": { "children": [ { "id": "9", "name": "Phone", "type": "url",
                                  "url": "https://m.example/", "date_added": "0" } ],
                  "id": "3", "name": "Mobile bookmarks", "type": "folder" }
   },
   "version": 1
}
)";

TEST(ChromiumBookmarks, RootsFoldersAndTimes) {
    TBookmark root;
    std::string error;
    ASSERT_TRUE(zv::ParseChromiumBookmarks(kChromium, root, error)) << error;
    std::vector<std::string> flat;
    Flatten(root, "", flat);
    // 13340000000000000 µs since 1601 is 1695526400 s since 1970.
    EXPECT_EQ(flat, (std::vector<std::string>{
                        "Bookmarks bar/ 1655526400",
                        "Bookmarks bar/Example https://example.com/ 1695526400",
                        "Bookmarks bar/Folder/ 1695526400",
                        "Bookmarks bar/Folder/Deep http://deep.example/ 1695526401",
                        "Mobile bookmarks/ 0",
                        "Mobile bookmarks/Phone https://m.example/ 0",
                    }));
}

TEST(ChromiumBookmarks, BadInputIsRefused) {
    const std::string text = kChromium;
    const struct {
        std::string text, error;
    } cases[] = {
        {text.substr(0, text.size() / 2), "not valid JSON"},
        {"{\"version\": 1}", "no \"roots\""},
        {"[1, 2]", "no \"roots\""},
        {std::string(1000, '[') + std::string(1000, ']'), "no \"roots\""},
    };
    for (const auto& c : cases) {
        TBookmark root;
        std::string error;
        EXPECT_FALSE(zv::ParseChromiumBookmarks(c.text, root, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(root.Children.empty());
    }
}

TEST(BookmarkFormat, TheFileTells) {
    EXPECT_EQ(zv::DetectBookmarkFormat(kChromium), zv::TBookmarkFormat::Chromium);
    EXPECT_EQ(zv::DetectBookmarkFormat(kFirefox), zv::TBookmarkFormat::HTML);
    EXPECT_EQ(zv::DetectBookmarkFormat("\xEF\xBB\xBF \r\n<!doctype netscape-bookmark-file-1>"),
              zv::TBookmarkFormat::HTML);
    EXPECT_EQ(zv::DetectBookmarkFormat(std::string("SQLite format 3\0\x10\0", 18)),
              zv::TBookmarkFormat::Firefox);
    EXPECT_EQ(zv::DetectBookmarkFormat("SQLite format 3"), zv::TBookmarkFormat::Unknown);
    EXPECT_EQ(zv::DetectBookmarkFormat("<html></html>"), zv::TBookmarkFormat::Unknown);
    EXPECT_EQ(zv::DetectBookmarkFormat("{\"a\": 1}"), zv::TBookmarkFormat::Unknown);
}

TEST(SafeFileName, NameCases) {
    const std::string kana300 = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "あ";  // 300 bytes
        return s;
    }();
    const struct {
        std::string title, suffix, expected;
    } cases[] = {
        {"a/b", ".url", "a／b"},
        {std::string("a\0b", 3), ".url", "a_b"},
        {"tab\there", ".url", "tab_here"},
        {"", ".url", "無題"},
        {".", "", "無題"},
        {"..", ".url", "無題"},
        {"...", ".url", "..."},
        {"日本語のページ", ".url", "日本語のページ"},
        {std::string(300, 'x'), ".url", std::string(251, 'x')},
        // 251 bytes would end inside a character: 83 whole ones (249 bytes) are kept.
        {kana300, ".url", kana300.substr(0, 249)},
        {kana300, " (2).url", kana300.substr(0, 246)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string name = zv::SafeFileName(c.title, c.suffix);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size() + c.suffix.size(), 255u);
    }
}

TBookmark Link(const std::string& title, const std::string& url, int64_t added = 0) {
    TBookmark b;
    b.Title = title;
    b.URL = url;
    b.Added = added;
    return b;
}

TBookmark Folder(const std::string& title, std::vector<TBookmark> children) {
    TBookmark b;
    b.Folder = true;
    b.Title = title;
    b.Children = std::move(children);
    return b;
}

std::vector<std::string> LinesOf(const TImportReport& report) {
    std::vector<std::string> lines;
    for (const auto& l : report.Lines)
        lines.push_back((l.Imported ? "imported " : "skipped ") + l.Path + " " +
                        l.URL.substr(0, 30) + " " + SkipReasonText(l.Why));
    return lines;
}

TEST(ImportBookmarks, WritesShortcutsNumbersDuplicatesAndNeverReplaces) {
    TempFavorites fav;
    fav.File("Taken.url", "mine");
    fav.File("Dir/keep.url", "mine too");
    const TBookmark root = Folder(
        "", {Link("Same", "https://a.example/", 1500000000), Link("Same", "https://b.example/"),
             Link("Taken", "https://c.example/"), Link("a/b", "HTTP://UPPER.example/"),
             Link("JS", "javascript:void(0)"), Link("Data", "data:text/html,x"),
             Link("File", "file:///etc/passwd"), Link("Place", "place:sort=8&maxResults=10"),
             Link("Long", "https://l.example/" + std::string(100 * 1024, 'a')),
             Folder("Dir", {Link("keep", "https://k.example/")}),
             Folder("Dir", {Link("x", "https://x.example/")})});
    TImportReport dry;
    ASSERT_TRUE(zv::ImportBookmarks(root, fav.Root(), true, dry));
    EXPECT_FALSE(fav.Exists("Same.url"));
    EXPECT_FALSE(fav.Exists("Dir (2)"));

    TImportReport report;
    ASSERT_TRUE(zv::ImportBookmarks(root, fav.Root(), false, report)) << report.Error;
    EXPECT_EQ(LinesOf(dry), LinesOf(report));
    const std::string r = fav.Root() + "/";
    // The first "Dir" goes into the existing folder (whose keep.url holds no URL, so the
    // link is new there and its name is numbered), the second one is a folder of its own.
    EXPECT_EQ(LinesOf(report), (std::vector<std::string>{
                                   "imported " + r + "Same.url https://a.example/ ",
                                   "imported " + r + "Same (2).url https://b.example/ ",
                                   "imported " + r + "Taken (2).url https://c.example/ ",
                                   "imported " + r + "a／b.url HTTP://UPPER.example/ ",
                                   "skipped JS javascript:void(0) not an http(s) URL",
                                   "skipped Data data:text/html,x not an http(s) URL",
                                   "skipped File file:///etc/passwd not an http(s) URL",
                                   "skipped Place place:sort=8&maxResults=10 not an http(s) URL",
                                   "skipped Long https://l.example/aaaaaaaaaaaa URL too long",
                                   "imported " + r + "Dir/keep (2).url https://k.example/ ",
                                   "imported " + r + "Dir (2)/x.url https://x.example/ ",
                               }));
    EXPECT_EQ(report.Shortcuts, 6);
    EXPECT_EQ(report.Folders, 1);
    EXPECT_EQ(report.Skipped, 5);
    EXPECT_EQ(fav.Read("Taken.url"), "mine");
    EXPECT_EQ(fav.Read("Dir/keep.url"), "mine too");
    EXPECT_EQ(fav.Read("Same (2).url"), "[InternetShortcut]\r\nURL=https://b.example/\r\n");
    struct stat st;
    ASSERT_EQ(stat(fav.Path("Same.url").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1500000000);

    // A second import of the same tree finds every link already there and adds nothing.
    TImportReport again;
    ASSERT_TRUE(zv::ImportBookmarks(root, fav.Root(), false, again));
    EXPECT_EQ(again.Shortcuts, 0);
    EXPECT_EQ(again.Folders, 0);
    EXPECT_EQ(again.Skipped, 11);
    EXPECT_STREQ(zv::SkipReasonText(again.Lines[0].Why), "already there");
    EXPECT_FALSE(fav.Exists("Same (3).url"));
    EXPECT_FALSE(fav.Exists("Dir (3)"));
}

// Into an existing tree: folders of the same (safe) name are gone into, links whose URL
// their folder holds are left out, names taken by other files are numbered.
TEST(ImportBookmarks, AddsToAnExistingTree) {
    TempFavorites fav, elsewhere;
    fav.Shortcut("News/a.url", "https://a.example/");
    fav.Shortcut("News/b.url", "https://other.example/");
    fav.Shortcut("x／y/old.url", "https://old.example/");
    fav.File("Blog", "a file, not a folder");
    elsewhere.Folder("target");
    fav.Symlink("Linked", elsewhere.Path("target"));
    const TBookmark root = Folder(
        "",
        {Folder("News", {Link("a", "https://a.example/"), Link("b", "https://b.example/"),
                         Link("again", "https://a.example/")}),
         Folder("x/y", {Link("old", "https://old.example/"), Link("new", "https://n.example/")}),
         Folder("Blog", {Link("p", "https://p.example/")}),
         Folder("Linked", {Link("l", "https://l.example/")})});
    TImportReport report;
    ASSERT_TRUE(zv::ImportBookmarks(root, fav.Root(), false, report)) << report.Error;
    const std::string r = fav.Root() + "/";
    EXPECT_EQ(LinesOf(report), (std::vector<std::string>{
                                   "skipped News/a https://a.example/ already there",
                                   "imported " + r + "News/b (2).url https://b.example/ ",
                                   "skipped News/again https://a.example/ already there",
                                   "skipped x/y/old https://old.example/ already there",
                                   "imported " + r + "x／y/new.url https://n.example/ ",
                                   "imported " + r + "Blog (2)/p.url https://p.example/ ",
                                   "imported " + r + "Linked (2)/l.url https://l.example/ ",
                               }));
    EXPECT_EQ(report.Folders, 2);
    EXPECT_EQ(fav.Read("Blog"), "a file, not a folder");
    EXPECT_TRUE(fav.Exists("News/b.url"));
    EXPECT_FALSE(elsewhere.Exists("target/l.url"));
}

// The added date goes into the shortcut as the stored dates are written (local time).
TEST(ImportBookmarks, TheAddedDateIsKeptInTheShortcut) {
    zv::test::TEnv tz("TZ", "JST-9");
    TempFavorites fav;
    TImportReport report;
    ASSERT_TRUE(zv::ImportBookmarks(Folder("", {Link("A", "https://a.example/", 1500000000),
                                                Link("B", "https://b.example/", 0)}),
                                    fav.Root(), false, report));
    // 1500000000 is 2017-07-14 02:40:00 UTC.
    EXPECT_EQ(fav.Read("A.url"),
              "[InternetShortcut]\r\nURL=https://a.example/\r\n[Zorvane]\r\nImportAdded=2017/07/14 "
              "11:40:00\r\n");
    EXPECT_EQ(fav.Read("B.url"), "[InternetShortcut]\r\nURL=https://b.example/\r\n");
}

// A folder that cannot be written into (here a file in its place, which stops root too).
TEST(ImportBookmarks, AFailedWriteIsReported) {
    TempFavorites fav;
    fav.File("notafolder", "x");
    TImportReport report;
    EXPECT_FALSE(zv::ImportBookmarks(Folder("", {Link("A", "https://a.example/")}),
                                     fav.Path("notafolder"), false, report));
    EXPECT_NE(report.Error.find("cannot write"), std::string::npos) << report.Error;
    EXPECT_EQ(report.Shortcuts, 0);
    EXPECT_EQ(fav.Read("notafolder"), "x");
}

}  // namespace
