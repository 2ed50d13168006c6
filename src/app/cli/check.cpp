// zorvane-cli check: checks every HTTP shortcut below a folder with the real scheduler.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/cli/check_output.h"
#include "app/cli/commands.h"
#include "app/cli/json.h"
#include "app/cli/listoptions.h"
#include "app/cli/printable.h"
#include "app/cli/redirects.h"
#include "check/results.h"
#include "check/retryafter.h"
#include "check/work.h"
#include "model/favorites.h"
#include "settings/option.h"

namespace zv::cli {
namespace {

const char* const CheckUsage =
    "usage: zorvane-cli check [OPTIONS] FOLDER\n"
    "Checks every http:// and https:// shortcut below FOLDER (all subfolders, in the order\n"
    "of the folder tree) and stores each result in its shortcut file, as the program's\n"
    "list-wide check does. The options file's settings apply (zorvane-cli --options FILE\n"
    "check ... names the file); these override them for this run only (the options file\n"
    "is never written):\n"
    "  --threads N          probes at once, 1 to 100\n"
    "  --timeout S          time-out in seconds, 1 or more; the whole probe of a shortcut\n"
    "                       (redirects and GET retry included) ends by 3 x S\n"
    "  --no-get             no GET retry after an invalid HEAD answer\n"
    "  --proxy HOST:PORT    send plain-HTTP requests through this proxy\n"
    "  --no-save            do not write results into the shortcut files\n"
    "These are off unless given:\n"
    "  --redirects          after the check, list each shortcut whose URL answered with a\n"
    "                       redirect: redirect<TAB>PATH<TAB>URL<TAB>FIRST STATUS<TAB>\n"
    "                       FINAL URL<TAB>VERDICT\n"
    "  --fix-redirects      the same, and rewrite the URL of each shortcut whose redirects\n"
    "                       were all permanent (301, 308) and whose final answer was valid:\n"
    "                       rewritten<TAB>PATH<TAB>OLD URL<TAB>NEW URL (never a read-only\n"
    "                       shortcut; one on a read-only file system is named on standard\n"
    "                       error as not rewritten, exit 3; nothing after Ctrl+C)\n"
    "  --per-host N         at most N probes at once against one host name\n"
    "  --retry-after        a 429 or 503 answer with a Retry-After of at most the time-out\n"
    "                       waits that long and probes once more; the first answer stays\n"
    "                       unless the second is valid\n"
    "  --format json        JSON lines instead of tab-separated ones (see the manual page)\n"
    "  --exclude PATTERN    leave out the folders and shortcuts whose path below FOLDER\n"
    "                       matches the glob PATTERN (* matches / too); repeatable\n"
    "One line per shortcut when its probe ends: VERDICT<TAB>STATUS<TAB>URL, followed by\n"
    "<TAB>REASON when there was no answer and the connection said why (an untrusted\n"
    "certificate, a name that does not resolve); then a summary.\n"
    "On a terminal, standard error shows the progress and the time left. Ctrl+C stops the\n"
    "check: running probes end at once and what had arrived is kept; a shortcut without\n"
    "an answer yet keeps its earlier result and is not listed. The end-of-check\n"
    "action of the options (sound, power off, launch) is never run.\n"
    "A shortcut whose result could not be saved (full disk, read-only file system) is\n"
    "named on standard error; a read-only shortcut is not written and not named. A\n"
    "shortcut larger than 1 MiB (1048576 bytes) is not read, so not checked: named on\n"
    "standard error.\n"
    "Exit status: 0 every checked shortcut is valid, 1 some are not, 2 usage or I/O error\n"
    "(a folder that cannot be read or whose path is too long for the system is named on\n"
    "standard error) or no thread to be had for a probe (the rest is left unchecked),\n"
    "3 some results could not be saved or a URL not rewritten (also for want of a\n"
    "writable file system), 130 stopped by Ctrl+C (during the folder scan: before any\n"
    "probe).\n"
    "When several apply, the first in the order 130, 2, 3, 1 is given.\n";

int UsageError(const std::string& text) {
    std::fprintf(stderr, "zorvane-cli check: %s (see zorvane-cli check --help)\n", text.c_str());
    return 2;
}

bool ParseInt(const std::string& text, int lo, int hi, int32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    value = static_cast<int32_t>(v);
    return true;
}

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
        if (excludes.Excluded(entry->Path)) continue;
        if (entry->IsURL == 0) {
            if (EnterFolder(walk, entry->Path, "check", unlisted)) {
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
};

// Returns -1 to go on, else the exit code.
int ParseArgs(int argc, char** argv, TArgs& args) {
    bool haveFolder = false, endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool option = !endOfOptions && arg.size() > 1 && arg[0] == '-';
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v, error;
        const TTaken taken =
            option ? TakeListOption(argc, argv, i, args.list, true, error) : TTaken::No;
        if (taken == TTaken::Error) return UsageError(error);
        if (taken == TTaken::Yes) continue;
        if (!option) {
            if (haveFolder) return UsageError("only one FOLDER may be given");
            args.folder = arg;
            haveFolder = true;
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(CheckUsage, stdout);
            return 0;
        } else if (arg == "--threads") {
            if (!value(v) || !ParseInt(v, 1, 100, args.threads))
                return UsageError("--threads needs a number from 1 to 100");
        } else if (arg == "--timeout") {
            if (!value(v) || !ParseInt(v, 1, 24 * 60 * 60, args.timeout))
                return UsageError("--timeout needs a number of seconds from 1 to 86400");
        } else if (arg == "--no-get") {
            args.noGet = true;
        } else if (arg == "--no-save") {
            args.noSave = true;
        } else if (arg == "--redirects") {
            args.redirects = true;
        } else if (arg == "--fix-redirects") {
            args.redirects = args.fixRedirects = true;
        } else if (arg == "--retry-after") {
            args.retryAfter = true;
        } else if (arg == "--per-host") {
            if (!value(v) || !ParseInt(v, 1, 100, args.perHost))
                return UsageError("--per-host needs a number from 1 to 100");
        } else if (arg == "--proxy") {
            const size_t colon = value(v) ? v.rfind(':') : std::string::npos;
            int32_t port = 0;
            if (colon == std::string::npos || colon == 0 ||
                !ParseInt(v.substr(colon + 1), 1, 65535, port))
                return UsageError("--proxy needs HOST:PORT");
            args.proxyHost = v.substr(0, colon);
            args.proxyPort = std::to_string(port);
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (!haveFolder || args.folder.empty()) return UsageError("FOLDER is missing");
    return -1;
}

bool CheckFolder(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        std::fprintf(stderr, "zorvane-cli check: cannot open %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "zorvane-cli check: %s is not a folder\n", folder.c_str());
        return false;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        std::fprintf(stderr, "zorvane-cli check: cannot read %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return false;
    }
    closedir(dir);
    return true;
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
                // One Pump per completion message, as the main window does.
                for (uint64_t i = 0; i < messages; ++i) {
                    if (Work.Pump()) {
                        Work.Finish();
                        out.ClearProgress();
                        return !stopped;
                    }
                }
            }
        }
        out.ShowProgress();
    }
    return !stopped;
}

}  // namespace

int RunCheck(int argc, char** argv) {
    TArgs args;
    if (int code = ParseArgs(argc, argv, args); code >= 0) return code;
    if (!CheckFolder(args.folder)) return 2;

    LoadOptions(nullptr);
    if (args.threads > 0) Option.ThreadMaxNum = args.threads;
    if (args.timeout > 0) Option.CheckTimeOut = args.timeout;
    if (args.noGet) Option.AllowUseGET = false;
    if (args.noSave) Option.OffAutoSaveResult = true;
    if (!args.proxyHost.empty()) {
        Option.ProxyEnable = true;
        Option.ProxyName = args.proxyHost;
        Option.ProxyPort = args.proxyPort;
    }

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
    args.list.Excludes.SetRoot(root.Path);
    TWalkPath walk;
    walk.Enter(root.Path);
    std::vector<TURLInfo*> shortcuts;
    // Ctrl+C before the first worker starts: nothing is probed, so no stored result changes.
    int unlisted = 0;
    bool completed =
        CollectShortcuts(root, walk, signalFd, args.list.Excludes, shortcuts, unlisted) &&
        !Interrupted(signalFd);

    TOutput out;
    out.progress = isatty(STDERR_FILENO) != 0;
    if (args.list.Json) {
        out.print = [](const TURLInfo& entry, int32_t stat, int32_t status) {
            const TCheckResult result = entry.LockedResult();
            TJsonObject line;
            line.Text("type", "result")
                .Text("path", entry.Path)
                .Text("title", entry.Title)
                .Text("url", entry.URL)
                .Text("verdict", VerdictName(stat))
                .Text("verdict_text", StatText(stat))
                .Int("status", status)
                .Text("status_text", result.HTTPStatText)
                .Text("reason", result.Reason);
            std::fputs(line.Line().c_str(), stdout);
        };
    }
    std::vector<std::unique_ptr<TResultRow>> rows;
    for (TURLInfo* entry : shortcuts) {
        rows.push_back(std::make_unique<TResultRow>(entry, out));
        entry->Item = rows.back().get();
    }

    // Each completion message adds one to the eventfd's counter; it never blocks a worker.
    Work.Notify = [wakeFd](int msg, int wparam, int lparam) {
        if (msg != WM_APP_CHECKDONE || wparam != CheckDoneParam || lparam != CheckDoneParam) return;
        const uint64_t one = 1;
        while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    };

    int code = 0;
    TProbeFunc probe = ProbeURL;
    if (args.retryAfter) {
        // The same values the session takes from Option when the check starts.
        TRetryAfterRule rule;
        rule.MaxWaitSeconds = Option.CheckTimeOut < 1 ? 30 : Option.CheckTimeOut;
        rule.Save = !Option.OffAutoSaveResult;
        rule.Repairs = FileRepairsOf(Option);
        probe = RetryAfterProbe(probe, rule);
    }
    Work.Probe = ReportingProbe(probe);
    Work.PerHostMax = args.perHost;
    Work.ClearQueue();
    for (TURLInfo* entry : shortcuts) Work.AddItem(entry);
    if (completed && !shortcuts.empty()) {
        // Mode 1, the selection check: a headless run never sounds, powers off or launches.
        if (Work.Start(CheckModeSelection)) {
            completed = RunToEnd(wakeFd, signalFd, out);
        } else if (Work.UncheckedNum == 0) {
            std::fprintf(stderr, "zorvane-cli check: インターネット接続できません!!\n");
            code = 2;
        }
    }
    const int32_t unchecked = Work.UncheckedNum;
    const bool allSaved = ReportUnsaved(out, Work.Unsaved());
    Work.ClearQueue();
    Work.Notify = nullptr;
    Work.Probe = ProbeURL;
    Work.PerHostMax = 0;

    // After the check, when every save has been made: a rewrite never meets a save of
    // the same file.
    TRedirectRun redirects;
    redirects.Json = args.list.Json;
    redirects.Fix = args.fixRedirects && completed && unchecked == 0;
    if (code == 0 && args.redirects) ReportRedirects(shortcuts, redirects);

    if (code == 0) {
        if (args.list.Json) {
            TJsonObject summary;
            summary.Text("type", "summary")
                .Int("checked", out.checked)
                .Int("total", static_cast<int64_t>(shortcuts.size()))
                .Int("valid", out.counts[0])
                .Int("invalid", out.counts[1])
                .Int("no_response", out.counts[2])
                .Int("unchecked", unchecked)
                .Bool("stopped", !completed)
                .Int("unsaved", static_cast<int64_t>(Work.Unsaved().size()));
            if (args.redirects) summary.Int("redirected", redirects.Listed);
            if (args.fixRedirects) summary.Int("rewritten", redirects.Rewritten);
            std::fputs(summary.Line().c_str(), stdout);
        } else {
            std::printf("checked %d of %zu: %s %d, %s %d, %s %d\n", out.checked, shortcuts.size(),
                        StatText(StatValid), out.counts[0], StatText(StatInvalid), out.counts[1],
                        StatText(StatNoResponse), out.counts[2]);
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
            code = out.counts[1] + out.counts[2] > 0 ? 1 : 0;
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "zorvane-cli check: cannot write the output\n");
        if (code != 130) code = 2;
    }

    for (TURLInfo* entry : shortcuts) entry->Item = nullptr;
    ClearChildren(root);
    close(wakeFd);
    if (signalFd >= 0) close(signalFd);
    return code;
}

}  // namespace zv::cli
