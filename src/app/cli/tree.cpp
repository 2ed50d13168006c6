// zorvane-cli tree: prints a favorites folder as the folder tree shows it, fully expanded.
#include <cstdio>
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
            .Text("path", entry.Path())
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
        if (run.options.Excludes.Excluded(entry->Path())) continue;
        if (entry->IsURL == 0) {
            ++run.folders;
            // The output itself marks a folder reached again.
            const bool enter = EnterFolder(walk, entry->Path(), "tree", run.unlisted, false);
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

int RunTree(const TCommandLine& commandLine) {
    const std::string& folder = commandLine.Operands[0];
    TTreeRun run;
    run.options = ListOptionsOf(commandLine);
    if (!UsableFolder(folder, "tree")) return 2;

    LoadOptions(nullptr);  // the GUI's options file, e.g. OffAutoSaveResult
    run.scan.LoadResults = !Option.OffAutoSaveResult;
    TURLInfo root;
    InitFolder(root, folder);
    run.options.Excludes.SetRoot(root.Path());
    TWalkPath walk;
    walk.Enter(root.Path());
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
