#pragma once
// Internet shortcut files: the URL value and path joining.

#include <string>

namespace zv {

// Native separator on this platform.
inline constexpr char PathSeparator = '/';

std::string PathJoin(const std::string& folder, const std::string& name);
// "" when the file, the section "InternetShortcut" or the key "URL" is missing.
std::string ReadShortcutURL(const std::string& path);
// True when the value was written and flushed.
bool WriteShortcutURL(const std::string& path, const std::string& url);

}  // namespace zv
