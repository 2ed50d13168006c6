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

// Returns the exit status for errors, so that a caller can return the call itself. It is 2 because
// 1 already means that duplicates were found.
int Fail(const std::string& text) {
    std::fprintf(stderr, "zorvane-cli duplicates: %s\n", Printable(text).c_str());
    return 2;
}

struct TShortcut {
    std::string Path, Title, URL, Key;
};

// Walks depth first. The caller has already entered folder in walk; each subfolder is entered,
// collected, left and freed before its next sibling, so found holds copies of the texts and no
// pointers into the tree.
void Collect(TURLInfo& folder, TWalkPath& walk, const TExcludes& excludes,
             std::vector<TShortcut>& found, int& unlisted) {
    // Only URLs are compared: the stored results are not read.
    LoadChildren(folder, {.LoadResults = false});
    if (NoteUnlisted(folder, "duplicates")) ++unlisted;
    for (const auto& child : folder.Children) {
        TURLInfo* entry = child.get();
        // Tested before EnterFolder, so an excluded folder is neither read nor able to count as
        // unlisted.
        if (excludes.Excluded(entry->Path())) continue;
        if (entry->IsURL == 0) {
            if (EnterFolder(walk, entry->Path(), "duplicates", unlisted)) {
                Collect(*entry, walk, excludes, found, unlisted);
                walk.Leave();
                ClearChildren(*entry);  // only the texts are kept
            }
            continue;
        }
        // The note does not raise unlisted, so a shortcut that is too large does not change the
        // exit status by itself.
        NoteTooLarge(*entry, "duplicates");
        if (!entry->URL.empty()) {
            found.push_back({entry->Path(), entry->Title, entry->URL, NormalizedURL(entry->URL)});
        }
    }
}

}  // namespace

int RunDuplicates(const TCommandLine& commandLine) {
    TListOptions options = ListOptionsOf(commandLine);
    LoadOptions(nullptr);
    const std::string folder =
        commandLine.Operands.empty() ? Option.TopDirName : commandLine.Operands[0];
    if (folder.empty())
        return UsageError(*commandLine.Command, "FOLDER is missing and the options name no root");
    if (!UsableFolder(folder, "duplicates")) return 2;

    TURLInfo root;
    InitFolder(root, folder);
    options.Excludes.SetRoot(root.Path());
    TWalkPath walk;
    walk.Enter(root.Path());
    std::vector<TShortcut> shortcuts;
    int unlisted = 0;  // folders that could not be listed, named on standard error
    Collect(root, walk, options.Excludes, shortcuts, unlisted);
    ClearChildren(root);

    // Groups in the order of their first shortcut, members in tree order.
    std::unordered_map<std::string, size_t> groupOf;
    // Holds pointers into shortcuts, which must not grow or be reordered from here on.
    std::vector<std::vector<const TShortcut*>> groups;
    for (const TShortcut& s : shortcuts) {
        // groups.size() is the index a new group is about to get. With the keys A, B, A the map
        // holds A as 0 and B as 1; the third shortcut finds 0 and joins groups[0].
        auto [it, added] = groupOf.try_emplace(s.Key, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(&s);
    }
    long groupCount = 0, members = 0;
    for (const auto& group : groups) {
        // A URL that occurs once is passed over before groupCount rises, so the printed group
        // numbers run from 1 without gaps.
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
    // Standard output is buffered, so a full disk may show only at the flush; ferror also catches
    // a write that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail("cannot write the output");
    // Comes before the test for duplicates: after an incomplete walk neither 0 nor 1 would be a
    // reliable answer.
    if (unlisted > 0) return 2;  // part of the tree was not compared
    return groupCount > 0 ? 1 : 0;
}

}  // namespace zv::cli
