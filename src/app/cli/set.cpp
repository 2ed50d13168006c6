// zorvane-cli set KEY=VALUE... and get KEY...: the options file through its key table.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "settings/option.h"

namespace zv::cli {

namespace {

const char* const SetUsage =
    "usage: zorvane-cli [--options FILE] set KEY=VALUE...\n"
    "Sets keys of the options file (zorvane.INI, or FILE) as the program reads them; every\n"
    "other line stays. KEY is a key of the file in any letter case. A switch takes 0 or 1,\n"
    "a number must lie in the key's range, TopDirName an existing folder (with\n"
    "OffSaveTopDirName=0). An unknown key or a value the program would not keep as given\n"
    "changes nothing. Exit status: 0 set, 1 the file cannot be written, 2 refused.\n";
const char* const GetUsage =
    "usage: zorvane-cli [--options FILE] get KEY...\n"
    "Prints each key's value as the program reads it, one a line (defaults and limits\n"
    "applied; TopDirName: the folder the program opens).\n";

bool WantsHelp(int argc, char** argv) {
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

}  // namespace

int RunSet(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        std::fputs(SetUsage, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(SetUsage, stderr);
        return 2;
    }
    const std::vector<std::string> assignments(argv + 1, argv + argc);
    std::string error;
    const TSetOptions result = SetOptionKeys(Option.IniPath, assignments, &error);
    if (result == TSetOptions::Set) return 0;
    std::fprintf(stderr, "zorvane-cli set: %s; nothing was changed\n", error.c_str());
    // A refused assignment is the caller's mistake (2, as for usage); a file that cannot
    // be written is not (1).
    return result == TSetOptions::Refused ? 2 : 1;
}

int RunGet(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        std::fputs(GetUsage, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(GetUsage, stderr);
        return 2;
    }
    LoadOptions(nullptr);
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string value, error;
        if (!GetOptionKey(Option, argv[i], value, &error)) {
            std::fprintf(stderr, "zorvane-cli get: %s\n", error.c_str());
            return 2;
        }
        out += value + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace zv::cli
