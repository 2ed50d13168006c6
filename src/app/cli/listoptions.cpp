#include "app/cli/listoptions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/cli/printable.h"
#include "platform/files.h"  // MaxFileBytes

namespace zv::cli {

bool EnterFolder(TWalkPath& walk, const std::string& path, const char* command, int& tooLong,
                 bool noteAgain) {
    if (walk.Enter(path)) return true;
    if (walk.Again() && noteAgain) {
        std::fprintf(stderr, "zorvane-cli %s: %s: reached again, not entered\n", command,
                     Printable(path).c_str());
    } else if (walk.TooLong()) {
        ++tooLong;
        std::fprintf(stderr, "zorvane-cli %s: %s: path too long, not listed\n", command,
                     Printable(path).c_str());
    }
    return false;
}

bool NoteUnlisted(const TURLInfo& folder, const char* command) {
    if (folder.IsURL != 0 || folder.ReadError == 0) return false;
    std::fprintf(stderr, "zorvane-cli %s: %s: cannot be read (%s), not listed\n", command,
                 Printable(folder.Path).c_str(), std::strerror(folder.ReadError));
    return true;
}

void NoteTooLarge(const TURLInfo& shortcut, const char* command) {
    if (shortcut.IsURL == 0 || shortcut.ReadError != EFBIG) return;
    std::fprintf(stderr, "zorvane-cli %s: %s: larger than %zu bytes, not read\n", command,
                 Printable(shortcut.Path).c_str(), MaxFileBytes);
}

TTaken TakeListOption(int argc, char** argv, int& i, TListOptions& options, bool withFormat,
                      std::string& error) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--exclude") == 0) {
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = "--exclude needs a pattern";
            return TTaken::Error;
        }
        options.Excludes.Add(argv[++i]);
        return TTaken::Yes;
    }
    if (withFormat && std::strcmp(arg, "--format") == 0) {
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (value != "text" && value != "json") {
            error = "--format needs text or json";
            return TTaken::Error;
        }
        options.Json = value == "json";
        ++i;
        return TTaken::Yes;
    }
    return TTaken::No;
}

std::string FolderError(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return "cannot open " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return "cannot read " + folder + ": " + std::strerror(errno);
    closedir(dir);
    return {};
}

}  // namespace zv::cli
