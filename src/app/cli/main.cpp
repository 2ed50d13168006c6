// zorvane-cli: headless commands on the core.
#include <cstdio>
#include <cstring>

#include "app/cli/commands.h"
#include "settings/option.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zorvane-cli [--options FILE] tree FOLDER\n"
                 "       zorvane-cli [--options FILE] check [OPTIONS] FOLDER\n"
                 "--options FILE reads the settings from FILE instead of the program's options\n"
                 "file (a missing FILE means the defaults); it is never written.\n");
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
    if (std::strcmp(args[0], "tree") == 0) return zv::cli::RunTree(n, args);
    if (std::strcmp(args[0], "check") == 0) return zv::cli::RunCheck(n, args);
    return Usage();
}
