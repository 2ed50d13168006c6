// zorvane-cli: headless commands on the core.
#include <cstdio>
#include <cstring>

#include "app/cli/commands.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zorvane-cli tree FOLDER | zorvane-cli check [OPTIONS] FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    if (std::strcmp(argv[1], "tree") == 0) return zv::cli::RunTree(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "check") == 0) return zv::cli::RunCheck(argc - 1, argv + 1);
    return Usage();
}
