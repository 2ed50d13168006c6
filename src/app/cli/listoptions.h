#pragma once
// The options that tree, check, duplicates and export share: --format and --exclude.

#include <string>

#include "model/exclude.h"
#include "model/favorites.h"

namespace zv::cli {

struct TListOptions {
    bool Json = false;  // --format json (export has formats of its own and takes only --exclude)
    TExcludes Excludes;
};

enum class TTaken { No, Yes, Error };

// Takes argv[i] (and its value, moving i on) when it is --exclude PATTERN, or --format
// text|json where withFormat; Error puts the message into error.
TTaken TakeListOption(int argc, char** argv, int& i, TListOptions& options, bool withFormat,
                      std::string& error);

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

// Why FOLDER cannot be listed ("cannot open F: reason", "F is not a folder", ...); "" when
// it can.
std::string FolderError(const std::string& folder);

}  // namespace zv::cli
