#pragma once
// Runs the built zorvane-cli (ZV_CLI_PATH) and collects its exit status and output.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/favtree.h"

namespace zv::test {

struct CliRun {
    int code = -1;
    std::string out, err;
    long maxRssKiB = 0;  // the program's peak resident memory
};

// The built program runs with options: an options file that the test made, or none
// (the defaults) unless the test brought its own copy of the program.
inline CliRun RunCli(const std::vector<std::string>& args, const std::string& exe = ZV_CLI_PATH,
                     const std::string& options = "") {
    TempFavorites scratch;
    const std::string outPath = scratch.Path("out"), errPath = scratch.Path("err");
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        // The built program would read the options file beside it; run on the defaults
        // unless the test brought its own copy of the program.
        std::string none = options.empty() ? scratch.Path("none.INI") : options;
        std::string flag = "--options";
        if (exe == ZV_CLI_PATH || !options.empty()) {
            argv.push_back(flag.data());
            argv.push_back(none.data());
        }
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    CliRun run;
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    run.maxRssKiB = usage.ru_maxrss;
    run.out = scratch.Read("out");
    run.err = scratch.Read("err");
    return run;
}

}  // namespace zv::test
