// zorvane-cli import: a browser's bookmarks as a shortcut tree.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/printable.h"
#include "import/bookmarks.h"
#include "import/sources.h"
#include "platform/paths.h"
#include "settings/option.h"

namespace zv::cli {
namespace {

int Fail(const std::string& text) {
    std::fprintf(stderr, "zorvane-cli import: %s\n", Printable(text).c_str());
    return 2;
}

// HOME counts only as an absolute path. When it is unset, empty or relative, the password database
// entry of the real user is asked, and an empty string is returned when that gives nothing either.
std::string Home() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "";
}

// Collects the lines first and writes them in one call; the flush decides between 0 and 2. Finding
// no profile is not an error.
int ListProfiles(const std::string& home) {
    std::string out;
    for (const TBrowserProfile& profile : FindBrowserProfiles(home, UserConfigHome(home)))
        out += Printable(profile.Browser) + "\t" + Printable(profile.Name) + "\t" +
               Printable(profile.Bookmarks) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int RunImport(const TCommandLine& commandLine) {
    const std::string home = Home();
    // Handled before the test for SOURCE, because this is the one mode that runs without it.
    if (commandLine.Has("--list")) {
        if (!commandLine.Operands.empty())
            return UsageError(*commandLine.Command, "--list takes no SOURCE");
        return ListProfiles(home);
    }
    if (commandLine.Operands.empty())
        return UsageError(*commandLine.Command, "SOURCE is missing (or --list)");
    const std::string source = commandLine.Operands[0];
    const bool dryRun = commandLine.Has("--dry-run");
    std::string into;
    if (const std::string* given = commandLine.Value("--into")) {
        into = *given;
    } else {
        // The options file is needed only for the default target, so a given --into leaves it
        // unread.
        LoadOptions(nullptr);
        into = Option.TopDirName;
    }
    if (into.empty())
        return UsageError(*commandLine.Command, "--into is missing and the options name no root");

    // Stays Unknown when --from is left out, which leaves the format to be told from the source.
    // The parser admits three words, so the last branch below means "html".
    TBookmarkFormat from = TBookmarkFormat::Unknown;
    if (const std::string* given = commandLine.Value("--from"))
        from = *given == "firefox"    ? TBookmarkFormat::Firefox
               : *given == "chromium" ? TBookmarkFormat::Chromium
                                      : TBookmarkFormat::HTML;
    TBookmark root;
    std::string error;
    // The source is loaded before any folder is made, so a bad SOURCE leaves the target as it was.
    if (!LoadBookmarkSource(source, from, home, root, error, UserConfigHome(home)))
        return Fail(error);

    // A dry run must not create the target either, hence the test before the call.
    if (!dryRun && !MakeFolders(into))
        return Fail("cannot make " + into + ": " + std::strerror(errno));
    TImportReport report;
    // The report is printed even when this fails: the lines tell what was done up to then, and the
    // error follows with exit status 1 instead of the 2 used above.
    const bool written = ImportBookmarks(root, into, dryRun, report);
    std::string out;
    for (const TImportLine& line : report.Lines) {
        if (line.Imported)
            out += "imported\t" + Printable(line.Path) + "\t" + Printable(line.URL) + "\n";
        else
            out += "skipped\t" + Printable(line.Path) + "\t" + Printable(line.URL) + "\t" +
                   SkipReasonText(line.Why) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    // Goes to standard error, so that standard output holds nothing but the tab-separated lines a
    // script reads.
    std::fprintf(stderr, "zorvane-cli import: %s%d shortcuts in %d folders, skipped %d\n",
                 dryRun ? "would import " : "imported ", report.Shortcuts, report.Folders,
                 report.Skipped);
    if (!written) {
        std::fprintf(stderr, "zorvane-cli import: %s\n", Printable(report.Error).c_str());
        return 1;
    }
    return 0;
}

}  // namespace zv::cli
