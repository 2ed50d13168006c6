#pragma once
// The desktop services of the GUI program: error boxes over the main window, the close
// request as a queued close, and the rest from the platform's implementation.

#include <string>

#include "platform/services.h"

namespace zv {

class TGuiServices final : public IServices {
public:
    // platform: sound, shutdown, open, file manager and trash; not owned, must outlive
    // this object.
    explicit TGuiServices(IServices* platform) : platform_(platform) {}

    bool PlaySoundFile(const std::string& path) override;
    bool ShutdownPowerOff() override;
    bool ShellOpen(const std::string& target) override;
    bool OpenURL(const std::string& url, const TOpenFailed& failed) override;
    bool ShowFolder(const std::string& folder, const TOpenFailed& failed) override;
    bool MoveToTrash(const std::string& path, std::string* reason) override;
    // Modal error box with one OK button over the main window (through Dialogs()).
    void ShowError(const std::string& text) override;
    // Queued close() of the main window: it closes through its normal path.
    void CloseMainWindow() override;

private:
    IServices* platform_;
};

}  // namespace zv
