// zorvane-cli rescue: the archived copies of the dead shortcuts below a folder, and
// pointing the shortcuts at them (--fix) and back (--undo).
#include "rescue/rescue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/json.h"
#include "app/cli/listoptions.h"
#include "app/cli/printable.h"
#include "check/work.h"
#include "model/favorites.h"
#include "settings/option.h"

namespace zv::cli {
namespace {

// Goes to the shared walk helpers, which take the command's name; Note and the write error at the
// end of RunRescue spell the name out themselves, so a rename has to touch those too.
constexpr const char* kCommand = "rescue";

// Entry is not owned: it points into the tree below RunRescue's root and is valid until that tree
// is cleared. Keys are read once, when the candidate is chosen, and their LastWorked goes into the
// lookup.
struct TCandidate {
    TURLInfo* Entry = nullptr;
    TRescueKeys Keys;
};

// Every shortcut below folder with a URL, in the order of the tree (unlisted counts the
// folders that cannot be read or whose paths are too long).
void Collect(TURLInfo& folder, TWalkPath& walk, const TExcludes& excludes,
             std::vector<TURLInfo*>& found, int& unlisted) {
    // Results are loaded whatever the options say, because RunRescue picks the dead shortcuts by
    // the verdict in Stat.
    LoadChildren(folder, {.LoadResults = true});
    if (NoteUnlisted(folder, kCommand)) ++unlisted;
    for (const auto& child : folder.Children) {
        TURLInfo* entry = child.get();
        // An excluded folder is skipped with all that lies below it, and since it is never opened
        // it cannot add to unlisted.
        if (excludes.Excluded(entry->Path())) continue;
        if (entry->IsURL == 0) {
            // Leave must match a successful EnterFolder, so it is called only inside this branch;
            // a folder that was refused is not on the walk.
            if (EnterFolder(walk, entry->Path(), kCommand, unlisted)) {
                Collect(*entry, walk, excludes, found, unlisted);
                walk.Leave();
            }
        } else if (!entry->URL.empty()) {
            found.push_back(entry);
        } else {
            // A shortcut without a URL is never collected, so neither the lookup nor --undo sees
            // it.
            NoteTooLarge(*entry, kCommand);
        }
    }
}

// Notes go to stderr, which keeps stdout to result lines that a program can parse.
void Note(const TURLInfo& entry, const char* why) {
    std::fprintf(stderr, "zorvane-cli rescue: %s: %s\n", Printable(entry.Path()).c_str(), why);
}

// A note for each rewrite that was not made; true when it was a failure (exit 3) rather
// than the shortcut's own choice or another program's edit.
bool NoteNotRewritten(const TURLInfo& entry, TURLRewrite outcome) {
    switch (outcome) {
        case TURLRewrite::Rewritten:
            return false;
        case TURLRewrite::URLChanged:
            Note(entry, "URL changed since it was read, not rewritten");
            return false;
        case TURLRewrite::Gone:
            Note(entry, "gone since it was read, not rewritten");
            return false;
        case TURLRewrite::Failed:
            Note(entry, "URL could not be rewritten");
            return true;
    }
    // Reached only by a value outside the enumerators above, which counts as a failure.
    return true;
}

// Read-only shortcuts are never written; one on a read-only file system is a failure.
bool Writable(const TURLInfo& entry, bool& failed) {
    // The mount is tested before the file's own attribute, so a shortcut with both bits set counts
    // as a failure (exit 3) and not as a read-only shortcut that was left alone.
    if (entry.Attr > 0 && (entry.Attr & AttrReadOnlyMount)) {
        failed = true;
        Note(entry, "read-only file system, URL not rewritten");
        return false;
    }
    if (entry.Attr & AttrReadOnly) {
        Note(entry, "read-only, URL not rewritten");
        return false;
    }
    return true;
}

// Archived includes the rescued ones, and Dead is the sum of Archived, NotArchived and Errors: 10
// dead may be 6 archived, 3 not archived and 1 error, with 4 of the 6 rescued. RewriteFailed only
// affects the exit code.
struct TTally {
    int Dead = 0, Archived = 0, NotArchived = 0, Errors = 0, Rescued = 0, Restored = 0;
    bool RewriteFailed = false;
};

// The text form is type, path, URL and then the bare field values, separated by tabs, so the order
// of fields is part of the format. The title and the field names appear in JSON only.
void PrintLine(bool json, const char* type, const TURLInfo& entry,
               const std::vector<std::pair<const char*, std::string>>& fields) {
    if (json) {
        TJsonObject line;
        line.Text("type", type).Text("path", entry.Path()).Text("title", entry.Title);
        line.Text("url", entry.URL);
        for (const auto& [key, value] : fields) line.Text(key, value);
        std::fputs(line.Line().c_str(), stdout);
        return;
    }
    std::string text = type;
    text += "\t" + Printable(entry.Path()) + "\t" + Printable(entry.URL);
    for (const auto& field : fields) text += "\t" + Printable(field.second);
    std::printf("%s\n", text.c_str());
}

// Works on every collected shortcut that carries RescuedFrom, whatever its verdict, and needs no
// lookup.
void Undo(const std::vector<TURLInfo*>& shortcuts, bool json, TTally& tally) {
    for (TURLInfo* entry : shortcuts) {
        const TRescueKeys keys = ReadRescueKeys(entry->Path());
        // RescuedFrom is tested first, so a read-only shortcut that was never rescued causes no
        // note and no failure.
        if (!keys.RescuedFrom || !Writable(*entry, tally.RewriteFailed)) continue;
        const TURLRewrite done = UndoRescue(entry->Path(), entry->URL, *keys.RescuedFrom);
        if (NoteNotRewritten(*entry, done)) tally.RewriteFailed = true;
        if (done != TURLRewrite::Rewritten) continue;
        ++tally.Restored;
        // Printed before entry->URL is updated: the line shows the archived address as the URL and
        // the old one as restored_url.
        PrintLine(json, "restored", *entry, {{"restored_url", *keys.RescuedFrom}});
        entry->URL = *keys.RescuedFrom;
    }
}

// Looks the candidates up on workers threads, at most lanes at once, and hands each
// answer to done on this thread in the order of the candidates.
template <class TDone>
void LookUp(const TArchiveLookup& lookup, const std::vector<TCandidate>& candidates, int lanes,
            TDone done) {
    std::vector<TSnapshot> answers(candidates.size());
    std::vector<char> ready(candidates.size(), 0);
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // Never more threads than candidates: 8 lanes and 3 candidates give 3 threads, 0 lanes count
    // as 1, and an empty list starts none and skips both loops.
    const size_t count =
        std::min<size_t>(static_cast<size_t>(std::max(lanes, 1)), candidates.size());
    for (size_t w = 0; w < count; ++w) {
        workers.emplace_back([&] {
            // fetch_add gives each index to exactly one worker; a worker stops when its index lies
            // past the end.
            for (size_t i; (i = next.fetch_add(1)) < candidates.size();) {
                // The lookup runs outside the lock, otherwise the workers would take turns; the
                // lock covers just the handing over of the answer.
                TSnapshot answer =
                    lookup.Find(candidates[i].Entry->URL, candidates[i].Keys.LastWorked);
                std::lock_guard<std::mutex> guard(lock);
                answers[i] = std::move(answer);
                ready[i] = 1;
                changed.notify_one();
            }
        });
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Answers may arrive in any order. If the third comes first, it stays in answers until the
        // first two have been handed to done.
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return ready[i] != 0; });
        TSnapshot answer = std::move(answers[i]);
        // Unlocked before done, so that printing and rewriting do not hold up workers with answers
        // to store.
        guard.unlock();
        // done may change this entry's URL without a lock: its worker read the URL before setting
        // ready, and no other worker uses that entry.
        done(candidates[i], answer);
    }
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

// Exit codes: 0 for success, 1 for failed lookups, 2 for wrong usage, an unusable or partly
// unlisted folder or unwritable output, 3 for a failed rewrite. Operands[0] is read unchecked, so
// the command line must already hold a folder.
int RunRescue(const TCommandLine& commandLine) {
    const bool fix = commandLine.Has("--fix"), undo = commandLine.Has("--undo");
    if (fix && undo) return UsageError(*commandLine.Command, "--fix and --undo exclude each other");
    const std::string folder = commandLine.Operands[0];
    if (!UsableFolder(folder, kCommand)) return 2;
    TListOptions list = ListOptionsOf(commandLine);

    LoadOptions(nullptr);
    // Built after LoadOptions, so the options file supplies the defaults and the arguments below
    // override them. A --timeout of 0 or less leaves the file's value.
    TCheckConfig config = CheckConfigOf(Option, CheckModeSelection);
    if (const int32_t timeout = commandLine.Number("--timeout", -1); timeout > 0)
        config.TimeOutSeconds = timeout;
    if (const std::string* proxy = commandLine.Value("--proxy")) {
        config.UseProxy = SplitHostPort(*proxy, config.ProxyName, config.ProxyPort);
    }
    // Every lookup goes to the one host of the service, so the cap per host is the number
    // of lookups at once.
    const int lanes = commandLine.Number("--per-host", config.ThreadMax);
    // An empty service can come from the argument or from the options file; both end at the
    // default.
    std::string service = commandLine.ValueOr("--archive-service", Option.ArchiveService);
    if (service.empty()) service = DefaultArchiveService;

    TURLInfo root;
    InitFolder(root, folder);
    list.Excludes.SetRoot(root.Path());
    TWalkPath walk;
    // The root is entered here because Collect enters only the folders below the one it is given.
    walk.Enter(root.Path());
    std::vector<TURLInfo*> shortcuts;
    int unlisted = 0;
    Collect(root, walk, list.Excludes, shortcuts, unlisted);

    TTally tally;
    if (undo) {
        Undo(shortcuts, list.Json, tally);
    } else {
        std::vector<TCandidate> candidates;
        for (TURLInfo* entry : shortcuts) {
            if (!entry->IsHTTP || !IsDeadVerdict(entry->Stat)) continue;
            TCandidate candidate{entry, ReadRescueKeys(entry->Path())};
            // Also keeps such a shortcut out of Dead, even when its present URL has a dead
            // verdict.
            if (candidate.Keys.RescuedFrom) continue;  // pointed at its archived copy already
            candidates.push_back(std::move(candidate));
        }
        tally.Dead = static_cast<int>(candidates.size());
        TArchiveLookup lookup(service, config);
        // LookUp calls this on the main thread, one answer at a time, so the tally, the entries
        // and stdout need no lock.
        LookUp(lookup, candidates, lanes, [&](const TCandidate& c, const TSnapshot& snapshot) {
            TURLInfo& entry = *c.Entry;
            switch (snapshot.State) {
                case TArchiveState::NotArchived:
                    ++tally.NotArchived;
                    return PrintLine(list.Json, list.Json ? "not_archived" : "not-archived", entry,
                                     {});
                case TArchiveState::Error:
                    ++tally.Errors;
                    return PrintLine(list.Json, "error", entry, {{"reason", snapshot.Error}});
                case TArchiveState::Archived:
                    break;
            }
            ++tally.Archived;
            const std::vector<std::pair<const char*, std::string>> fields = {
                {"snapshot_url", snapshot.URL}, {"snapshot_time", IsoTime(snapshot.Timestamp)}};
            bool rescued = false;
            // Writable comes last because it writes notes and can set RewriteFailed: without
            // --fix, or when the URL is the snapshot's already, a read-only shortcut is no
            // concern.
            if (fix && snapshot.URL != entry.URL && Writable(entry, tally.RewriteFailed)) {
                const TURLRewrite done = PointAtSnapshot(entry.Path(), entry.URL, snapshot.URL);
                if (NoteNotRewritten(entry, done)) tally.RewriteFailed = true;
                rescued = done == TURLRewrite::Rewritten;
            }
            // A shortcut that --fix could not or need not rewrite is still listed as archived. The
            // line is printed before the URL changes, so it shows the dead URL beside its
            // snapshot.
            PrintLine(list.Json, rescued ? "rescued" : "archived", entry, fields);
            if (rescued) {
                ++tally.Rescued;
                entry.URL = snapshot.URL;
            }
        });
    }

    if (list.Json) {
        TJsonObject summary;
        summary.Text("type", "summary");
        if (undo) {
            summary.Int("restored", tally.Restored);
        } else {
            summary.Int("dead", tally.Dead)
                .Int("archived", tally.Archived)
                .Int("not_archived", tally.NotArchived)
                .Int("errors", tally.Errors);
            if (fix) summary.Int("rescued", tally.Rescued);
        }
        std::fputs(summary.Line().c_str(), stdout);
    } else if (undo) {
        std::printf("restored %d\n", tally.Restored);
    } else {
        std::printf("dead %d: archived %d, not archived %d, errors %d\n", tally.Dead,
                    tally.Archived, tally.NotArchived, tally.Errors);
        if (fix) std::printf("rescued %d\n", tally.Rescued);
    }

    int code = 0;
    // The first match wins: an incomplete walk hides a failed rewrite, and that hides failed
    // lookups.
    if (unlisted > 0)
        code = 2;
    else if (tally.RewriteFailed)
        code = 3;
    else if (tally.Errors > 0)
        code = 1;
    // Output is buffered, so a full disk may show only at this flush; ferror catches writes that
    // failed earlier. Either replaces the code chosen above.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "zorvane-cli rescue: cannot write the output\n");
        code = 2;
    }
    // Has to come after the last use of shortcuts and candidates, whose pointers lead into this
    // tree.
    ClearChildren(root);
    return code;
}

}  // namespace zv::cli
