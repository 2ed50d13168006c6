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

}  // namespace zv
