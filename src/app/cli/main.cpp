// zorvane-cli: headless commands on the core.
#include <cstdio>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/options.h"
#include "settings/option.h"

namespace {

using zv::cli::TCommandLine;

// Every command of the table has its case (the compiler names one that has not).
int Run(const zv::cli::TCommandRow& command, const TCommandLine& line) {
    using namespace zv::cli;
    // Has no default label, so that the compiler can warn about a scope without a case. Global
    // belongs to options and to no row of the command table; it falls out to the usage status 2.
    switch (command.Scope) {
        case Tree:
            return RunTree(line);
        case Check:
            return RunCheck(line);
        case Duplicates:
            return RunDuplicates(line);
        case Export:
            return RunExport(line);
        case Set:
            return RunSet(line);
        case Get:
            return RunGet(line);
        case Import:
            return RunImport(line);
        case Rescue:
            return RunRescue(line);
        case Global:
            break;
    }
    return 2;
}

}  // namespace

// Parses in two passes: the global options up to the command's name, then the rest by that
// command's row. For "zorvane-cli --options a.ini check dir" the first pass leaves Next at 3, and
// the second starts at 4.
int main(int argc, char** argv) {
    using namespace zv::cli;
    const TCommandRow& global = GlobalScope();
    TCommandLine options;
    std::string error;
    if (!ParseCommandLine(global, argc, argv, 1, options, error)) return UsageError(global, error);
    // Help and version come before the search for a command, so both work without one.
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
    // Next equals argc when the first pass met no operand; argv must not be read at that index.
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
    return Run(*command, line);
}
