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
bool TLinuxServices::OpenURL(const std::string& url) {
    return LinuxOpenURL(url);
}
bool TLinuxServices::ShowFolder(const std::string& folder) {
    // The opener is this object's own ShellOpen, as for any other document.
    return ShowFolderInFileManager(QDBusConnection::sessionBus(), folder,
                                   [this](const std::string& url) { return ShellOpen(url); });
}
bool TLinuxServices::MoveToTrash(const std::string& path, std::string* reason) {
    return zv::MoveToTrash(path, reason);
}

void TLinuxServices::ShowError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

void TLinuxServices::CloseMainWindow() {}

}  // namespace zv
