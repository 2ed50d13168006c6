#pragma once
// Subcommands of zorvane-cli. Each takes its parsed command line (see options.h) and
// returns the process exit code.

#include "app/cli/options.h"

namespace zv::cli {

int RunTree(const TCommandLine& commandLine);
int RunCheck(const TCommandLine& commandLine);
int RunExport(const TCommandLine& commandLine);
int RunDuplicates(const TCommandLine& commandLine);
int RunSet(const TCommandLine& commandLine);
int RunGet(const TCommandLine& commandLine);
int RunImport(const TCommandLine& commandLine);
int RunRescue(const TCommandLine& commandLine);

}  // namespace zv::cli
