#pragma once
// Showing a folder in the desktop's file manager.

#include <functional>
#include <string>

class QDBusConnection;

namespace zv {

// The file:// URL of a local path: every byte that is not unreserved (or "/") is
// percent-encoded, so names that are not valid UTF-8 keep their bytes.
std::string FileUrlOf(const std::string& path);

enum class TShowFolders { NotOffered, Shown, Failed };

// org.freedesktop.FileManager1 ShowFolders with the one URL, when a file manager owns
// that name on the bus or the bus can start one for it.
TShowFolders FileManagerShowFolders(const QDBusConnection& bus, const std::string& url);

// The folder in the file manager of the bus when one offers it (and shows it), else
// through the opener with the folder's file:// URL as its one argument.
bool ShowFolderInFileManager(const QDBusConnection& bus, const std::string& folder,
                             const std::function<bool(const std::string& url)>& opener);

}  // namespace zv
