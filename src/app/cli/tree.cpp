// zorvane-cli tree: prints a favorites folder as the folder tree shows it, fully expanded.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/json.h"
#include "app/cli/listoptions.h"
#include "app/cli/printable.h"
#include "check/results.h"
#include "model/favorites.h"
#include "settings/option.h"

namespace zv::cli {
namespace {

const char* const TreeUsage =
    "usage: zorvane-cli tree [--format text|json] [--exclude PATTERN]... FOLDER\n"
    "Prints every folder and shortcut below FOLDER, depth first, in the order of the\n"
    "folder tree (subfolders first, then shortcuts). FOLDER itself is not printed; its\n"
    "entries start at column 0 and each level below is indented by two blanks.\n"
    "  folder:    TITLE/\n"
    "  shortcut:  TITLE<TAB>URL<TAB>VERDICT (from the results stored in the file)\n"
    "Control characters in titles and URLs print as '?'. Each real folder is entered once:\n"
    "one reached again through a symbolic link is printed but not entered, as\n"
    "  TITLE/<TAB>(reached again, not entered)\n"
    "A folder that cannot be read and a shortcut larger than 1 MiB (1048576 bytes, not\n"
    "read) are printed as well and named on standard error.\n"
    "Nothing is written to any file.\n"
    "  --format json       one JSON object per line instead (see the manual page):\n"
    "                      {\"type\":\"folder\"|\"shortcut\",\"path\",\"title\",\"depth\",...},\n"
    "                      then {\"type\":\"summary\",\"folders\",\"shortcuts\"}\n"
    "  --exclude PATTERN   leave out the folders and shortcuts whose path below FOLDER\n"
    "                      matches the glob PATTERN (* matches / too); repeatable\n"
    "Exit status: 0 done, 1 output failed, 2 usage error, FOLDER unreadable, or a folder\n"
    "below it that cannot be read or whose path is too long for the system (named on\n"
    "standard error).\n";

int UsageError(const char* text) {
    std::fprintf(stderr, "zorvane-cli tree: %s (see zorvane-cli tree --help)\n", text);
    return 2;
}

struct TTreeRun {
    std::FILE* out = stdout;
    TListOptions options;
    TScanRule scan;
    long folders = 0, shortcuts = 0;
    int unlisted = 0;  // folders that cannot be read or whose paths are too long to be listed
};

// again: a folder this walk had entered before, through another link.
void PrintEntry(TTreeRun& run, const TURLInfo& entry, int depth, bool entered, bool again) {
    if (run.options.Json) {
        TJsonObject line;
        line.Text("type", entry.IsURL == 0 ? "folder" : "shortcut")
            .Text("path", entry.Path)
            .Text("title", entry.Title)
            .Int("depth", depth);
        if (entry.IsURL == 0) {
            line.Bool("entered", entered).Bool("reached_again", again);
        } else {
            line.Text("url", entry.URL)
                .Text("verdict", VerdictName(entry.Stat))
                .Text("verdict_text", StatText(entry.Stat))
                .Int("status", entry.HTTPStat);
        }
        std::fputs(line.Line().c_str(), run.out);
        return;
    }
    for (int i = 0; i < depth; ++i) std::fputs("  ", run.out);
    std::fputs(Printable(entry.Title).c_str(), run.out);
    if (entry.IsURL == 0) {
        std::fputs(again ? "/\t(reached again, not entered)\n" : "/\n", run.out);
    } else {
        std::fputc('\t', run.out);
        std::fputs(Printable(entry.URL).c_str(), run.out);
        std::fputc('\t', run.out);
        std::fputs(StatText(entry.Stat), run.out);
        std::fputc('\n', run.out);
    }
}

void PrintFolder(TURLInfo& folder, int depth, TWalkPath& walk, TTreeRun& run) {
    LoadChildren(folder, run.scan);
    if (NoteUnlisted(folder, "tree")) ++run.unlisted;
    for (const auto& child : folder.Children) {
        TURLInfo* entry = child.get();
        if (run.options.Excludes.Excluded(entry->Path)) continue;
        if (entry->IsURL == 0) {
            ++run.folders;
            // The output itself marks a folder reached again.
            const bool enter = EnterFolder(walk, entry->Path, "tree", run.unlisted, false);
            PrintEntry(run, *entry, depth, enter, !enter && walk.Again());
            if (enter) {
                PrintFolder(*entry, depth + 1, walk, run);
                walk.Leave();
                // Printed subtrees are freed at once, so memory follows the depth only.
                ClearChildren(*entry);
            }
        } else {
            ++run.shortcuts;
            NoteTooLarge(*entry, "tree");
            PrintEntry(run, *entry, depth, false, false);
        }
    }
}

}  // namespace

int RunTree(int argc, char** argv) {
    std::string folder;
    bool haveFolder = false, endOfOptions = false;
    TTreeRun run;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!endOfOptions && (arg == "--help" || arg == "-h")) {
            std::fputs(TreeUsage, stdout);
            return 0;
        }
        std::string error;
        const TTaken taken =
            endOfOptions ? TTaken::No : TakeListOption(argc, argv, i, run.options, true, error);
        if (taken == TTaken::Error) return UsageError(error.c_str());
        if (taken == TTaken::Yes) continue;
        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && arg.size() > 1 && arg[0] == '-') {
            return UsageError(("unknown option " + arg).c_str());
        } else if (haveFolder) {
            return UsageError("only one FOLDER may be given");
        } else {
            folder = arg;
            haveFolder = true;
        }
    }
    if (!haveFolder || folder.empty()) return UsageError("FOLDER is missing");

    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        std::fprintf(stderr, "zorvane-cli tree: cannot open %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 2;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "zorvane-cli tree: %s is not a folder\n", folder.c_str());
        return 2;
    }
    if (DIR* dir = opendir(folder.c_str())) {
        closedir(dir);
    } else {
        std::fprintf(stderr, "zorvane-cli tree: cannot read %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 2;
    }

    LoadOptions(nullptr);  // the GUI's options file, e.g. OffAutoSaveResult
    run.scan.LoadResults = !Option.OffAutoSaveResult;
    TURLInfo root;
    InitFolder(root, folder);
    run.options.Excludes.SetRoot(root.Path);
    TWalkPath walk;
    walk.Enter(root.Path);
    PrintFolder(root, 0, walk, run);
    ClearChildren(root);
    if (run.options.Json) {
        TJsonObject summary;
        summary.Text("type", "summary").Int("folders", run.folders).Int("shortcuts", run.shortcuts);
        std::fputs(summary.Line().c_str(), stdout);
    }

    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "zorvane-cli tree: cannot write the output\n");
        return 1;
    }
    if (run.unlisted) return 2;  // part of the tree could not be read
    return 0;
}

}  // namespace zv::cli
