/*
 * Keeps the one process-wide services pointer, which starts at a built-in fallback so that callers
 * need no null test. The pointer is neither owned nor locked: an installed object must outlive its
 * use, and has to be installed before other threads ask for it.
 */
#include "platform/services.h"

#include <cstdio>
#include <utility>

namespace zv {
namespace {

// Used until the program installs its own: every service fails, errors go to stderr.
class TNoServices final : public IServices {
public:
    bool PlaySoundFile(const std::string&) override { return false; }
    bool ShutdownPowerOff() override { return false; }
    bool ShellOpen(const std::string&) override { return false; }
    bool ShowFolder(const std::string&, const TOpenFailed&) override { return false; }
    bool MoveToTrash(const std::string&, std::string* reason) override {
        if (reason) *reason = "no trash";
        return false;
    }
    void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void CloseMainWindow() override {}
};

TNoServices noServices;
IServices* current = &noServices;

}  // namespace

// Services() is looked up when the failure is reported, not when the callback is made.
TOpenFailed ShowErrorWithReason(std::string text) {
    return [text = std::move(text)](const std::string& reason) {
        Services().ShowError(text + "\n" + reason);
    };
}

IServices& Services() {
    return *current;
}
void SetServices(IServices* services) {
    // Null puts the fallback back.
    current = services ? services : &noServices;
}

}  // namespace zv
