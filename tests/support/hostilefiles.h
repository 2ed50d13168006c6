#pragma once
// Shortcut files that stress a reader and a writer: binary bytes, huge lines, NUL blocks,
// odd line ends, broken UTF-8, a thousand duplicate sections, a byte-order mark. Each
// holds URL=http://keep/ in its first [InternetShortcut] section and k=v in [Other].

#include <string>
#include <vector>

namespace zv::test {

inline constexpr const char* HostileURL = "http://keep/";

const std::vector<std::string>& HostileShortcutFiles();

}  // namespace zv::test
