/*
 * Exercises how a favorites folder on disk becomes a tree of entries, and how that tree is walked,
 * renamed, trimmed and freed. A typical test builds a temporary folder, sets up a root entry with
 * InitFolder, attaches a fake node and calls LoadChildren, which fills the entry's Children and
 * the node's children together. Subfolders stay unscanned until LoadChildren is called on them.
 * ChildNum carries the state between calls: -1 before a scan, the count after it, and -1 again
 * after ClearChildren. References to entries die when their folder is cleared or they are removed.
 */
#include "model/favorites.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/results.h"
#include "check/work.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/fakeview.h"
#include "support/favtree.h"

namespace zv {
namespace {

using test::FakeNode;
using test::TempFavorites;

// A root folder entry on a fake tree, freed with all it scanned.
struct ScannedRoot {
    // AttachNode gives a folder a placeholder child and a shortcut none, so the entry has to be
    // set up before the node is attached.
    explicit ScannedRoot(const std::string& path) {
        InitFolder(entry, path);
        AttachNode(entry, &node);
    }
    // The body runs while both members are still alive. That matters because the entry points at
    // the node and clearing works on the two together.
    ~ScannedRoot() { ClearChildren(entry); }
    FakeNode* ChildNode(size_t i) const { return node.Child(i); }
    // Goes through the node's data rather than entry.Children, so a test sees what the tree would
    // show. The placeholder's data is null, so the root must already be scanned and hold more than
    // i entries.
    TURLInfo& Child(size_t i) const { return *node.Child(i)->Data(); }

