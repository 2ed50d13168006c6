// Joining and splitting paths.
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(PathJoin, Cases) {
    const struct {
        const char *folder, *name, *want;
    } cases[] = {
        {"/home/u/Favorites", "a.url", "/home/u/Favorites/a.url"},
        {"/home/u/Favorites/", "a.url", "/home/u/Favorites/a.url"},
        {"", "a.url", "a.url"},
        {"/home/u/Favorites", "", "/home/u/Favorites"},
        {"a", "b.url", "a/b.url"},
        {"a/", "b", "a/b"},
        {"/", "b", "/b"},
        {"", "", ""},
        // A folder ending in a multibyte character, or in a backslash byte (no separator
        // here), still gets its "/".
        {"/fav/\xE8\xA1\xA8", "b.url", "/fav/\xE8\xA1\xA8/b.url"},
        {"/fav/\x95\x5C", "b.url", "/fav/\x95\x5C/b.url"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathJoin(c.folder, c.name), c.want) << c.folder;
}

// The folder and name parts, also of names that are not UTF-8 (bytes kept as they are).
TEST(PathSplit, Cases) {
    const struct {
        const char *path, *folder, *name;
    } cases[] = {
        {"/home/u/Favorites/a.url", "/home/u/Favorites", "a.url"},
        {"/a.url", "/", "a.url"},
        {"a.url", "", "a.url"},
        {"dir/", "dir", ""},
        {"/", "/", ""},
        {"", "", ""},
        {"/fav/\x95\x5C/b\xFF.url", "/fav/\x95\x5C", "b\xFF.url"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParentFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
        if (*c.name) {
            EXPECT_EQ(PathJoin(ParentFolder(c.path), FileNameOf(c.path)), c.path) << c.path;
        }
    }
}

}  // namespace
}  // namespace zv
