// zorvane-cli export: the list export of the program's three save commands.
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

const char* const ExportUsage =
    "usage: zorvane-cli export --format text|html|csv [--output FILE] [--encoding NAME]\n"
    "                          [--exclude PATTERN]... [FOLDER]\n"
    "Writes every shortcut below FOLDER (default: the root folder of the options file) as\n"
    "the program's save commands do: folder by folder in the order of the folder tree,\n"
    "hidden entries included, each line ending in CR LF. Folder labels are the folder's\n"
    "path without FOLDER's leading part (\"/\" for FOLDER itself).\n"
    "  --format F       text, html or csv\n"
    "  --output FILE    write FILE (replaced only once the export is complete) instead of\n"
    "                   standard output\n"
    "  --encoding NAME  utf-8 (the default) or cp932 (Shift-JIS for Windows programs); a\n"
    "                   name that cp932 cannot hold is an error naming its shortcut\n"
    "  --exclude PATTERN  leave out the folders and shortcuts whose path below FOLDER\n"
    "                   matches the glob PATTERN (* matches / too); repeatable\n"
    "A folder reached again through a symbolic link is left out, with a note on standard\n"
    "error.\n"
    "Exit status: 0 written, 2 usage error, FOLDER unreadable, or the output could not be\n"
    "written (an earlier FILE is then kept as it was).\n";

int Fail(const std::string& text) {
    std::fprintf(stderr, "zorvane-cli export: %s\n", Printable(text).c_str());
    return 2;
}

int UsageError(const std::string& text) {
    return Fail(text + " (see zorvane-cli export --help)");
}

}  // namespace

int RunExport(int argc, char** argv) {
    std::string folder, output, format, encoding = "utf-8";
    bool haveFolder = false, haveOutput = false, endOfOptions = false;
    TListOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string error;
        const TTaken taken =
            endOfOptions ? TTaken::No : TakeListOption(argc, argv, i, options, false, error);
        if (taken == TTaken::Error) return UsageError(error);
        if (taken == TTaken::Yes) continue;
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            if (haveFolder) return UsageError("only one FOLDER may be given");
            folder = arg;
            haveFolder = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(ExportUsage, stdout);
            return 0;
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "--format") {
            if (!value(format)) return UsageError("--format needs a value");
        } else if (arg == "--output") {
            if (!value(output) || output.empty()) return UsageError("--output needs a file name");
            haveOutput = true;
        } else if (arg == "--encoding") {
            if (!value(encoding)) return UsageError("--encoding needs a value");
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    uint8_t fmt = 0;
    if (format == "text")
        fmt = ExportText;
    else if (format == "html")
        fmt = ExportHTML;
    else if (format == "csv")
        fmt = ExportCSV;
    else
        return UsageError(format.empty() ? "--format is missing" : "unknown format " + format);

    std::unique_ptr<TTextEncoder> encoder;
    if (encoding == "cp932") {
        encoder = std::make_unique<TTextEncoder>("cp932");
        if (!encoder->Valid()) return Fail("this ICU has no cp932 converter");
    } else if (encoding != "utf-8" && encoding != "UTF-8") {
        return UsageError("unknown encoding " + encoding + " (utf-8 or cp932)");
    }

    if (!haveFolder) {
        LoadOptions(nullptr);
        folder = Option.TopDirName;
    }
    if (folder.empty()) return UsageError("FOLDER is missing and the options name no root");
    if (const std::string error = FolderError(folder); !error.empty()) return Fail(error);

    TListExport run(fmt, folder);
    options.Excludes.SetRoot(folder);
    if (!options.Excludes.Empty())
        run.Excluded = [&options](const std::string& path) {
            return options.Excludes.Excluded(path);
        };
    run.Revisited = [](const std::string& path) {
        std::fprintf(stderr, "zorvane-cli export: %s: reached again, not entered\n",
                     Printable(path).c_str());
    };
    std::string target = haveOutput ? output : std::string("the output");
    if (haveOutput) {
        if (!WriteListFile(output, run, encoder.get()) && run.Stop == TExportStop::None)
            return Fail("cannot write " + output + ": " + std::strerror(errno));
    } else {
        std::ios::sync_with_stdio(false);
        TExportFile file(std::cout, encoder.get());
        run.WriteAll(file);
    }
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
