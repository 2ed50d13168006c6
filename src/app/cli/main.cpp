// zorvane-cli: headless commands on the core.
#include <cstdio>
#include <cstring>

#include "app/cli/commands.h"
#include "settings/option.h"

namespace {

const char* const UsageText =
    "usage: zorvane-cli [--options FILE] tree [--format text|json] [--exclude PATTERN]... FOLDER\n"
    "       zorvane-cli [--options FILE] check [OPTIONS] FOLDER\n"
    "       zorvane-cli [--options FILE] duplicates [--format text|json]\n"
    "                   [--exclude PATTERN]... [FOLDER]\n"
    "       zorvane-cli [--options FILE] export --format text|html|csv [--output FILE]\n"
    "                   [--encoding cp932] [--exclude PATTERN]... [FOLDER]\n"
    "       zorvane-cli [--options FILE] set KEY=VALUE...\n"
    "       zorvane-cli [--options FILE] get KEY...\n"
    "       zorvane-cli --help | --version\n"
    "Keeps a folder tree of internet shortcut files (.url) and checks their links.\n"
    "  tree        print the folders and shortcuts below FOLDER with their stored verdicts\n"
    "  check       check every http:// and https:// shortcut below FOLDER\n"
    "  duplicates  list the shortcuts whose URLs are the same address\n"
    "  export      write the list of every shortcut as text, HTML or CSV\n"
    "  set         set keys of the options file, refusing unknown keys and values it would\n"
    "              not keep as given\n"
    "  get         print keys of the options file as the program reads them\n"
    "zorvane-cli COMMAND --help describes a command.\n"
    "--options FILE reads the settings from FILE instead of the program's options\n"
    "file (a missing FILE means the defaults); only set writes it.\n";

int Usage() {
    std::fputs(UsageText, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "--options") == 0) {
        if (first + 1 >= argc || argv[first + 1][0] == '\0') return Usage();
        // The subcommands' LoadOptions reads it.
        zv::Option.IniPath = argv[first + 1];
        first += 2;
    }
    if (first >= argc) return Usage();
    const int n = argc - first;
    char** args = argv + first;
    if (std::strcmp(args[0], "--help") == 0 || std::strcmp(args[0], "-h") == 0) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (std::strcmp(args[0], "--version") == 0) {
        std::printf("zorvane-cli %s\n", ZV_VERSION);
        return 0;
    }
    if (std::strcmp(args[0], "tree") == 0) return zv::cli::RunTree(n, args);
    if (std::strcmp(args[0], "check") == 0) return zv::cli::RunCheck(n, args);
    if (std::strcmp(args[0], "export") == 0) return zv::cli::RunExport(n, args);
    if (std::strcmp(args[0], "duplicates") == 0) return zv::cli::RunDuplicates(n, args);
    if (std::strcmp(args[0], "set") == 0) return zv::cli::RunSet(n, args);
    if (std::strcmp(args[0], "get") == 0) return zv::cli::RunGet(n, args);
    return Usage();
}
