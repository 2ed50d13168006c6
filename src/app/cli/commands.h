#pragma once
// Subcommands of zorvane-cli. Each returns the process exit code.

namespace zv::cli {

int RunTree(int argc, char** argv);        // argv[0] is "tree"
int RunCheck(int argc, char** argv);       // argv[0] is "check"
int RunExport(int argc, char** argv);      // argv[0] is "export"
int RunDuplicates(int argc, char** argv);  // argv[0] is "duplicates"
int RunSet(int argc, char** argv);         // argv[0] is "set"
int RunGet(int argc, char** argv);         // argv[0] is "get"

}  // namespace zv::cli
