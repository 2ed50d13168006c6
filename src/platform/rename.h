#pragma once
// Renaming a file without ever replacing another one. The POSIX implementation is in
// platform/posix/rename.cpp.

#include <string>

namespace zv {

// Renames from to to; fails with EEXIST when to exists (also a dangling symbolic link),
// and never replaces or loses either file. A symbolic link is renamed itself. A change of
// letter case alone renames, also on a file system that ignores case. On failure returns
// false with errno set.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Exchanges the two names atomically (renameat2 RENAME_EXCHANGE): each then names the
// other's file. False with errno set; EINVAL or ENOSYS where the file system or kernel
// cannot (the fault seam's NoExchange gives EINVAL).
bool ExchangeNames(const std::string& a, const std::string& b);

}  // namespace zv
