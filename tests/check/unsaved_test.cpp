// Results that cannot be written are collected for the check's command to report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/results.h"
#include "check/work.h"
#include "model/favorites.h"
#include "settings/option.h"
#include "support/favtree.h"
#include "support/smallfs.h"

namespace zv {
namespace {

TEST(UnsavedResults, OnlyFailedSavesAreCollected) {
    const TOption saved = Option;
    test::TempFavorites fav;
    fav.Shortcut("ok.url", "http://example.invalid/");
    fav.Shortcut("readonly.url", "http://example.invalid/");
    fav.Shortcut("gone.url", "http://example.invalid/");
    fav.Shortcut("folder.url", "http://example.invalid/");
    struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"ok.url", false}, {"readonly.url", false}, {"gone.url", false}, {"folder.url", true}};
    std::vector<std::unique_ptr<TURLInfo>> entries;
    for (const auto& c : cases) {
        entries.push_back(std::make_unique<TURLInfo>());
        InitShortcut(*entries.back(), fav.Path(c.name));
        entries.back()->Stat = StatValid;
    }
    entries[1]->Attr |= AttrReadOnly;  // never written, by rule: not a failure
    // Deleted since the scan: nothing left to save into, not a failure either.
    std::filesystem::remove(fav.Path("gone.url"));
    std::filesystem::remove(fav.Path("folder.url"));
    std::filesystem::create_directory(fav.Path("folder.url"));

    auto has = [](const std::vector<std::string>& files, const std::string& path) {
        return std::find(files.begin(), files.end(), path) != files.end();
    };
    const size_t before = Work.Unsaved().size();
    for (auto& e : entries) SaveResult(*e);
    SaveResult(*entries[3]);  // a second failure of the same file is named once
    const std::vector<std::string> unsaved = Work.Unsaved();
    ASSERT_EQ(unsaved.size(), before + 1);
    EXPECT_TRUE(std::is_sorted(unsaved.begin(), unsaved.end()));
    EXPECT_FALSE(has(unsaved, fav.Path("gone.url")));
    EXPECT_FALSE(fav.Exists("gone.url"));
    EXPECT_TRUE(has(unsaved, fav.Path("folder.url")));
    EXPECT_NE(fav.Read("ok.url").find("Stat=1"), std::string::npos);
    Option = saved;
}

// A shortcut read-only by its own mode is declined silently; one that only its file
// system keeps from being written is a result lost, and named.
TEST(UnsavedResults, ReadOnlyMountIsNamedOwnReadOnlyIsNot) {
    test::TempFavorites fav;
    const std::string mnt = fav.Folder("mnt");
    const std::string writable = mnt + "/writable.url", own = mnt + "/own.url";
    const int code = test::InSmallFileSystem(mnt, "size=64k,mode=0700", [&] {
        for (const std::string& p : {writable, own})
            std::ofstream(p, std::ios::binary) << "[InternetShortcut]\r\nURL=http://a/\r\n";
        if (::chmod(own.c_str(), 0444) != 0 || !test::RemountReadOnly(mnt))
            return test::CannotRunHere;
        TURLInfo lost, declined;
        InitShortcut(lost, writable);
        InitShortcut(declined, own);
        if ((lost.Attr & (AttrReadOnly | AttrReadOnlyMount)) != (AttrReadOnly | AttrReadOnlyMount))
            return 1;
        if ((declined.Attr & (AttrReadOnly | AttrReadOnlyMount)) != AttrReadOnly) return 2;
        const size_t before = Work.Unsaved().size();
        lost.Stat = declined.Stat = StatValid;
        SaveResult(lost);
        SaveResult(declined);
        const std::vector<std::string> unsaved = Work.Unsaved();
        if (unsaved.size() != before + 1) return 3;
        return std::find(unsaved.begin(), unsaved.end(), writable) != unsaved.end() ? 0 : 4;
    });
    if (code == test::CannotRunHere) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_NE(code, 1) << "a writable file on a read-only mount lacks its bits";
    EXPECT_NE(code, 2) << "a read-only file on a read-only mount looks lost";
    EXPECT_NE(code, 3) << "not one file named";
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zv
