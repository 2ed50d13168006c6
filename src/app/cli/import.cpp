// zorvane-cli import: a browser's bookmarks as a shortcut tree.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/printable.h"
#include "import/bookmarks.h"
#include "platform/paths.h"
#include "settings/option.h"

namespace zv::cli {
namespace {

int Fail(const std::string& text) {
    std::fprintf(stderr, "zorvane-cli import: %s\n", Printable(text).c_str());
    return 2;
}

// The whole source, refused before reading when it is no regular file or too large.
bool ReadSource(const std::string& path, std::string& text, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > MaxBookmarkFileBytes) {
        error = path + ": larger than 64 MiB, not read";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || text.size() > MaxBookmarkFileBytes) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace

int RunImport(const TCommandLine& commandLine) {
    const std::string source = commandLine.Operands[0];
    const bool dryRun = commandLine.Has("--dry-run");
    std::string into;
    if (const std::string* given = commandLine.Value("--into")) {
        into = *given;
    } else {
        LoadOptions(nullptr);
        into = Option.TopDirName;
    }
    if (into.empty())
        return UsageError(*commandLine.Command, "--into is missing and the options name no root");

    std::string text, error;
    if (!ReadSource(source, text, error)) return Fail(error);
    TBookmarkFormat format = DetectBookmarkFormat(text);
    if (const std::string* from = commandLine.Value("--from"))
        format = *from == "chromium" ? TBookmarkFormat::Chromium : TBookmarkFormat::HTML;
    TBookmark root;
    bool parsed = false;
    switch (format) {
        case TBookmarkFormat::Chromium:
            parsed = ParseChromiumBookmarks(text, root, error);
            break;
        case TBookmarkFormat::HTML:
            parsed = ParseHTMLBookmarks(text, root, error);
            break;
        case TBookmarkFormat::Unknown:
            error =
                "not a bookmark file (neither bookmark HTML nor Chromium JSON); --from names "
                "the kind";
            break;
    }
    if (!parsed) return Fail(source + ": " + error);

    if (!dryRun && !MakeFolders(into))
        return Fail("cannot make " + into + ": " + std::strerror(errno));
    TImportReport report;
    const bool written = ImportBookmarks(root, into, dryRun, report);
    std::string out;
    for (const TImportLine& line : report.Lines) {
        if (line.Imported)
            out += "imported\t" + Printable(line.Path) + "\t" + Printable(line.URL) + "\n";
        else
            out += "skipped\t" + Printable(line.Path) + "\t" + Printable(line.URL) + "\t" +
                   line.Reason + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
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
