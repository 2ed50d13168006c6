#pragma once
// What tree, check, duplicates and export share: --format and --exclude, the walk.

#include <string>

#include "app/cli/options.h"
#include "model/exclude.h"
#include "model/favorites.h"

namespace zv::cli {

struct TListOptions {
    bool Json = false;  // --format json (export has formats of its own and takes only --exclude)
    TExcludes Excludes;
};

// The --format and --exclude of a parsed command line.
TListOptions ListOptionsOf(const TCommandLine& line);

// Enters a folder of a recursive walk (walk.Enter). When it is not entered because the
// walk was there already or its path is too long for the system, says so on standard
// error ("zorvane-cli COMMAND: PATH: reached again, not entered" / "path too long, not
// listed") and counts the second kind in tooLong.
bool EnterFolder(TWalkPath& walk, const std::string& path, const char* command, int& tooLong,
                 bool noteAgain = true);

// After LoadChildren of a walked folder: true, with a note on standard error ("zorvane-cli
// COMMAND: PATH: cannot be read (REASON), not listed"), when it could not be listed, so
// that the command counts it instead of showing it as empty.
bool NoteUnlisted(const TURLInfo& folder, const char* command);
// Names a shortcut of a walked folder that was too large to be read ("PATH: larger than
// 1048576 bytes, not read", MaxFileBytes); nothing for any other.
void NoteTooLarge(const TURLInfo& shortcut, const char* command);

// True when FOLDER is a folder that can be listed; otherwise says why on standard error
// ("zorvane-cli COMMAND: cannot open F: reason", "F is not a folder", "cannot read F:
// reason").
bool UsableFolder(const std::string& folder, const char* command);

}  // namespace zv::cli
