#pragma once
// Internet shortcut files: the URL value, and splitting and joining paths.

#include <string>

namespace zv {

// Native separator on this platform.
inline constexpr char PathSeparator = '/';

// folder + "/" + name; no separator is added when either is empty or folder ends in one.
std::string PathJoin(const std::string& folder, const std::string& name);
// The part after the last separator; the whole path when it has none.
std::string FileNameOf(const std::string& path);
// The part before the last separator: "/" for a file at the root, "" when there is none.
std::string ParentFolder(const std::string& path);
// "" when the file, the section "InternetShortcut" or the key "URL" is missing.
std::string ReadShortcutURL(const std::string& path);
// True when the value was written and flushed. Every other line of the file is kept; a
// missing file is created. False, with the file untouched, when it cannot be written, when
// it exists but cannot be read, or when the URL holds a line break.
bool WriteShortcutURL(const std::string& path, const std::string& url);

enum class TURLRewrite {
    Rewritten,
    URLChanged,  // the file's URL is no longer the one expected: nothing written
    Gone,        // no file at the path (deleted or renamed): none is made
    Failed,      // it could not be read or written, the URL holds a line break, or the
                 // file kept changing under other programs' edits
};
// Changes the URL of an existing shortcut and nothing else, into the file as it is now:
// another program's edits made meanwhile stay (the file layer replaces only the file
// read, and a changed file is read again). With expected, only while the file's URL is
// still that one.
TURLRewrite RewriteShortcutURL(const std::string& path, const std::string& url,
                               const std::string* expected = nullptr);

}  // namespace zv
