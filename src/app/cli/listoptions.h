#pragma once
// The options that tree, check, duplicates and export share: --format and --exclude.

#include <string>

#include "model/exclude.h"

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

// Why FOLDER cannot be listed ("cannot open F: reason", "F is not a folder", ...); "" when
// it can.
std::string FolderError(const std::string& folder);

}  // namespace zv::cli
