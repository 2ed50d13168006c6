// Firefox's places.sqlite: the tree as Firefox shows it, read while Firefox holds it open.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "import/bookmarks.h"
#include "import/placesfixture.h"
#include "support/env.h"
#include "support/favtree.h"

namespace {

using zv::TBookmark;
using zv::test::AddItem;
using zv::test::Sql;
using zv::test::TempFavorites;

void Flatten(const TBookmark& folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const TBookmark& item : folder.Children) {
        const std::string path = prefix + item.Title;
        if (item.Folder) {
            out.push_back(path + "/");
            Flatten(item, path + "/", out);
        } else {
            out.push_back(path + " " + item.URL + " " + std::to_string(item.Added));
        }
    }
}

// Names that start with a dot are not counted, which drops "." and ".." but hidden files too. A
// folder that cannot be opened also gives 0.
size_t EntriesIn(const std::string& dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST(FirefoxBookmarks, RootsFoldersOrderAndDatesWithoutTagsOrSeparators) {
    TempFavorites dir, tmp;
    // The reader's temporary copy is expected under TMPDIR. Pointing that at a folder of its own
    // lets EntriesIn show at the end whether anything was left there.
    zv::test::TEnv tmpdir("TMPDIR", tmp.Root().c_str());
    const std::string path = dir.Path("places.sqlite");
    zv::test::MakePlaces(path);
    sqlite3* db = zv::test::OpenPlaces(path);
    // Positions, not ids, give the order.
    AddItem(db, 1, zv::test::kMenu, 1, "Second", "https://b.example/", 1500000000123456);
    // Added after "Second" but at position 0, so a reader that sorted by id would give the wrong
    // order.
    AddItem(db, 1, zv::test::kMenu, 0, "First", "https://a.example/", 1400000000000000);
    // A separator takes up position 2 in the menu and must leave no line in the result.
    AddItem(db, 3, zv::test::kMenu, 2, "");
    // The new folder's id is the parent of the next two items, which puts them one level below the
    // toolbar.
    const int64_t news = AddItem(db, 2, zv::test::kToolbar, 0, "ニュース");
    // The empty title is stored as NULL, which makes the reader fall back to the title in
    // moz_places.
    AddItem(db, 1, news, 0, "", "https://untitled.example/");
    AddItem(db, 1, news, 1, "Smart", "place:sort=8&maxResults=10");
    // A tag is a folder below the tags root, and its child shares the moz_places row of "First".
    // Neither may show up, and "First" must still be listed just once.
    const int64_t tag = AddItem(db, 2, zv::test::kTags, 0, "mytag");
    AddItem(db, 1, tag, 0, "", "https://a.example/");
    AddItem(db, 1, zv::test::kUnfiled, 0, "Other", "https://o.example/");
    sqlite3_close(db);

    TBookmark root;
    std::string error;
    // The database holds microseconds and Added holds seconds: 1500000000123456 comes out as
    // 1500000000. The empty mobile root is not listed.
    ASSERT_TRUE(zv::ReadFirefoxBookmarks(path, root, error)) << error;
    std::vector<std::string> flat;
    Flatten(root, "", flat);
    // A bookmark without a title of its own shows its page's title.
    EXPECT_EQ(flat, (std::vector<std::string>{
                        "Bookmarks Menu/",
                        "Bookmarks Menu/First https://a.example/ 1400000000",
                        "Bookmarks Menu/Second https://b.example/ 1500000000",
                        "Bookmarks Toolbar/",
                        "Bookmarks Toolbar/ニュース/",
                        "Bookmarks Toolbar/ニュース/page title https://untitled.example/ 0",
                        "Bookmarks Toolbar/ニュース/Smart place:sort=8&maxResults=10 0",
                        "Other Bookmarks/",
                        "Other Bookmarks/Other https://o.example/ 0",
                    }));
    EXPECT_EQ(EntriesIn(tmp.Root()), 0u) << "the private copy is removed";
}

// Firefox runs: its connection holds the database in exclusive locking mode, and the
// last bookmarks are committed to the write-ahead log only.
TEST(FirefoxBookmarks, ARunningFirefoxsWriteAheadLogIsReadAndNothingOfItsIsTouched) {
    TempFavorites dir, tmp;
    zv::test::TEnv tmpdir("TMPDIR", tmp.Root().c_str());
    const std::string path = dir.Path("places.sqlite");
    zv::test::MakePlaces(path);
    // This connection stays open until the end of the test and plays the running browser.
    sqlite3* firefox = zv::test::OpenPlaces(path);
    // Set before the connection first reads the WAL database, so SQLite keeps the log's index in
    // its own memory and shuts other connections out of the file.
    Sql(firefox, "PRAGMA locking_mode = EXCLUSIVE");
    Sql(firefox, "PRAGMA journal_mode = WAL");
    // Without this a commit could trigger a checkpoint, which would move the rows into the main
    // file and leave the test proving nothing about the log.
    Sql(firefox, "PRAGMA wal_autocheckpoint = 0");
    AddItem(firefox, 1, zv::test::kMenu, 0, "Checkpointed?", "https://old.example/");
    Sql(firefox, "BEGIN");
    for (int i = 0; i < 50; ++i)
        AddItem(firefox, 1, zv::test::kToolbar, i, "New " + std::to_string(i),
                "https://new.example/" + std::to_string(i));
    Sql(firefox, "COMMIT");
    ASSERT_TRUE(dir.Exists("places.sqlite-wal"));
    const std::string dbBefore = dir.Read("places.sqlite"),
                      walBefore = dir.Read("places.sqlite-wal");
    // Both checks guard the setup: a reader that looked at the main file alone could not find the
    // new rows, so a pass below means that the log was read.
    ASSERT_EQ(dbBefore.find("new.example"), std::string::npos) << "the rows are in the log only";
    ASSERT_NE(walBefore.find("new.example"), std::string::npos);

    TBookmark root;
    std::string error;
    ASSERT_TRUE(zv::ReadFirefoxBookmarks(path, root, error)) << error;
    std::vector<std::string> flat;
    Flatten(root, "", flat);
    // Two root folders, one menu link and 50 toolbar links make 53 lines. Index 0 is the menu, 1
    // its link, 2 the toolbar and 3 the first "New" link; the empty unfiled root adds no line.
    ASSERT_EQ(flat.size(), 2u + 1 + 50);
    EXPECT_EQ(flat[1], "Bookmarks Menu/Checkpointed? https://old.example/ 0");
    EXPECT_EQ(flat[3], "Bookmarks Toolbar/New 0 https://new.example/0 0");
    EXPECT_EQ(flat.back(), "Bookmarks Toolbar/New 49 https://new.example/49 0");

    EXPECT_EQ(dir.Read("places.sqlite"), dbBefore);
    EXPECT_EQ(dir.Read("places.sqlite-wal"), walBefore);
    EXPECT_EQ(EntriesIn(tmp.Root()), 0u);
    // Firefox still writes, its lock never shared.
    EXPECT_NO_THROW(AddItem(firefox, 1, zv::test::kToolbar, 50, "Later", "https://later/"));
    // Closing the last connection checkpoints the log and removes it, so this has to come after
    // the byte comparisons.
    sqlite3_close(firefox);
}

TEST(FirefoxBookmarks, WhatIsNoPlacesDatabaseIsOneLineOfError) {
    TempFavorites dir, tmp;
    zv::test::TEnv tmpdir("TMPDIR", tmp.Root().c_str());
    // A sound database that has only one of the two tables needed, to reach the check of the
    // tables rather than that of the file format.
    sqlite3* other = zv::test::OpenPlaces(dir.Path("other.sqlite"));
    Sql(other, "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT)");
    sqlite3_close(other);
    // The explicit length keeps the closing NUL, which is part of SQLite's 16-byte file header;
    // built from the literal alone, the string would stop at 15 bytes.
    const std::string header("SQLite format 3\0", 16);
    // The error text is a part to look for, not the whole message.
    const struct {
        std::string file, error;
    } cases[] = {
        {dir.File("text.sqlite", "<!DOCTYPE NETSCAPE-Bookmark-file-1>"), "not an SQLite database"},
        {dir.File("empty.sqlite", ""), "not an SQLite database"},
        {dir.File("damaged.sqlite", header + std::string(4000, '\x7f')),
         "not a readable SQLite database"},
        {dir.Path("other.sqlite"), "no moz_bookmarks and moz_places tables"},
        {dir.Path("missing.sqlite"), "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TBookmark root;
        std::string error;
        EXPECT_FALSE(zv::ReadFirefoxBookmarks(c.file, root, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // A failed read must leave no half-filled tree behind.
        EXPECT_TRUE(root.Children.empty());
    }
    // The temporary folder must be empty after the failures as well, not just after a successful
    // read.
    EXPECT_EQ(EntriesIn(tmp.Root()), 0u);
}

}  // namespace
