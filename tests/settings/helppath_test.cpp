// Where the program finds its help: a build or portable copy, an installed program, the
// user's own copy, or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "settings/option.h"
#include "support/env.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

class HelpPath : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("zv-helppath-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "prefix/bin");
        fs::create_directories(root_ / "config");
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string Put(const fs::path& relative) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << "<html></html>\n";
        return (root_ / relative).string();
    }
    std::string Bin() const { return (root_ / "prefix/bin").string(); }

    fs::path root_;
};

TEST_F(HelpPath, FirstPlaceThatHoldsTheHelp) {
    test::TEnv xdg("XDG_CONFIG_HOME", (root_ / "config").c_str());
    // Nothing anywhere: beside the executable, where the not-found page points.
    EXPECT_EQ(HelpPathFor(Bin()), Bin() + "/help/index.html");

    const std::string user = Put("config/Zorvane/help/index.html");
    EXPECT_EQ(HelpPathFor(Bin()), user);
    const std::string installed = Put("prefix/share/zorvane/help/index.html");
    EXPECT_EQ(HelpPathFor(Bin()), installed);
    const std::string beside = Put("prefix/bin/help/index.html");
    EXPECT_EQ(HelpPathFor(Bin()), beside);

    // Without a known executable folder only the user's copy remains.
    EXPECT_EQ(HelpPathFor(""), user);
}

TEST_F(HelpPath, InstalledHelpFoundFromAReadOnlyProgramFolder) {
    test::TEnv xdg("XDG_CONFIG_HOME", (root_ / "config").c_str());
    const std::string installed = Put("prefix/share/zorvane/help/index.html");
    fs::permissions(root_ / "prefix/bin", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(HelpPathFor(Bin()), installed);
    fs::permissions(root_ / "prefix/bin", fs::perms::owner_all);
}

}  // namespace
}  // namespace zv
