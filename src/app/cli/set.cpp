// zorvane-cli set KEY=VALUE... and get KEY...: the options file through its key table.
#include <cstdio>
#include <string>

#include "app/cli/commands.h"
#include "settings/option.h"

namespace zv::cli {

int RunSet(const TCommandLine& commandLine) {
    std::string error;
    const TSetOptions result = SetOptionKeys(Option.IniPath, commandLine.Operands, &error);
    if (result == TSetOptions::Set) return 0;
    std::fprintf(stderr, "zorvane-cli set: %s; nothing was changed\n", error.c_str());
    // A refused assignment is the caller's mistake (2, as for usage); a file that cannot
    // be written is not (1).
    return result == TSetOptions::Refused ? 2 : 1;
}

int RunGet(const TCommandLine& commandLine) {
    LoadOptions(nullptr);
    std::string out;
    for (const std::string& key : commandLine.Operands) {
        std::string value, error;
        if (!GetOptionKey(Option, key, value, &error)) {
            std::fprintf(stderr, "zorvane-cli get: %s\n", error.c_str());
            return 2;
        }
        out += value + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace zv::cli
