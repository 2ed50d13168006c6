// The bookmark files that the real browsers wrote from real/source.html (real/README.md),
// read through the engine and imported as a dry run: the titles, URLs and folders that
// went in come out, separators and tags do not, and links that are no http(s) are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "import/bookmarks.h"
#include "import/sources.h"
#include "support/favtree.h"

namespace {

using zv::TBookmark;
using zv::TImportReport;
using zv::test::TempFavorites;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Fixture(const std::string& name) {
    return std::string(ZV_REAL_FIXTURES) + "/" + name;
}

// Where each root of the source went: the Firefox menu, the toolbar and the other
// (unfiled) bookmarks, as folder prefixes of the import.
struct TRoots {
    std::string Menu, Toolbar, Unfiled;
};

// The dry run's report, sorted: "PATH URL" (PATH below the target) for what it would
// write, "skipped LABEL URL" for the rest.
std::vector<std::string> DryRun(const TBookmark& root, int& folders) {
    TempFavorites into;
    TImportReport report;
    EXPECT_TRUE(zv::ImportBookmarks(root, into.Root(), true, report)) << report.Error;
    std::vector<std::string> lines;
    for (const zv::TImportLine& line : report.Lines) {
        if (line.Imported)
            lines.push_back(line.Path.substr(into.Root().size() + 1) + " " + line.URL);
        else
            lines.push_back("skipped " + line.Path + " " + line.URL);
    }
    std::sort(lines.begin(), lines.end());
    folders = report.Folders;
    return lines;
}

// What source.html holds, by root.
std::vector<std::string> Expected(const TRoots& at) {
    const std::string menu = at.Menu, news = menu + "ニュース/", dev = menu + "Dev & Tools/";
    std::vector<std::string> lines = {
        menu + "Example Domain.url https://www.example.com/",
        menu + "Tom & Jerry \"search\".url https://www.example.org/search?q=a&lang=ja",
        menu + "It's <b>bold<／b> & 'single'.url https://quotes.example.net/it's",
        "skipped " + menu + "Bookmarklet javascript:void(document.title='x')",
        menu + "Plain http.url http://plain.example.com/path/page.html",
        news + "日本語のニュース.url https://news.example.jp/",
        news + "経済 ＆ 市場 「速報」.url https://news.example.jp/economy?id=1&page=2",
        news + "エンコードされたURL.url https://news.example.jp/%E6%97%A5%E6%9C%AC",
        news + "国際/アジア.url https://world.example.com/asia",
        news + "国際/ヨーロッパ.url https://world.example.com/europe",
        news + "国際/深い／フォルダ/三段目 1.url https://deep.example.com/1",
        news + "国際/深い／フォルダ/三段目 2.url https://deep.example.com/2",
        dev + "C++ reference.url https://docs.example.dev/cpp",
        dev + "Qt 6 \"Widgets\".url https://docs.example.dev/qt",
        dev + "repo — README.url https://git.example.dev/repo#readme",
        dev + "Same title.url https://docs.example.dev/same",
        dev + "Same title (2).url https://docs.example.dev/same2",
        "skipped " + dev + "FTP site ftp://ftp.example.dev/pub/",
        at.Toolbar + "ツールバー.url https://toolbar.example.com/",
        at.Toolbar + "Mail.url https://toolbar.example.com/mail",
        at.Toolbar + "Toolbar folder/Toolbar A.url https://toolbar.example.com/a",
        at.Toolbar + "Toolbar folder/Toolbar B.url https://toolbar.example.com/b",
        at.Unfiled + "未整理のブックマーク.url https://unfiled.example.com/",
        at.Unfiled + "絵文字 🍣.url https://unfiled.example.com/emoji",
    };
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The folders of source.html: ニュース, 国際, 深い/フォルダ, 空のフォルダ, Dev & Tools and
// Toolbar folder, plus those that the roots became.
constexpr int kSourceFolders = 6;

const TBookmark* Find(const TBookmark& folder, const std::string& title) {
    for (const TBookmark& item : folder.Children) {
        if (item.Title == title) return &item;
        if (item.Folder)
            if (const TBookmark* found = Find(item, title)) return found;
    }
    return nullptr;
}

// Firefox keeps ADD_DATE as the bookmark's added time, for links and folders.
void ExpectFirefoxTimes(const TBookmark& root) {
    const TBookmark* link = Find(root, "Example Domain");
    const TBookmark* folder = Find(root, "国際");
    ASSERT_TRUE(link && folder);
    EXPECT_EQ(link->Added, 1600000000);
    EXPECT_EQ(folder->Added, 1600002000);
    EXPECT_TRUE(folder->Folder);
}

TEST(RealBrowsers, FirefoxBookmarkExport) {
    TBookmark root;
    std::string error;
    const std::string text = ReadFile(Fixture("firefox-export.html"));
    EXPECT_EQ(zv::DetectBookmarkFormat(text), zv::TBookmarkFormat::HTML);
    ASSERT_TRUE(zv::ParseHTMLBookmarks(text, root, error)) << error;
    int folders = 0;
    // The menu's bookmarks are the top list; the toolbar and the unfiled ones are folders.
    EXPECT_EQ(DryRun(root, folders), Expected({"", "Bookmarks Toolbar/", "Other Bookmarks/"}));
    EXPECT_EQ(folders, kSourceFolders + 2);
    ExpectFirefoxTimes(root);
}

// Chromium made these through its bookmarks API (its importer cannot run headless): the
// toolbar folder is the bookmarks bar, everything else is in "Other bookmarks", and the
// unfiled folder of source.html is an ordinary folder there.
TEST(RealBrowsers, ChromiumBookmarksFile) {
    TBookmark root;
    std::string error;
    const std::string text = ReadFile(Fixture("chromium-Bookmarks"));
    EXPECT_EQ(zv::DetectBookmarkFormat(text), zv::TBookmarkFormat::Chromium);
    ASSERT_TRUE(zv::ParseChromiumBookmarks(text, root, error)) << error;
    int folders = 0;
    EXPECT_EQ(DryRun(root, folders),
              Expected({"Other bookmarks/", "Bookmarks bar/", "Other bookmarks/Other Bookmarks/"}));
    EXPECT_EQ(folders, kSourceFolders + 3);
    // Made in 2020 or later (the API gives the time each was made), in seconds.
    const TBookmark* link = Find(root, "Example Domain");
    ASSERT_TRUE(link);
    EXPECT_GT(link->Added, 1577836800);
}

// places.sqlite as Firefox left it when it quit, and as copied while it ran (the last
// changes only in the -wal beside it), read from a copy: a read may leave a -shm or
// checkpoint the -wal.
class FirefoxPlaces : public ::testing::TestWithParam<const char*> {};

TEST_P(FirefoxPlaces, ReadsWhatFirefoxImported) {
    TempFavorites profile;
    const std::string from = std::string(ZV_REAL_PLACES) + "/" + GetParam() + "/";
    for (const char* name : {"places.sqlite", "places.sqlite-wal"}) {
        std::ifstream probe(from + name, std::ios::binary);
        if (probe) profile.File(name, ReadFile(from + name));
    }
    // As the file, and as the profile folder that holds it.
    for (const std::string& source : {profile.Path("places.sqlite"), profile.Root()}) {
        SCOPED_TRACE(source);
        TBookmark root;
        std::string error;
        ASSERT_TRUE(zv::LoadBookmarkSource(source, zv::TBookmarkFormat::Unknown, profile.Root(),
                                           root, error))
            << error;
        int folders = 0;
        const std::vector<std::string> lines = DryRun(root, folders);
        EXPECT_EQ(lines, Expected({"Bookmarks Menu/", "Bookmarks Toolbar/", "Other Bookmarks/"}));
        ExpectFirefoxTimes(root);
    }
}

INSTANTIATE_TEST_SUITE_P(RealBrowsers, FirefoxPlaces, ::testing::Values("closed", "running"));

}  // namespace
