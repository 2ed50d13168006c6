#pragma once
// The folders the program finds its files in, and the few path tests it needs. The POSIX
// implementation is in platform/posix/paths.cpp.

#include <string>

namespace zv {

// The folder of the running executable, without a final separator; "" when unknown.
std::string ExecutableDir();
// The user's home folder ($HOME, else the password database); "" when there is none.
std::string HomeDir();
// The working folder; "" when unknown.
std::string CurrentFolder();
// $XDG_CONFIG_HOME/Zorvane, or ~/.config/Zorvane when that is unset or not absolute.
std::string UserConfigDir();

// Joining and splitting paths (std::filesystem::path, which keeps the bytes of names that
// are not UTF-8 as they are).
// folder + "/" + name, for a name within folder; no separator is added when either is
// empty or folder ends in one.
std::string PathJoin(const std::string& folder, const std::string& name);
// The part after the last separator ("" when the path ends in one); the whole path when
// it has none.
std::string FileNameOf(const std::string& path);
// The folder part: "/" for a file at the root, "" when there is none.
std::string ParentFolder(const std::string& path);

bool PathExists(const std::string& path);
// The folder exists and the user may create files in it.
bool FolderWritable(const std::string& dir);
// Creates the folder and any missing parents (mkdir -p), private to the user.
bool MakeFolders(const std::string& dir);

}  // namespace zv