    TURLInfo entry;
    FakeNode node;
};

TEST(AttachNode, FolderGetsOnePlaceholderShortcutNone) {
    TempFavorites fav;
    fav.Shortcut("a.url", "http://a/");
    TURLInfo folder, shortcut;
    InitFolder(folder, fav.Root());
    InitShortcut(shortcut, fav.Path("a.url"));
    FakeNode folderNode, shortcutNode;
    AttachNode(folder, &folderNode);
    AttachNode(shortcut, &shortcutNode);

    EXPECT_EQ(folder.Node, &folderNode);
    ASSERT_EQ(folderNode.ChildTexts(), std::vector<std::string>{"Dummy"});
    // Null data is what tells the placeholder from a real child, and NodeEntry passes that null on
    // instead of failing.
    EXPECT_EQ(folderNode.Child(0)->Data(), nullptr);
    EXPECT_EQ(NodeEntry(folderNode.Child(0)), nullptr);
    EXPECT_EQ(NodeEntry(&folderNode), nullptr);  // the fake root carries no data
    EXPECT_EQ(NodeEntry(nullptr), nullptr);
    EXPECT_EQ(ItemEntry(nullptr), nullptr);
    EXPECT_EQ(shortcut.Node, &shortcutNode);
    EXPECT_EQ(shortcutNode.ChildCount(), 0u);
    // -1 means not scanned yet, which is different from 0, a folder that was scanned and found
    // empty.
    EXPECT_EQ(folder.ChildNum, -1);
    EXPECT_EQ(shortcut.ChildNum, -1);
}

TEST(InitEntries, FieldsOfFolderAndShortcut) {
    TempFavorites fav;
    fav.Folder("My Folder");
    fav.Shortcut("a.b.url", "http://example.com/");
    // The whole name is the extension: the title comes out empty, and the leading dot also makes
    // the file hidden.
    fav.Shortcut(".url", "http://hidden/");
    TURLInfo folder;
    InitFolder(folder, fav.Path("My Folder"));
    EXPECT_EQ(folder.IsURL, 0);
    EXPECT_EQ(folder.Title, "My Folder");
    EXPECT_EQ(folder.Path(), fav.Path("My Folder"));
    EXPECT_EQ(folder.Attr, AttrDirectory);
    EXPECT_FALSE(folder.IsHTTP);

    TURLInfo dotted;
    InitShortcut(dotted, fav.Path("a.b.url"));
    EXPECT_EQ(dotted.IsURL, 1);
    // The final extension alone is cut off, so the inner dot of "a.b.url" stays in the title.
    EXPECT_EQ(dotted.Title, "a.b");
    EXPECT_EQ(dotted.URL, "http://example.com/");
    EXPECT_EQ(dotted.Attr, AttrArchive);
    EXPECT_EQ(dotted.Stat, StatUnchecked);

    TURLInfo bare;
    InitShortcut(bare, fav.Path(".url"));
    EXPECT_EQ(bare.Title, "");
    EXPECT_EQ(bare.Attr, AttrArchive | AttrHidden);
}

// IsHTTP is true for both schemes and IsHTTPS narrows it, so an https URL sets both flags. The
// scheme is matched without case and needs both slashes: "http:/a" and "http:" set neither.
TEST(InitShortcut, HttpKindOfTheURL) {
    struct Case {
        const char* url;
        bool http, https;
    } cases[] = {
        {"http://a/", true, false},  {"HTTP://A/", true, false}, {"https://a/", true, true},
        {"HTTPS://A/", true, true},  {"HtTpS://a", true, true},  {"ftp://a/", false, false},
        {"http:/a", false, false},   {"https:/a", false, false}, {"", false, false},
        {" http://a/", true, false},  // the profile engine trims the value
        {"file:///x", false, false}, {"http:", false, false},
    };
    TempFavorites fav;
    // Every case goes through the same file name but into a new entry, so a flag set by one case
    // cannot linger into the next.
    for (const auto& c : cases) {
        fav.Shortcut("s.url", c.url);
        TURLInfo entry;
        InitShortcut(entry, fav.Path("s.url"));
        EXPECT_EQ(entry.IsHTTP, c.http) << c.url;
        EXPECT_EQ(entry.IsHTTPS, c.https) << c.url;
    }
}

TEST(InitShortcut, StoredResultsLoadUnlessSwitchedOff) {
    TempFavorites fav;
    fav.Shortcut(
        "s.url", "http://a/",
        TempFavorites::ResultSection(404, "Not Found", 1234, "Apache", "2001/ 3/ 5 09:07:02", -2,
                                     29000000, -1, "2001/03/05 9:07:02"));
    TURLInfo loaded;
    InitShortcut(loaded, fav.Path("s.url"));
    EXPECT_EQ(loaded.HTTPStat, 404);
    EXPECT_EQ(loaded.HTTPStatText, "Not Found");
    EXPECT_EQ(loaded.Size, 1234);
    EXPECT_EQ(loaded.Server, "Apache");
    EXPECT_EQ(loaded.Stat, StatInvalid);
    // The time is stored as two signed 32-bit halves. The low half -2 becomes 0xfffffffe and is
    // joined below 29000000. If it were widened with its sign, its upper 32 bits would all be ones
    // and would wipe out the high half.
    EXPECT_EQ(loaded.FileTime, (uint64_t{29000000} << 32) | 0xfffffffeu);
    EXPECT_GT(loaded.CheckDate, 0);

    TURLInfo fresh;
    InitShortcut(fresh, fav.Path("s.url"), {.LoadResults = false});  // OffAutoSaveResult
    EXPECT_EQ(fresh.URL, "http://a/");
    // The URL is still read, but the result fields keep their values for an entry never checked.
    // For Size that is -1, so that an unknown size differs from a real size of 0.
    EXPECT_EQ(fresh.Stat, StatUnchecked);
    EXPECT_EQ(fresh.HTTPStat, 0);
    EXPECT_EQ(fresh.Size, -1);
    EXPECT_EQ(fresh.CheckDate, 0);
}

TEST(LoadChildren, FoldersFirstThenShortcutsEachInNameOrder) {
    TempFavorites fav;
    fav.Shortcut("cherry.url", "http://c/");
    fav.Shortcut("apple.url", "http://a/");
    fav.Shortcut("Banana.URL", "http://b/");  // the extension matches without case
    fav.Shortcut(".hidden.url", "http://h/");
    fav.Folder("zoo");
    fav.Folder("Alpha");
    fav.Folder(".git");
    fav.Folder("mid.url");  // a folder, not a shortcut
    fav.File("notes.txt", "not a shortcut");
    fav.File("url", "no extension");
    fav.File("x.urlx", "other extension");

    ScannedRoot root(fav.Root());
    // Eight of the eleven names count: four folders, with "mid.url" among them, and four
    // shortcuts. The names "notes.txt", "url" and "x.urlx" are passed over.
    EXPECT_EQ(LoadChildren(root.entry), 8);
    EXPECT_EQ(root.entry.ChildNum, 8);
    EXPECT_EQ(root.node.ChildTexts(),
              (std::vector<std::string>{".git", "Alpha", "mid.url", "zoo", ".hidden", "apple",
                                        "Banana", "cherry"}));
    for (size_t i = 0; i < 8; ++i) {
        TURLInfo& child = root.Child(i);
        // Entry and node point at each other; a mismatch here would mean the two lists were filled
        // in different orders.
        EXPECT_EQ(child.Node, root.ChildNode(i));
        EXPECT_EQ(child.IsURL, i < 4 ? 0 : 1);
        // Subfolders are unscanned and show the expand button; shortcuts have no child.
        EXPECT_EQ(root.ChildNode(i)->ChildCount(), i < 4 ? 1u : 0u);
    }
    // Indexes 0 to 3 are the folders and 4 is ".hidden", so "apple" is at 5.
    EXPECT_EQ(root.Child(5).URL, "http://a/");
    EXPECT_EQ(root.Child(0).Attr, AttrDirectory | AttrHidden);
    // One batch for the whole scan, every node added inside it.
    EXPECT_EQ(root.node.BeginCount, 1);
    EXPECT_EQ(root.node.EndCount, 1);
    EXPECT_EQ(root.node.AddsOutsideUpdate, 1);  // only AttachNode's placeholder of the root
}

// Letters weigh more than accents and case: "éclair" follows "eclair" directly and both stay
// between "Eagle" and "fig".
TEST(LoadChildren, CollationIgnoresCaseButIsLocaleAware) {
    TempFavorites fav;
    // Byte order would put "Zebra" first and "éclair" last.
    for (const char* name : {"fig", "Zebra", "éclair", "apple", "Apple", "eclair", "Eagle"})
        fav.Shortcut(std::string(name) + ".url", "http://x/");
    ScannedRoot root(fav.Root());
    LoadChildren(root.entry);
    // Equal names without regard to case keep a fixed order by their bytes.
    EXPECT_EQ(root.node.ChildTexts(), (std::vector<std::string>{"Apple", "apple", "Eagle", "eclair",
                                                                "éclair", "fig", "Zebra"}));
}

TEST(LoadChildren, EmptyMissingAndCached) {
    TempFavorites fav;
    fav.Folder("Empty");
    {
        ScannedRoot empty(fav.Path("Empty"));
        EXPECT_EQ(LoadChildren(empty.entry), 0);
        EXPECT_EQ(empty.entry.ChildNum, 0);
        EXPECT_EQ(empty.node.ChildCount(), 0u);  // no placeholder: no expand button
    }
    {
        // A folder that does not exist can still be set up and scanned. It ends like an empty one,
        // with a count of 0 and no placeholder, and Attr -1 tells the two apart.
        ScannedRoot missing(fav.Path("Gone"));
        EXPECT_EQ(missing.entry.Attr, -1);
        EXPECT_EQ(LoadChildren(missing.entry), 0);
        EXPECT_EQ(missing.entry.ChildNum, 0);
        EXPECT_EQ(missing.node.ChildCount(), 0u);
    }
    fav.Shortcut("a.url", "http://a/");
    ScannedRoot root(fav.Root());
    EXPECT_EQ(LoadChildren(root.entry), 2);
    fav.Shortcut("b.url", "http://b/");
    fav.Folder("New");
    // The folder already has a count, so the call returns the cached 2 ("Empty" and "a") without
    // looking at the disk. The two new items stay unseen and no second update batch is opened.
    EXPECT_EQ(LoadChildren(root.entry), 2);
    EXPECT_EQ(root.node.ChildCount(), 2u);
    EXPECT_EQ(root.node.BeginCount, 1);

    // A shortcut entry has no children to scan.
    TURLInfo& shortcut = root.Child(1);
    // The return value is 0, yet ChildNum stays -1: a shortcut is never marked as scanned.
    EXPECT_EQ(LoadChildren(shortcut), 0);
    EXPECT_EQ(shortcut.ChildNum, -1);
}

TEST(ClearChildren, FreesEverythingAndPutsPlaceholderBack) {
    TempFavorites fav;
    fav.Shortcut("A/B/deep.url", "http://d/");
    fav.Shortcut("A/a.url", "http://a/");
    fav.Shortcut("top.url", "http://t/");

    ScannedRoot root(fav.Root());
    ClearChildren(root.entry);  // never scanned: untouched
    EXPECT_EQ(root.node.ChildTexts(), std::vector<std::string>{"Dummy"});
    EXPECT_EQ(root.entry.ChildNum, -1);

    // Three scans open three levels: the root gives A and top, A gives B and a, and B gives deep.
    // They are asserted because each later line dereferences what the one before it loaded.
    ASSERT_EQ(LoadChildren(root.entry), 2);
    TURLInfo& a = root.Child(0);
    ASSERT_EQ(LoadChildren(a), 2);
    ASSERT_EQ(LoadChildren(*root.ChildNode(0)->Child(0)->Data()), 1);
    EXPECT_EQ(root.node.Dump(), "A\n  B\n    deep\n  a\ntop\n");

    // The reference a is dangling from here on, since the entry it names is freed with the rest.
    ClearChildren(root.entry);  // the sanitizer's leak check sees the grandchildren freed
    EXPECT_EQ(root.entry.ChildNum, -1);
    ASSERT_EQ(root.node.ChildTexts(), std::vector<std::string>{"Dummy"});
    EXPECT_EQ(root.node.Child(0)->Data(), nullptr);
    EXPECT_EQ(root.node.BeginCount, root.node.EndCount);

    // Scanning again reads the disk anew.
    fav.Shortcut("later.url", "http://l/");
    // A, top and later: with ChildNum back at -1 the call scans again instead of answering from
    // the cache.
    EXPECT_EQ(LoadChildren(root.entry), 3);
}

// The folder owns its entries: a scan without any tree node (zorvane-cli's) keeps them
// all, walkable from the folder, each knowing its folder.
TEST(LoadChildren, TheFolderOwnsItsEntriesWithOrWithoutNodes) {
    TempFavorites fav;
    fav.Shortcut("A/deep.url", "http://d/");
    fav.Shortcut("top.url", "http://t/");
    TURLInfo root;
    InitFolder(root, fav.Root());
    ASSERT_EQ(LoadChildren(root), 2);
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[0]->Title, "A");
    EXPECT_EQ(root.Children[1]->Title, "top");
    EXPECT_EQ(root.Children[1]->URL, "http://t/");
    EXPECT_EQ(root.Children[0]->Node, nullptr);
    // Parent holds the folder's address, and paths are built through the folders, so a folder has
    // to outlive the entries below it.
    EXPECT_EQ(root.Children[0]->Parent, &root);
    TURLInfo& a = *root.Children[0];
    ASSERT_EQ(LoadChildren(a), 1);
    EXPECT_EQ(a.Children[0]->Path(), fav.Path("A/deep.url"));
    EXPECT_EQ(a.Children[0]->Parent, &a);

