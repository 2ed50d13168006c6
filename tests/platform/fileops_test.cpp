// The file services of the entry commands: the no-replace rename and the trash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/trash.h"
#include "platform/rename.h"
#include "support/env.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Tests the rename that refuses to overwrite and the move to the trash against real files in a
// fresh temporary folder, which is removed after each test. TrashTest builds on the same helpers,
// but points XDG_DATA_HOME into that folder and works from an empty current folder, so a trash
// made in the wrong place would show up. Links are examined as links throughout, since both
// operations must act on the link and leave its target alone.
class FileOpsTest : public ::testing::Test {
protected:
    FileOpsTest() {
        // mkdtemp writes the final name over the X letters, so it needs a writable buffer.
        std::string pattern = (fs::temp_directory_path() / "zv-fileops-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~FileOpsTest() override { fs::remove_all(dir_); }

    std::string P(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(P(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool IsLink(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // lstat does not follow links, so a dangling link counts as existing; a check that follows it
    // would report nothing there.
    static bool Exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    std::string dir_;
};

TEST_F(FileOpsTest, RenameNeverReplacesAnotherFile) {
    Write("a.url", "A");
    Write("b.url", "B");
    ASSERT_EQ(symlink("nowhere", P("dangling.url").c_str()), 0);
    for (const char* taken : {"b.url", "dangling.url"}) {
        // Cleared in each round, so the EEXIST seen below cannot be left over from the previous
        // one.
        errno = 0;
        EXPECT_FALSE(RenameNoReplace(P("a.url"), P(taken))) << taken;
        EXPECT_EQ(errno, EEXIST) << taken;
    }
    EXPECT_EQ(Read(P("a.url")), "A");
    EXPECT_EQ(Read(P("b.url")), "B");
    EXPECT_TRUE(IsLink(P("dangling.url")));

    EXPECT_TRUE(RenameNoReplace(P("a.url"), P("c.url")));
    EXPECT_FALSE(Exists(P("a.url")));
    EXPECT_EQ(Read(P("c.url")), "A");
    // Where the file system ignores letter case, the new name already leads to the source itself,
    // and that must not count as taken.
    EXPECT_TRUE(RenameNoReplace(P("c.url"), P("C.url")));  // letter case alone
    EXPECT_EQ(Read(P("C.url")), "A");

    errno = 0;
    EXPECT_FALSE(RenameNoReplace(P("missing.url"), P("d.url")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(Exists(P("d.url")));
}

TEST_F(FileOpsTest, RenameMovesALinkItself) {
    Write("target", "T");
    ASSERT_EQ(symlink("target", P("link.url").c_str()), 0);
    EXPECT_TRUE(RenameNoReplace(P("link.url"), P("moved.url")));
    EXPECT_TRUE(IsLink(P("moved.url")));
    EXPECT_EQ(Read(P("target")), "T");
}

// The trash of XDG_DATA_HOME; the folder does not exist yet, as on a fresh account.
class TrashTest : public FileOpsTest {
protected:
    // The order of the members matters: data_ is declared before xdg_, so its text exists when the
    // variable is set from it. The base class has already made dir_, which P needs.
    TrashTest() : data_(P("data")), xdg_("XDG_DATA_HOME", data_.c_str()) {
        fs::create_directory(P("fav"));
        fs::create_directory(P("cwd"));
        old_ = fs::current_path();
        fs::current_path(P("cwd"));
    }
    // Runs before the base destructor, so the process has left the temporary folder by the time it
    // is deleted.
    ~TrashTest() override { fs::current_path(old_); }
    std::string Files(const std::string& name) const { return data_ + "/Trash/files/" + name; }
    std::string Info(const std::string& name) const {
        return data_ + "/Trash/info/" + name + ".trashinfo";
    }

    std::string data_;
    test::TEnv xdg_;
    fs::path old_;
};

TEST_F(TrashTest, FileGoesToAHomeTrashMadeOnTheSpot) {
    Write("fav/a.url", "A");
    std::string reason;
    ASSERT_TRUE(MoveToTrash(P("fav/a.url"), &reason)) << reason;
    EXPECT_FALSE(Exists(P("fav/a.url")));
    EXPECT_EQ(Read(Files("a.url")), "A");
    EXPECT_NE(Read(Info("a.url")).find("Path=" + P("fav/a.url") + "\n"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(P("cwd")));  // never into the current folder

    // A second file of the same name keeps the first one.
    Write("fav/a.url", "A2");
    ASSERT_TRUE(MoveToTrash(P("fav/a.url"), &reason)) << reason;
    EXPECT_EQ(Read(Files("a.url")), "A");
    // Two entries show that the second file was stored under another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(data_ + "/Trash/files"), {}), 2);
}

TEST_F(TrashTest, LinksGoAsLinksAndOddNamesKeepTheirBytes) {
    Write("target", "T");
    ASSERT_EQ(symlink("../target", P("fav/link.url").c_str()), 0);
    ASSERT_EQ(symlink("../nowhere", P("fav/dangling.url").c_str()), 0);
    const std::string odd = "caf\xe9 %.url";  // Latin-1, not UTF-8
    Write("fav/" + odd, "O");
    std::string reason;
    for (const std::string& name : {std::string("link.url"), std::string("dangling.url"), odd})
        EXPECT_TRUE(MoveToTrash(P("fav/" + name), &reason)) << name << ": " << reason;
    EXPECT_TRUE(IsLink(Files("link.url")));
    EXPECT_TRUE(IsLink(Files("dangling.url")));
    EXPECT_EQ(Read(P("target")), "T");
    EXPECT_EQ(Read(Files(odd)), "O");
    const std::string info = Read(Info(odd));
    // The info file holds the path percent-encoded byte by byte: \xe9 becomes %E9, the space %20
    // and the percent sign %25. The file in the trash keeps its raw name.
    EXPECT_NE(info.find("/fav/caf%E9%20%25.url\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    EXPECT_TRUE(fs::is_empty(P("cwd")));
}

TEST_F(TrashTest, WithoutATrashNothingIsDeleted) {
    Write("fav/a.url", "A");
    fs::create_directories(data_);
    // A plain file in this place keeps the trash folder from being created. The move then has to
    // fail with a reason and leave both file and link where they are, rather than fall back to
    // deleting them.
    Write("data/Trash", "a file where the trash folder belongs");
    ASSERT_EQ(symlink("../nowhere", P("fav/dangling.url").c_str()), 0);
    for (const char* name : {"a.url", "dangling.url", "missing.url"}) {
        std::string reason;
        EXPECT_FALSE(MoveToTrash(P(std::string("fav/") + name), &reason)) << name;
        EXPECT_FALSE(reason.empty()) << name;
    }
    EXPECT_EQ(Read(P("fav/a.url")), "A");
    EXPECT_TRUE(IsLink(P("fav/dangling.url")));
    EXPECT_TRUE(fs::is_empty(P("cwd")));
}

}  // namespace
}  // namespace zv
