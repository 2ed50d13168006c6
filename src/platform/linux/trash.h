#pragma once
// Moving files to the freedesktop trash.

#include <string>

namespace zv {

// Moves a file (a symbolic link as the link itself) to the trash: the home trash, or the
// trash folder of the file's own volume. Never deletes: a file that no trash can take
// stays where it is, and reason (when given) says why.
bool MoveToTrash(const std::string& path, std::string* reason = nullptr);

}  // namespace zv
