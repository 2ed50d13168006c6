// zorvane-cli check: checks every HTTP shortcut below a folder with the real scheduler.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/cli/check_output.h"
#include "app/cli/commands.h"
#include "app/cli/json.h"
#include "app/cli/listoptions.h"
#include "app/cli/printable.h"
#include "app/cli/redirects.h"
#include "check/probe.h"
#include "check/results.h"
#include "check/work.h"
#include "model/favorites.h"
#include "model/storedresult.h"
#include "settings/option.h"

namespace zv::cli {
namespace {

// True when Ctrl+C is waiting on the signalfd; never blocks.
bool Interrupted(int signalFd) {
    pollfd fd{signalFd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

// False when Ctrl+C came first: a large tree takes a while, and the check must not start.
// unlisted counts the folders that cannot be read or whose paths are too long for the
// system to list.
bool CollectShortcuts(TURLInfo& folder, TWalkPath& walk, int signalFd, const TExcludes& excludes,
                      std::vector<TURLInfo*>& found, int& unlisted) {
    if (Interrupted(signalFd)) return false;
    LoadChildren(folder, {.LoadResults = !Option.OffAutoSaveResult});
    if (NoteUnlisted(folder, "check")) ++unlisted;
    for (const auto& child : folder.Children) {
        TURLInfo* entry = child.get();
        if (excludes.Excluded(entry->Path())) continue;
        if (entry->IsURL == 0) {
            if (EnterFolder(walk, entry->Path(), "check", unlisted)) {
                const bool done =
                    CollectShortcuts(*entry, walk, signalFd, excludes, found, unlisted);
                walk.Leave();
                if (!done) return false;
            }
        } else if (entry->IsHTTP) {
            found.push_back(entry);
        } else {
            NoteTooLarge(*entry, "check");
        }
    }
    return true;
}

struct TArgs {
    std::string folder;
    int32_t threads = -1, timeout = -1;
    bool noGet = false, noSave = false;
    std::string proxyHost, proxyPort;
    TListOptions list;
    bool redirects = false, fixRedirects = false, retryAfter = false;
    int32_t perHost = 0;
    bool soft404 = false;
};

// The parser has checked every value.
TArgs ArgsOf(const TCommandLine& commandLine) {
    TArgs args;
    args.folder = commandLine.Operands[0];
    args.threads = commandLine.Number("--threads", -1);
    args.timeout = commandLine.Number("--timeout", -1);
    args.noGet = commandLine.Has("--no-get");
    args.noSave = commandLine.Has("--no-save");
    if (const std::string* proxy = commandLine.Value("--proxy"))
        SplitHostPort(*proxy, args.proxyHost, args.proxyPort);
    args.list = ListOptionsOf(commandLine);
    args.fixRedirects = commandLine.Has("--fix-redirects");
    args.redirects = args.fixRedirects || commandLine.Has("--redirects");
    args.retryAfter = commandLine.Has("--retry-after");
    args.perHost = commandLine.Number("--per-host", 0);
    args.soft404 = commandLine.Has("--soft404");
    return args;
}

// Runs the queued check to its end on this thread. Returns false when it was stopped;
// signalFd is then closed and -1.
bool RunToEnd(int wakeFd, int& signalFd, TOutput& out) {
    bool stopped = false;
    out.ShowProgress();
    for (;;) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
        const int n = poll(fds, signalFd >= 0 ? 2 : 1, out.progress ? 1000 : -1);
        if (n < 0 && errno != EINTR) break;  // cannot wait: leave the rest to exit
        if (signalFd >= 0 && (fds[1].revents & POLLIN)) {
            signalfd_siginfo info;
            [[maybe_unused]] ssize_t r = read(signalFd, &info, sizeof info);
            Work.Stop();
            stopped = true;
            // A second Ctrl+C ends the program the usual way; every file write is atomic.
            close(signalFd);
            signalFd = -1;
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGINT);
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        }
        if (fds[0].revents & POLLIN) {
            uint64_t messages = 0;
            if (read(wakeFd, &messages, sizeof messages) == sizeof messages) {
                // Each completion message handled as the main window handles it.
                for (uint64_t i = 0; i < messages; ++i)
                    if (Work.HandleCompletion([&out] { out.ClearProgress(); })) return !stopped;
            }
        }
        out.ShowProgress();
    }
    return !stopped;
}

}  // namespace

int RunCheck(const TCommandLine& commandLine) {
    TArgs args = ArgsOf(commandLine);
    if (!UsableFolder(args.folder, "check")) return 2;

    // The options file's check, with this run's overrides; the options stay as read.
    LoadOptions(nullptr);
    // Mode 1, the selection check: a headless run never sounds, powers off or launches.
    TCheckConfig config = CheckConfigOf(Option, CheckModeSelection);
    if (args.threads > 0) config.ThreadMax = args.threads;
    if (args.timeout > 0) config.TimeOutSeconds = args.timeout;
    if (args.noGet) config.AllowUseGET = false;
    if (args.noSave) config.SaveResults = false;
    if (!args.proxyHost.empty()) {
        config.UseProxy = true;
        config.ProxyName = args.proxyHost;
        config.ProxyPort = args.proxyPort;
    }
    config.PerHostMax = args.perHost;
    config.RetryAfter = args.retryAfter;
    if (args.soft404) config.Soft404 = true;

    // Ctrl+C arrives through a signalfd: blocked here before any thread exists, so every
    // worker inherits the block and only this loop sees it.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    int signalFd = signalfd(-1, &interrupt, SFD_CLOEXEC);
    const int wakeFd = eventfd(0, EFD_CLOEXEC);
    if (signalFd < 0 || wakeFd < 0) {
        std::fprintf(stderr, "zorvane-cli check: %s\n", std::strerror(errno));
        return 2;
    }

    TURLInfo root;
    InitFolder(root, args.folder);
    args.list.Excludes.SetRoot(root.Path());
    TWalkPath walk;
    walk.Enter(root.Path());
    std::vector<TURLInfo*> shortcuts;
    // Ctrl+C before the first worker starts: nothing is probed, so no stored result changes.
    int unlisted = 0;
    bool completed =
        CollectShortcuts(root, walk, signalFd, args.list.Excludes, shortcuts, unlisted) &&
        !Interrupted(signalFd);

    TOutput out;
    out.progress = isatty(STDERR_FILENO) != 0;
    out.suspectColumn = config.Soft404;
    if (args.list.Json) {
        out.print = [soft404 = config.Soft404](const TURLInfo& entry, int32_t stat,
                                               int32_t status) {
            const TCheckResult result = entry.LockedResult();
            TJsonObject line;
            line.Text("type", "result")
                .Text("path", entry.Path())
                .Text("title", entry.Title)
                .Text("url", entry.URL)
                .Text("verdict", VerdictName(stat))
                .Text("verdict_text", StatText(stat))
                .Int("status", status)
                .Text("status_text", result.HTTPStatText)
                .Text("reason", result.Reason);
            // Only when the signs were looked for, as "redirected" of the summary.
            if (soft404 && result.Suspect != SuspectNone)
                line.Text("suspect", SuspectName(result.Suspect));
            else if (soft404)
                line.Null("suspect");
            std::fputs(line.Line().c_str(), stdout);
        };
    }
    // What each entry's probes saw on the way, in the order of the shortcuts.
    // Kept only for the redirect report: 100,000 entries cost some 10 MB of them.
    std::vector<TTracedEntry> traced(args.redirects ? shortcuts.size() : 0);
    std::unordered_map<const TURLInfo*, size_t> position;
    for (size_t i = 0; i < traced.size(); ++i) {
        traced[i].Entry = shortcuts[i];
        position[shortcuts[i]] = i;
    }
    config.EntryDone = [&](TURLInfo& entry, const TProbeTrace& trace) {
        out.EntryDone(entry);
        if (!traced.empty()) traced[position.at(&entry)].Trace = trace;
    };

    // Each completion message adds one to the eventfd's counter; it never blocks a worker.
    Work.Notify = [wakeFd](int msg, int wparam, int lparam) {
        if (msg != WM_APP_CHECKDONE || wparam != CheckDoneParam || lparam != CheckDoneParam) return;
        const uint64_t one = 1;
        while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    };

    int code = 0;
    Work.ClearQueue();
    for (TURLInfo* entry : shortcuts) Work.AddItem(entry);
    if (completed && !shortcuts.empty()) {
        if (Work.Start(config)) {
            completed = RunToEnd(wakeFd, signalFd, out);
        } else if (Work.UncheckedNum == 0) {
            std::fprintf(stderr, "zorvane-cli check: インターネット接続できません!!\n");
            code = 2;
        }
    }
    Work.WaitRetired();
    const int32_t unchecked = Work.UncheckedNum;
    const bool allSaved = ReportUnsaved(out, Work.Unsaved());
    Work.ClearQueue();
    Work.Notify = nullptr;

    // After the check, when every save has been made: a rewrite never meets a save of
    // the same file.
    TRedirectRun redirects;
    redirects.Json = args.list.Json;
    redirects.Fix = args.fixRedirects && completed && unchecked == 0;
    if (code == 0 && args.redirects) ReportRedirects(traced, redirects);

    if (code == 0) {
        if (args.list.Json) {
            TJsonObject summary;
            summary.Text("type", "summary")
                .Int("checked", out.tally.Checked)
                .Int("total", static_cast<int64_t>(shortcuts.size()))
                .Int("valid", out.tally.Valid)
                .Int("invalid", out.tally.Invalid)
                .Int("no_response", out.tally.NoResponse)
                .Int("unchecked", unchecked)
                .Bool("stopped", !completed)
                .Int("unsaved", static_cast<int64_t>(Work.Unsaved().size()));
            if (config.Soft404) summary.Int("suspect", out.suspects);
            if (args.redirects) summary.Int("redirected", redirects.Listed);
            if (args.fixRedirects) summary.Int("rewritten", redirects.Rewritten);
            std::fputs(summary.Line().c_str(), stdout);
        } else {
            std::printf(
                "%s\n",
                CheckSummaryText(out.tally, static_cast<int64_t>(shortcuts.size())).c_str());
            if (args.fixRedirects) std::printf("rewritten %d\n", redirects.Rewritten);
        }
        if (!completed) {
            code = 130;
        } else if (unchecked > 0) {
            // The system had no thread left for a worker: the check ended early.
            std::fprintf(stderr,
                         "zorvane-cli check: スレッドを作成できないため、%d "
                         "件をチェックできませんでした!!\n",
                         unchecked);
            code = 2;
        } else if (unlisted > 0) {
            code = 2;  // part of the tree could not be read (named on standard error)
        } else if (!allSaved || redirects.Failed) {
            code = 3;
        } else {
            code = out.tally.Invalid + out.tally.NoResponse > 0 ? 1 : 0;
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "zorvane-cli check: cannot write the output\n");
        if (code != 130) code = 2;
    }

    ClearChildren(root);
    close(wakeFd);
    if (signalFd >= 0) close(signalFd);
    return code;
}

}  // namespace zv::cli
