// Where an installed program keeps its options file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "settings/option.h"
#include "support/env.h"
#include "support/favtree.h"

namespace zv {
namespace {

TEST(InstalledProgram, KeepsItsOptionsInTheConfigFolderEvenWithAWritableBin) {
    test::TempFavorites root;
    test::TEnv xdg("XDG_CONFIG_HOME", root.Path("config").c_str());
    const std::string bin = root.Folder("prefix/bin");
    // A build or portable copy: beside the executable.
    EXPECT_EQ(IniPathFor(bin), bin + "/zorvane.INI");
    root.Folder("prefix/share/zorvane");
    EXPECT_EQ(IniPathFor(bin), root.Path("config") + "/Zorvane/zorvane.INI");
    // Only a bin folder beside the data folder counts as installed.
    const std::string other = root.Folder("prefix/tools");
    EXPECT_EQ(IniPathFor(other), other + "/zorvane.INI");
}

}  // namespace
}  // namespace zv
