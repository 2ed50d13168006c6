#pragma once
// Desktop services the core needs, behind an interface so that tests can record calls.

#include <functional>
#include <string>

namespace zv {

// Told, on the main thread, why an opener that had started ended in failure (the desktop
// found no program for the URL, say); reason is what the opener said, or its exit status.
using TOpenFailed = std::function<void(const std::string& reason)>;

class IServices {
public:
    virtual ~IServices() = default;
    // Starts playing a WAV file and returns at once; a file that cannot be played gives
    // the desktop's default sound.
    virtual bool PlaySoundFile(const std::string& path) = 0;
    // Asks the system to shut down and power off.
    virtual bool ShutdownPowerOff() = 0;
    // Opens a URL or document through the desktop, or starts a program directly.
    virtual bool ShellOpen(const std::string& target) = 0;
    // Hands a URL, as one argument, to the desktop's opener; never starts it as a program.
    // False when it could not be started; failed (when given) hears of a later failure.
    virtual bool OpenURL(const std::string& url, const TOpenFailed& failed) {
        (void)failed;
        return ShellOpen(url);
    }
    // Shows a folder in the desktop's file manager; false when nothing could show it, and
    // failed (when given) hears of a later failure of the opener that was started for it.
    virtual bool ShowFolder(const std::string& folder, const TOpenFailed& failed) = 0;
    // Moves a file (a symbolic link as the link itself) to the desktop's trash; never
    // deletes it. On failure the file stays where it is and reason (when given) says why.
    virtual bool MoveToTrash(const std::string& path, std::string* reason) = 0;
    // Modal error box with one OK button (the GUI) or a line on standard error (the CLI).
    virtual void ShowError(const std::string& text) = 0;
    // Posts a close request to the main window (it closes through its normal path).
    virtual void CloseMainWindow() = 0;
};

// A failure report for OpenURL and ShowFolder: the error box (Services().ShowError) with
// text, then the reason on a line of its own.
TOpenFailed ShowErrorWithReason(std::string text);

// The current implementation; never null once the program has set one.
IServices& Services();
void SetServices(IServices* services);

}  // namespace zv
