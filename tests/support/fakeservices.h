#pragma once
// A recording stand-in for the desktop services: nothing is played, powered off, opened or
// shown; the trash is recorded too unless a real one is given.

#include <string>
#include <vector>

#include "platform/services.h"

namespace zv::test {

class FakeServices final : public IServices {
public:
    FakeServices();            // installs itself as Services()
    ~FakeServices() override;  // puts the previous default back
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    // Answers of the next calls.
    bool SoundResult = true;
    bool ShutdownResult = true;
    bool OpenResult = true;
    bool ShowFolderResult = true;
    bool TrashResult = true;
    // When set, MoveToTrash goes there and is not recorded (tests of what the trash did).
    IServices* Trash = nullptr;

    // One line per call, in call order: "PlaySoundFile <path>", "ShutdownPowerOff",
    // "ShellOpen <target>", "OpenURL <url>", "ShowFolder <folder>", "MoveToTrash <path>",
    // "ShowError <text>", "CloseMainWindow".
    std::vector<std::string> Calls;

    bool PlaySoundFile(const std::string& path) override;
    bool ShutdownPowerOff() override;
    bool ShellOpen(const std::string& target) override;
    bool OpenURL(const std::string& url, const TOpenFailed& failed) override;  // OpenResult
    bool ShowFolder(const std::string& folder, const TOpenFailed& failed) override;
    bool MoveToTrash(const std::string& path, std::string* reason) override;
    void ShowError(const std::string& text) override;
    void CloseMainWindow() override;
};

}  // namespace zv::test
