// zorvane-cli duplicates: shortcuts whose URLs a browser would take for the same address.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/json.h"
#include "app/cli/listoptions.h"
#include "app/cli/printable.h"
#include "model/favorites.h"
#include "model/urlnorm.h"
#include "settings/option.h"

namespace zv::cli {
namespace {

const char* const DuplicatesUsage =
    "usage: zorvane-cli duplicates [--format text|json] [--exclude PATTERN]... [FOLDER]\n"
    "Lists the groups of shortcuts below FOLDER (default: the root folder of the options\n"
    "file) whose URLs are the same address once scheme and host are in lower case, a\n"
    "default port (80 for http, 443 for https) and an empty port are left out, an empty\n"
    "path is \"/\" and the fragment (#...) is dropped; path and query are compared as\n"
    "written. Shortcuts without a URL are left out. Groups come in the order of the\n"
    "folder tree, by their first shortcut; one line per shortcut:\n"
    "  GROUP<TAB>PATH<TAB>URL    (GROUP numbers the groups from 1)\n"
    "then a summary line (duplicate groups G, shortcuts in them N, scanned M). Control\n"
    "characters print as '?'. Nothing is written to any file.\n"
    "  --format json       one JSON object per line instead (see the manual page):\n"
    "                      {\"type\":\"duplicate\",\"group\",\"key\",\"path\",\"title\",\"url\"},\n"
    "                      then {\"type\":\"summary\",\"groups\",\"shortcuts\",\"scanned\"}\n"
    "  --exclude PATTERN   leave out the folders and shortcuts whose path below FOLDER\n"
    "                      matches the glob PATTERN (* matches / too); repeatable\n"
    "Exit status: 0 no duplicates, 1 some, 2 usage error, FOLDER unreadable, a folder whose\n"
    "path is too long for the system (named on standard error) or the output could not be\n"
    "written.\n";

int Fail(const std::string& text) {
    std::fprintf(stderr, "zorvane-cli duplicates: %s\n", Printable(text).c_str());
    return 2;
}

int UsageError(const std::string& text) {
    return Fail(text + " (see zorvane-cli duplicates --help)");
}

struct TShortcut {
    std::string Path, Title, URL, Key;
};

void Collect(TURLInfo& folder, TWalkPath& walk, const TExcludes& excludes,
             std::vector<TShortcut>& found, int& tooLong) {
    // Only URLs are compared: the stored results are not read.
    LoadChildren(folder, {.LoadResults = false});
    for (const auto& child : folder.Children) {
        TURLInfo* entry = child.get();
        if (excludes.Excluded(entry->Path)) continue;
        if (entry->IsURL == 0) {
            if (EnterFolder(walk, entry->Path, "duplicates", tooLong)) {
                Collect(*entry, walk, excludes, found, tooLong);
                walk.Leave();
                ClearChildren(*entry);  // only the texts are kept
            }
        } else if (!entry->URL.empty()) {
            found.push_back({entry->Path, entry->Title, entry->URL, NormalizedURL(entry->URL)});
        }
    }
}

}  // namespace

int RunDuplicates(int argc, char** argv) {
    std::string folder;
    bool haveFolder = false, endOfOptions = false;
    TListOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string error;
        const TTaken taken =
            endOfOptions ? TTaken::No : TakeListOption(argc, argv, i, options, true, error);
        if (taken == TTaken::Error) return UsageError(error);
        if (taken == TTaken::Yes) continue;
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            if (haveFolder) return UsageError("only one FOLDER may be given");
            folder = arg;
            haveFolder = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(DuplicatesUsage, stdout);
            return 0;
        } else if (arg == "--") {
            endOfOptions = true;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    LoadOptions(nullptr);
    if (!haveFolder) folder = Option.TopDirName;
    if (folder.empty()) return UsageError("FOLDER is missing and the options name no root");
    if (const std::string error = FolderError(folder); !error.empty()) return Fail(error);

    TURLInfo root;
    InitFolder(root, folder);
    options.Excludes.SetRoot(root.Path);
    TWalkPath walk;
    walk.Enter(root.Path);
    std::vector<TShortcut> shortcuts;
    int tooLong = 0;  // folders that could not be listed, named on standard error
    Collect(root, walk, options.Excludes, shortcuts, tooLong);
    ClearChildren(root);

    // Groups in the order of their first shortcut, members in tree order.
    std::unordered_map<std::string, size_t> groupOf;
    std::vector<std::vector<const TShortcut*>> groups;
    for (const TShortcut& s : shortcuts) {
        auto [it, added] = groupOf.try_emplace(s.Key, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(&s);
    }
    long groupCount = 0, members = 0;
    for (const auto& group : groups) {
        if (group.size() < 2) continue;
        ++groupCount;
        for (const TShortcut* s : group) {
            ++members;
            if (options.Json) {
                TJsonObject line;
                line.Text("type", "duplicate")
                    .Int("group", groupCount)
                    .Text("key", s->Key)
                    .Text("path", s->Path)
                    .Text("title", s->Title)
                    .Text("url", s->URL);
                std::fputs(line.Line().c_str(), stdout);
            } else {
                std::printf("%ld\t%s\t%s\n", groupCount, Printable(s->Path).c_str(),
                            Printable(s->URL).c_str());
            }
        }
    }
    if (options.Json) {
        TJsonObject summary;
        summary.Text("type", "summary")
            .Int("groups", groupCount)
            .Int("shortcuts", members)
            .Int("scanned", static_cast<int64_t>(shortcuts.size()));
        std::fputs(summary.Line().c_str(), stdout);
    } else {
        std::printf("duplicate groups %ld, shortcuts in them %ld, scanned %zu\n", groupCount,
                    members, shortcuts.size());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail("cannot write the output");
    if (tooLong > 0) return 2;
    return groupCount > 0 ? 1 : 0;
}

}  // namespace zv::cli
