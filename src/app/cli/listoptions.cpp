/*
 * Holds the option reading and the standard error notes that the walking commands share.
 * UsableFolder tests FOLDER before a walk; during it EnterFolder decides whether a subfolder is
 * gone into, NoteUnlisted is asked after the children were loaded, and NoteTooLarge is called for
 * shortcuts. The notes leave standard output to the results.
 */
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
    // A folder reached again is not counted, since its content was met the first time. With
    // noteAgain false it is passed over silently.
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
                 Printable(folder.Path()).c_str(), std::strerror(folder.ReadError));
    return true;
}

void NoteTooLarge(const TURLInfo& shortcut, const char* command) {
    // EFBIG in ReadError marks the size limit; other read errors of a shortcut get no note here.
    if (shortcut.IsURL == 0 || shortcut.ReadError != EFBIG) return;
    std::fprintf(stderr, "zorvane-cli %s: %s: larger than %zu bytes, not read\n", command,
                 Printable(shortcut.Path()).c_str(), MaxFileBytes);
}

TListOptions ListOptionsOf(const TCommandLine& line) {
    TListOptions options;
    const std::string* format = line.Value("--format");
    // format is null when the option was not given, which means text.
    options.Json = format && *format == "json";
    for (const std::string& pattern : line.Values("--exclude")) options.Excludes.Add(pattern);
    return options;
}

bool UsableFolder(const std::string& folder, const char* command) {
    std::string error;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        error = "cannot open " + folder + ": " + std::strerror(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
    } else if (DIR* dir = opendir(folder.c_str())) {
        // Opening the folder is the test itself, as the type alone does not tell whether this user
        // may list it. The handle is closed at once.
        closedir(dir);
        return true;
    } else {
        error = "cannot read " + folder + ": " + std::strerror(errno);
    }
    std::fprintf(stderr, "zorvane-cli %s: %s\n", command, Printable(error).c_str());
    return false;
}

}  // namespace zv::cli
