// Every line of the README's "Command line" examples runs as shown: against a favorites
// folder in a scratch home whose shortcuts point at a loopback server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/favtree.h"
#include "support/http_server.h"
#include "support/jsonlines.h"

namespace {

using zv::test::Redirect;
using zv::test::Reply;
using zv::test::TempFavorites;
using zv::test::THttpServer;

std::vector<std::string> ReadmeExamples() {
    std::ifstream in(ZV_README);
    std::string line;
    std::vector<std::string> lines;
    bool section = false, block = false;
    while (std::getline(in, line)) {
        if (line.starts_with("## ")) section = line == "## Command line";
        if (!section) continue;
        if (line.starts_with("```")) {
            if (block) break;
            block = true;
            continue;
        }
        if (block && !line.empty()) lines.push_back(line.substr(0, line.find("   #")));
    }
    return lines;
}

// Runs the line with sh in home (also $HOME), the program name being the copy in bin.
int RunLine(const std::string& home, const std::string& line, std::string& err) {
    const std::string errPath = home + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("PATH", (home + "/bin:/usr/bin:/bin").c_str(), 1);
        if (chdir(home.c_str()) != 0) _exit(126);
        // The line's own redirections, inside the group, go first.
        const std::string command = "{ " + line + "\n} 2>" + errPath + " >>" + home + "/stdout";
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    err = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Readme, EveryCommandLineExampleRunsAsShown) {
    THttpServer server;
    server.Route("/ok", Reply(200, "OK"));
    server.Route("/moved", Redirect(301, server.Url("/ok?new")));
    TempFavorites home;
    // A copy of the program of our own, so that no options file beside the build counts.
    home.Folder("bin");
    std::filesystem::copy_file(ZV_CLI_PATH, home.Path("bin/zorvane-cli"));
    home.Shortcut("Favorites/News/a.url", server.Url("/ok"));
    home.Shortcut("Favorites/News/Old/b.url", server.Url("/ok?old"));
    home.Shortcut("Favorites/Archive/c.url", server.Url("/ok"));
    home.Shortcut("Favorites/Private/d.url", server.Url("/ok?private"));
    home.Shortcut("Favorites/e.tmp.url", server.Url("/ok"));
    home.Shortcut("Favorites/moved.url", server.Url("/moved"));

    const std::vector<std::string> lines = ReadmeExamples();
    ASSERT_GE(lines.size(), 8u);
    for (const std::string& line : lines) {
        ASSERT_TRUE(line.starts_with("zorvane-cli ")) << line;
        std::string err;
        const int code = RunLine(home.Root(), line, err);
        // 1 is the answer of duplicates that found some; every check here is valid.
        EXPECT_TRUE(code == 0 || (code == 1 && line.find(" duplicates ") != std::string::npos))
            << line << ": exit " << code << "\n"
            << err;
        EXPECT_EQ(err, "") << line;
    }
    for (const char* output : {"tree.jsonl", "results.jsonl"}) {
        bool ok = false;
        const auto objects = zv::test::ParseJsonLines(home.Read(output), ok);
        EXPECT_TRUE(ok) << output;
        ASSERT_FALSE(objects.empty()) << output;
        EXPECT_EQ(objects.back().at("type").Text, "summary") << output;
    }
    EXPECT_NE(home.Read("favorites.html").find("Archive"), std::string::npos);
    EXPECT_EQ(home.Read("favorites.html").find("Private"), std::string::npos);
    EXPECT_NE(home.Read("Favorites/moved.url").find("URL=" + server.Url("/ok?new")),
              std::string::npos);
}

}  // namespace
