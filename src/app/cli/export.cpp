// zorvane-cli export: the list export of the program's save commands.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/listoptions.h"
#include "app/cli/printable.h"
#include "export/encoding.h"
#include "export/listexport.h"
#include "settings/option.h"

namespace zv::cli {
namespace {

int Fail(const std::string& text) {
    std::fprintf(stderr, "zorvane-cli export: %s\n", Printable(text).c_str());
    return 2;
}

}  // namespace

int RunExport(const TCommandLine& commandLine) {
    const std::string format = commandLine.ValueOr("--format", "text");  // required: always given
    // The last branch is reached by "text" alone, because the parser lets through only the words
    // listed in the --format row of export.
    const uint8_t fmt = format == "html"        ? ExportHTML
                        : format == "csv"       ? ExportCSV
                        : format == "bookmarks" ? ExportBookmarks
                                                : ExportText;
    const std::string encoding = commandLine.ValueOr("--encoding", "utf-8");
    const bool skipDead = commandLine.Has("--skip-dead");
    const bool skipSuspect = commandLine.Has("--skip-suspect");
    // The verdicts matter to the browser's list only; the other lists show every shortcut
    // as the window's save commands do. A bookmark file says UTF-8 in its own header.
    if (skipDead && fmt != ExportBookmarks)
        return UsageError(*commandLine.Command, "--skip-dead is only for --format bookmarks");
    if (skipSuspect && fmt != ExportBookmarks)
        return UsageError(*commandLine.Command, "--skip-suspect is only for --format bookmarks");
    if (fmt == ExportBookmarks && encoding == "cp932")
        return UsageError(*commandLine.Command, "a bookmark file is always utf-8");
    const bool haveOutput = commandLine.Has("--output");
    const std::string output = commandLine.ValueOr("--output", "");
    TListOptions options = ListOptionsOf(commandLine);

    // Stays null unless cp932 is asked for; both ways of writing below get the pointer as it is. A
    // missing converter ends the command here, before any output is opened.
    std::unique_ptr<TTextEncoder> encoder;
    if (encoding == "cp932") {
        encoder = std::make_unique<TTextEncoder>("cp932");
        if (!encoder->Valid()) return Fail("this ICU has no cp932 converter");
    }

    std::string folder;
    if (commandLine.Operands.empty()) {
        // The options file is read only when FOLDER is left out, as nothing else here uses its
        // settings.
        LoadOptions(nullptr);
        folder = Option.TopDirName;
    } else {
        folder = commandLine.Operands[0];
    }
    if (folder.empty())
        return UsageError(*commandLine.Command, "FOLDER is missing and the options name no root");
    if (!UsableFolder(folder, "export")) return 2;

    TListExport run(fmt, folder);
    run.SkipDead = skipDead;
    run.SkipSuspect = skipSuspect;
    options.Excludes.SetRoot(folder);
    // The callback refers to options, which is declared before run and so outlives it. Without
    // patterns it stays unset.
    if (!options.Excludes.Empty())
        run.Excluded = [&options](const std::string& path) {
            return options.Excludes.Excluded(path);
        };
    // A folder met a second time gets a note only; it does not change the exit status.
    run.Revisited = [](const std::string& path) {
        std::fprintf(stderr, "zorvane-cli export: %s: reached again, not entered\n",
                     Printable(path).c_str());
    };
    std::string target = haveOutput ? output : std::string("the output");
    if (haveOutput) {
        // errno is used only when the export gave no stop reason of its own. With a reason set,
        // control falls through to the switch, which can name the shortcut at fault.
        if (!WriteListFile(output, run, encoder.get()) && run.Stop == TExportStop::None)
            return Fail("cannot write " + output + ": " + std::strerror(errno));
    } else {
        // Has to come before the first write to std::cout. It frees the stream from stdio's
        // synchronization, so that a long list can be buffered.
        std::ios::sync_with_stdio(false);
        TExportFile file(std::cout, encoder.get());
        run.WriteAll(file);
    }
    // Both ways of writing end here. For a character that the encoding lacks, the message names
    // the path and the encoding; for a failed write, target is the file name or the words "the
    // output".
    switch (run.Stop) {
        case TExportStop::Unencodable:
            return Fail(run.StopPath + ": the name or URL has a character that " + encoding +
                        " cannot hold");
        case TExportStop::WriteFailed:
        case TExportStop::Cancelled:
            return Fail("cannot write " + target);
        case TExportStop::None:
            break;
    }
    return 0;
}

}  // namespace zv::cli