    ClearChildren(root);  // the sanitizer's leak check sees the grandchildren freed
    EXPECT_TRUE(root.Children.empty());
    EXPECT_EQ(root.ChildNum, -1);
    EXPECT_EQ(LoadChildren(root), 2);  // scanned anew
}

// Removing entries keeps the order of the rest, in the folder and in its node, and frees
// each entry with its node and everything below it.
// An entry keeps only its name (often not even that: Title + ".url"); its path is built
// from the folders'. Each must be the path the scan read it from, also after a rename.
TEST(LoadChildren, PathsFromTheFoldersAndNamesAreTheFilesPaths) {
    TempFavorites fav;
    // "Upper.URL" and "Mixed.Url" cannot be rebuilt as the title plus ".url", so those entries
    // must remember their own names. ".url" has an empty title, and the folder "x.url" must keep
    // its extension in its path.
    const std::vector<std::string> files = {
        "a.url",
        "Plain title.url",
        "Upper.URL",
        "dotted.name.url",
        "お気に入り/日本語のタイトル.url",
        "お気に入り/.url",
        "x.url/inner.url",  // a folder named like a shortcut
        "d1/d2/d3/d4/d5/d6/deep.url",
        "d1/d2/d3/d4/d5/d6/Mixed.Url",
    };
    for (const auto& rel : files) fav.Shortcut(rel, "http://example.com/");
    ScannedRoot root(fav.Root());
    std::vector<std::string> found;
    // A std::function, because the lambda has to call itself by name. It loads each folder before
    // going through its Children, which are empty until then.
    std::function<void(TURLInfo&)> walk = [&](TURLInfo& folder) {
        LoadChildren(folder);
        for (const auto& child : folder.Children) {
            if (child->IsURL == 0)
                walk(*child);
            else
                found.push_back(child->Path());
            EXPECT_EQ(FileNameOf(child->Path()), child->FileName());
        }
    };
    walk(root.entry);
    EXPECT_EQ(root.entry.Path(), fav.Root());
    std::vector<std::string> expected;
    expected.reserve(files.size());
    for (const auto& rel : files) expected.push_back(fav.Path(rel));
    // The scan yields collated order, level by level, while the list above is in no order. Sorting
    // both compares them as sets and still catches a path found twice.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    // A rename within the folder (title first, as the edit does), then one elsewhere.
    auto child = [](TURLInfo* folder, const std::string& title) -> TURLInfo* {
        for (const auto& c : folder->Children)
            if (c->Title == title) return c.get();
        return nullptr;
    };
    // Goes down one title at a time. A title that is not found leaves deep null and the remaining
    // steps are skipped, so the assert after the loop reports it instead of a crash.
    TURLInfo* deep = &root.entry;
    for (const char* title : {"d1", "d2", "d3", "d4", "d5", "d6", "deep"})
        if (deep) deep = child(deep, title);
    ASSERT_NE(deep, nullptr);
    deep->Title = "新しい名前";
    deep->SetPath(fav.Path("d1/d2/d3/d4/d5/d6/新しい名前.url"));
    EXPECT_EQ(deep->Path(), fav.Path("d1/d2/d3/d4/d5/d6/新しい名前.url"));
    // This path is not in the entry's folder, so it cannot be built from the folder and a name.
    // The entry holds the full path instead, and FileName returns it whole.
    deep->SetPath("/elsewhere/other.url");
    EXPECT_EQ(deep->Path(), "/elsewhere/other.url");
    EXPECT_EQ(deep->FileName(), "/elsewhere/other.url");
}

TEST(RemoveEntry, TakesTheEntryAndItsNodeOutKeepingTheOrderOfTheRest) {
    TempFavorites fav;
    for (const char* name : {"a", "b", "c", "d"})
        fav.Shortcut(std::string(name) + ".url", "http://x/");
    fav.Shortcut("E/deep.url", "http://d/");
    ScannedRoot root(fav.Root());
    ASSERT_EQ(LoadChildren(root.entry), 5);
    auto titles = [&root] {
        std::vector<std::string> out;
        for (const auto& child : root.entry.Children) out.push_back(child->Title);
        return out;
    };
    // This reference stays good while the siblings are removed, because the folder holds its
    // entries by pointer and closing a gap does not move the entries themselves.
    TURLInfo& folder = root.Child(0);
    ASSERT_EQ(folder.Title, "E");
    ASSERT_EQ(LoadChildren(folder), 1);

    EXPECT_TRUE(RemoveEntry(root.Child(1)));  // "a"
    EXPECT_EQ(titles(), (std::vector<std::string>{"E", "b", "c", "d"}));
    EXPECT_EQ(root.node.ChildTexts(), titles());
    EXPECT_EQ(root.entry.ChildNum, 4);
    // Indexes shift after every removal: E b c d loses "c" at 2 and becomes E b d, so the next
    // call finds "d" at 2 as well.
    EXPECT_TRUE(RemoveEntry(root.Child(2)));  // "c"
    EXPECT_TRUE(RemoveEntry(root.Child(2)));  // "d", the last
    EXPECT_EQ(titles(), (std::vector<std::string>{"E", "b"}));
    EXPECT_EQ(root.node.ChildTexts(), titles());
    EXPECT_EQ(root.entry.ChildNum, 2);

    // Frees the entry that folder refers to, so the reference must not be used after this.
    EXPECT_TRUE(RemoveEntry(folder));  // with its scanned shortcut and their nodes
    EXPECT_EQ(titles(), std::vector<std::string>{"b"});
    EXPECT_EQ(root.node.Dump(), "b\n");
    EXPECT_EQ(root.entry.ChildNum, 1);
    EXPECT_EQ(root.Child(0).Node, root.ChildNode(0));

    EXPECT_FALSE(RemoveEntry(root.entry));  // a root is in no folder
    EXPECT_EQ(root.entry.ChildNum, 1);
}

TEST(LoadChildren, SymbolicLinks) {
    TempFavorites fav;
    fav.Shortcut("Real/target.url", "http://t/");
    fav.Symlink("LinkedFolder", "Real");
    fav.Symlink("linked.url", "Real/target.url");
    fav.Symlink("broken.url", "nowhere.url");
    fav.Symlink("Real/Up", "..");  // a loop back to the root

    ScannedRoot root(fav.Root());
    ASSERT_EQ(LoadChildren(root.entry), 4);
    EXPECT_EQ(root.node.ChildTexts(),
              (std::vector<std::string>{"LinkedFolder", "Real", "broken", "linked"}));
    EXPECT_EQ(root.Child(0).IsURL, 0);
    // A link without a target is still listed, by its name. Attr is -1 because the attributes are
    // taken through the link, and there is no file to read a URL from.
    EXPECT_EQ(root.Child(2).Attr, -1);
    EXPECT_EQ(root.Child(2).URL, "");
    EXPECT_EQ(root.Child(3).URL, "http://t/");
    EXPECT_EQ(root.Child(3).Attr, AttrArchive);

    // Lazy scanning follows the loop one level per call; it never runs away by itself.
    TURLInfo& real = root.Child(1);
    ASSERT_EQ(LoadChildren(real), 2);
    // Up leads from Real back to the root folder, so scanning it lists the same four names again,
    // as new entries one level deeper.
    TURLInfo& up = *root.ChildNode(1)->Child(0)->Data();
    EXPECT_EQ(up.Title, "Up");
    EXPECT_EQ(LoadChildren(up), 4);
}

TEST(TWalkPath, EntersEachRealFolderOnce) {
    TempFavorites fav;
    fav.Folder("A/B");
    fav.Folder("C");
    fav.Symlink("A/B/Up", "../..");
    fav.Symlink("Side", "A");
    TWalkPath walk;
    ASSERT_TRUE(walk.Enter(fav.Root()));
    ASSERT_TRUE(walk.Enter(fav.Path("A")));
    ASSERT_TRUE(walk.Enter(fav.Path("A/B")));
    EXPECT_FALSE(walk.Enter(fav.Path("A/B/Up")));  // the root again
    EXPECT_TRUE(walk.Again());
    EXPECT_FALSE(walk.Enter(fav.Path("Side")));  // A again, by another name
    EXPECT_TRUE(walk.Again());
    // The root, A and B. A refused Enter adds nothing to the depth, so Leave must be called for
    // successful ones alone.
    EXPECT_EQ(walk.Depth(), 3u);
    walk.Leave();
    walk.Leave();
    EXPECT_FALSE(walk.Enter(fav.Path("Side")));  // off the path, but entered already
    EXPECT_TRUE(walk.Again());
    EXPECT_TRUE(walk.Enter(fav.Path("C")));
    walk.Leave();
    // Enter gives false both for a folder met before and for one it cannot examine; Again, asked
    // right after, tells which it was.
    EXPECT_FALSE(walk.Enter(fav.Path("missing")));
    EXPECT_FALSE(walk.Again());  // cannot be examined, not met before
    EXPECT_FALSE(walk.Enter(fav.Shortcut("f.url", "http://x/")));  // not a folder

    TFolderId a, side;
    ASSERT_TRUE(GetFolderId(fav.Path("A"), a));
    ASSERT_TRUE(GetFolderId(fav.Path("Side"), side));
    // The identity is that of the folder reached, not of the path, so a link and its target
    // compare equal.
    EXPECT_EQ(a, side);
}

TEST(FileGetAttr, Bits) {
    TempFavorites fav;
    fav.File("plain.url", "x");
    fav.File(".hidden.url", "x");
    fav.File("locked.url", "x");
    fav.Chmod("locked.url", 0444);
    fav.Folder("Dir");
    fav.Folder(".HiddenDir");
    fav.Folder("LockedDir");
    fav.Chmod("LockedDir", 0555);
    EXPECT_EQ(FileGetAttr(fav.Path("plain.url")), AttrArchive);
    EXPECT_EQ(FileGetAttr(fav.Path(".hidden.url")), AttrArchive | AttrHidden);
    EXPECT_EQ(FileGetAttr(fav.Path("locked.url")), AttrArchive | AttrReadOnly);
    EXPECT_EQ(FileGetAttr(fav.Path("Dir")), AttrDirectory);
    EXPECT_EQ(FileGetAttr(fav.Path("Dir/")), AttrDirectory);
    EXPECT_EQ(FileGetAttr(fav.Path(".HiddenDir")), AttrDirectory | AttrHidden);
    EXPECT_EQ(FileGetAttr(fav.Path("LockedDir")), AttrDirectory | AttrReadOnly);
    // -1 has every bit set, so a test such as Attr & AttrReadOnly succeeds for a missing file too.
    // Code that must tell the cases apart has to compare with -1 first.
    EXPECT_EQ(FileGetAttr(fav.Path("missing")), -1);
    EXPECT_EQ(FileGetAttr(""), -1);
}

TEST(GetFavoritesFolder, UnderHome) {
    const char* old = std::getenv("HOME");
    // Copied, because the pointer from getenv may become invalid once setenv changes the variable.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(GetFavoritesFolder(), "/home/someone/Favorites");
    setenv("HOME", "/home/someone/", 1);
    EXPECT_EQ(GetFavoritesFolder(), "/home/someone/Favorites");
    unsetenv("HOME");
    EXPECT_NE(GetFavoritesFolder().find("/Favorites"), std::string::npos);  // from the passwd entry
    // The variable belongs to the whole process, so later tests would see the change. The checks
    // above are EXPECT, not ASSERT, so this is reached even if one fails.
    if (saved)
        setenv("HOME", saved->c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(LoadChildren, NamesThatAreNotUTF8) {
    TempFavorites fav;
    const std::string folder = "F\xff\xfe";
    // A continuation byte with no lead byte before it, then a lead byte with nothing after it.
    // Title and path must carry such bytes through unchanged, or the file could not be found
    // again.
    const std::string file = "s\x80\xc3.url";
    fav.Shortcut(folder + "/" + file, "http://bytes/");
    ScannedRoot root(fav.Root());
    ASSERT_EQ(LoadChildren(root.entry), 1);
    EXPECT_EQ(root.Child(0).Title, folder);
    TURLInfo& sub = root.Child(0);
    ASSERT_EQ(LoadChildren(sub), 1);
    TURLInfo& shortcut = *root.ChildNode(0)->Child(0)->Data();
    EXPECT_EQ(shortcut.Title, "s\x80\xc3");
    EXPECT_EQ(shortcut.URL, "http://bytes/");
    EXPECT_EQ(shortcut.Path(), fav.Path(folder + "/" + file));
}

// Hostile shortcut files: the scan survives them all and changes none of them.
TEST(LoadChildren, BadFilesAreReadSafelyAndLeftUnchanged) {
    TempFavorites fav;
    std::string binary;
    // The step 37 is odd, so 256 turns in a row give every byte value once; 4096 turns give each
    // one 16 times.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37 + 11) & 0xff);
    // The first section wins: the thousand repeats that follow must not replace its URL.
    std::string dupes = "[InternetShortcut]\r\nURL=http://dup/\r\n";
    for (int i = 0; i < 1000; ++i)
        dupes += "[InternetShortcut]\r\nURL=http://other" + std::to_string(i) + "/\r\n";
    std::string huge = "[InternetShortcut]\r\nURL=http://huge/\r\n";
    huge += std::string(MaxFileBytes - huge.size(), 'x');  // as large as a read takes
    struct Case {
        const char* name;
        std::string bytes;
        const char* url;  // nullptr: any URL, as long as nothing breaks
    } cases[] = {
        {"binary.url", binary, nullptr},
        {"huge.url", huge, "http://huge/"},
        {"nul.url", std::string(10000, '\0'), ""},
        {"nulinside.url", std::string("[InternetShortcut]\r\nURL=http://n\0ul/\r\n", 37), nullptr},
        {"latin1.url", "[InternetShortcut]\r\nURL=http://caf\xe9/\r\n", "http://caf\xe9/"},
        {"noend.url", "[InternetShortcut]\r\nURL=http://noend/", "http://noend/"},
        {"cronly.url", "[InternetShortcut]\rURL=http://cr/\r", "http://cr/"},
        {"dupes.url", dupes, "http://dup/"},
        {"empty.url", "", ""},
    };
    for (const auto& c : cases) fav.File(c.name, c.bytes);

    ScannedRoot root(fav.Root());
    ASSERT_EQ(LoadChildren(root.entry), static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        TURLInfo& child = root.Child(i);
        // The scan lists the files in collated order, not in the order of cases, so each child is
        // matched to its case by name.
        const Case* c = nullptr;
        for (const auto& each : cases)
            if (child.Title + ".url" == each.name) c = &each;
        ASSERT_NE(c, nullptr) << child.Title;
        if (c->url) {
            EXPECT_EQ(child.URL, c->url) << c->name;
        }
        EXPECT_EQ(fav.Read(c->name), c->bytes) << c->name;
    }
}

TEST(LoadChildren, UnreadableFolderAndFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not deny root";
    TempFavorites fav;
    fav.Shortcut("Closed/inside.url", "http://in/");
    fav.Shortcut("secret.url", "http://secret/");
    // The modes are changed after the files are made, since nothing could be created inside the
    // folder once it is closed.
    fav.Chmod("Closed", 0);
    fav.Chmod("secret.url", 0);
    ScannedRoot root(fav.Root());
    ASSERT_EQ(LoadChildren(root.entry), 2);
    // The error stays with the entry that could not be read. The root was listed without trouble,
    // so its own value is 0 although both its children fail.
    EXPECT_EQ(root.entry.ReadError, 0);
    EXPECT_EQ(root.Child(1).URL, "");
    EXPECT_EQ(root.Child(1).Stat, StatUnchecked);
    EXPECT_EQ(root.Child(1).ReadError, EACCES);
    EXPECT_EQ(LoadChildren(root.Child(0)), 0);
    EXPECT_EQ(root.ChildNode(0)->ChildCount(), 0u);
    EXPECT_EQ(root.Child(0).ReadError, EACCES);  // not merely empty
}

// A file far larger than any shortcut (here a sparse one of 4 GiB, as a damaged disk or a
// prank leaves) is listed without being read: no URL, read-only, so that no check takes it
// and no save writes it (a save would have filled its hole with blanks).
TEST(LoadChildren, ShortcutsLargerThanTheLimitAreListedButNotRead) {
    TempFavorites fav;
    const std::string head = "[InternetShortcut]\r\nURL=http://big/\r\n";
    // Padded to exactly MaxFileBytes, and the next file to one byte more, so the pair pins down
    // that the limit itself is still read.
    fav.File("at limit.url", head + std::string(MaxFileBytes - head.size(), ' '));
    fav.File("over.url", head + std::string(MaxFileBytes + 1 - head.size(), ' '));
    // Widened before the shift, because 4 << 30 is 4294967296 and does not fit in an int.
    const off_t sparseSize = off_t{4} << 30;
    const std::string sparse = fav.Sparse("sparse.url", head, sparseSize);
    struct stat st {};
    ASSERT_EQ(stat(sparse.c_str(), &st), 0);
    // Filling the hole would leave the size as it is but allocate blocks, so the block count is
    // what shows a write.
    const blkcnt_t blocks = st.st_blocks;

    // ru_maxrss is the peak so far, in KiB on Linux, and never falls. The difference is therefore
    // the extra peak of this scan, and 256 * 1024 KiB is 256 MiB, far below the 4 GiB file.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    ScannedRoot root(fav.Root());
    ASSERT_EQ(LoadChildren(root.entry), 3);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "KiB more at the peak";

    const TURLInfo& fits = root.Child(0);
    EXPECT_EQ(fits.URL, "http://big/");
    EXPECT_EQ(fits.ReadError, 0);
    EXPECT_EQ(fits.Attr & AttrReadOnly, 0);
    // Work is shared by the whole program, so the count is compared with its value from before
    // rather than with 0.
    const size_t unsaved = Work.Unsaved().size();
    for (size_t i : {1u, 2u}) {
        TURLInfo& big = root.Child(i);
        SCOPED_TRACE(big.Title);
        EXPECT_EQ(big.URL, "");
        EXPECT_FALSE(big.IsHTTP);
        EXPECT_EQ(big.ReadError, EFBIG);
        // Both bits are masked but one is expected: the entry is read-only because of its size,
        // not because of a read-only mount.
        EXPECT_EQ(big.Attr & (AttrReadOnly | AttrReadOnlyMount), AttrReadOnly);
        big.Stat = StatValid;
        SaveResult(big);  // declined, as for any read-only shortcut
    }
    EXPECT_EQ(Work.Unsaved().size(), unsaved);
    ASSERT_EQ(stat(sparse.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, sparseSize);
    EXPECT_EQ(st.st_blocks, blocks);
    // Starts with text in it to show that a refused read empties the buffer, so a caller cannot
    // mistake old bytes for the file's. errno is checked straight after, before another call can
    // change it.
    std::string bytes = "left over";
    EXPECT_FALSE(ReadFileBytes(sparse, bytes));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(bytes, "");
}

TEST(LoadChildren, SpecialFilesAreNeitherListedNorOpened) {
    TempFavorites fav;
    // Opening a FIFO for reading would wait for a writer forever.
    ASSERT_EQ(mkfifo(fav.Path("pipe.url").c_str(), 0644), 0);
    // The kind is judged by what the link leads to, so this one is passed over too, while a link
    // to a regular file is listed.
    fav.Symlink("linked pipe.url", "pipe.url");
    fav.Shortcut("real.url", "http://real/");
    ScannedRoot root(fav.Root());
    ASSERT_EQ(LoadChildren(root.entry), 1);
    EXPECT_EQ(root.Child(0).Title, "real");

    TURLInfo direct;  // named directly, it is examined but not read
    InitShortcut(direct, fav.Path("pipe.url"));
    EXPECT_EQ(direct.URL, "");
    // Neither a file nor a folder: without these bits a caller can see that the entry is something
    // else. The type has to be known before any open, or this call would hang.
    EXPECT_EQ(direct.Attr & (AttrArchive | AttrDirectory), 0);
}

}  // namespace
}  // namespace zv
