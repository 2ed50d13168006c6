#include "platform/linux/linuxservices.h"

#include <cstdio>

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

void TLinuxServices::ShowError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

void TLinuxServices::CloseMainWindow() {}

}  // namespace zv
