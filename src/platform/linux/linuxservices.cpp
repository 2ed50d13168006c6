/*
 * Connects the service interface to the free functions that do the desktop work, passing arguments
 * and results through unchanged. The class holds no state, so the calls need no particular order.
 */
#include "platform/linux/linuxservices.h"

#include <QDBusConnection>
#include <cstdio>

#include "platform/linux/filemanager.h"
#include "platform/linux/trash.h"

namespace zv {

bool TLinuxServices::PlaySoundFile(const std::string& path) {
    return LinuxPlaySoundFile(path);
}
bool TLinuxServices::ShutdownPowerOff() {
    return LinuxShutdownPowerOff();
}
bool TLinuxServices::ShellOpen(const std::string& target) {
    return LinuxShellOpen(target);
}
bool TLinuxServices::OpenURL(const std::string& url, const TOpenFailed& failed) {
    return LinuxOpenURL(url, failed);
}
// The lambda may hold failed by reference because the opener is called, if at all, before
// ShowFolderInFileManager returns.
bool TLinuxServices::ShowFolder(const std::string& folder, const TOpenFailed& failed) {
    // The folder's file:// URL goes to the opener, watched as a browsed URL is.
    return ShowFolderInFileManager(
        QDBusConnection::sessionBus(), folder,
        [&failed](const std::string& url) { return LinuxOpenURL(url, failed); });
}
// The zv:: is needed: unqualified, the name would find this member and call itself without end.
bool TLinuxServices::MoveToTrash(const std::string& path, std::string* reason) {
    return zv::MoveToTrash(path, reason);
}

void TLinuxServices::ShowError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

void TLinuxServices::CloseMainWindow() {}

}  // namespace zv
