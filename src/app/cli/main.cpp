// zorvane-cli: headless commands on the core.
#include <cstdio>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/options.h"
#include "settings/option.h"

namespace {

using zv::cli::TCommandLine;

int Run(const std::string& command, const TCommandLine& line) {
    if (command == "tree") return zv::cli::RunTree(line);
    if (command == "check") return zv::cli::RunCheck(line);
    if (command == "export") return zv::cli::RunExport(line);
    if (command == "duplicates") return zv::cli::RunDuplicates(line);
    if (command == "set") return zv::cli::RunSet(line);
    if (command == "get") return zv::cli::RunGet(line);
    return 2;  // every row of the command table has its line here
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zv::cli;
    const TCommandRow& global = GlobalScope();
    TCommandLine options;
    std::string error;
    if (!ParseCommandLine(global, argc, argv, 1, options, error)) return UsageError(global, error);
    if (options.Help) {
        std::fputs(HelpText(global).c_str(), stdout);
        return 0;
    }
    if (options.Has("--version")) {
        std::printf("zorvane-cli %s\n", ZV_VERSION);
        return 0;
    }
    // The commands' LoadOptions reads it.
    if (const std::string* file = options.Value("--options")) zv::Option.IniPath = *file;
    if (options.Next >= argc) return UsageError(global, "COMMAND is missing");
    const std::string name = argv[options.Next];
    const TCommandRow* command = FindCommand(name);
    if (!command) return UsageError(global, "unknown command \"" + name + "\"");

    TCommandLine line;
    if (!ParseCommandLine(*command, argc, argv, options.Next + 1, line, error))
        return UsageError(*command, error);
    if (line.Help) {
        std::fputs(HelpText(*command).c_str(), stdout);
        return 0;
    }
    return Run(name, line);
}
