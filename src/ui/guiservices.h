#pragma once
// The desktop services of the GUI program: error boxes over the main window, the close
// request as a queued close, and the rest from the platform's implementation.

#include <functional>
#include <string>

#include "platform/services.h"

namespace zv {

class TGuiServices final : public IServices {
public:
    // platform: sound, shutdown and open; not owned, must outlive this object.
    explicit TGuiServices(IServices* platform) : platform_(platform) {}

    bool PlaySoundFile(const std::string& path) override;
    bool ShutdownPowerOff() override;
    bool ShellOpen(const std::string& target) override;
    bool OpenURL(const std::string& url) override;
    // Modal error box with one OK button over the main window.
    void ShowError(const std::string& text) override;
    // Queued close() of the main window: it closes through its normal path.
    void CloseMainWindow() override;

    // Test seam: when set, ShowError hands the text to it instead of showing a box.
    static std::function<void(const std::string&)> ShowErrorHook;

private:
    IServices* platform_;
};

}  // namespace zv
