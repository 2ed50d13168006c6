#pragma once
// Desktop services the core needs, behind an interface so that tests can record calls.

#include <string>

namespace zv {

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
    virtual bool OpenURL(const std::string& url) { return ShellOpen(url); }
    // Shows a folder in the desktop's file manager; false when nothing could show it.
    virtual bool ShowFolder(const std::string& folder) = 0;
    // Moves a file (a symbolic link as the link itself) to the desktop's trash; never
    // deletes it. On failure the file stays where it is and reason (when given) says why.
    virtual bool MoveToTrash(const std::string& path, std::string* reason) = 0;
    // Modal error box with one OK button (the GUI) or a line on standard error (the CLI).
    virtual void ShowError(const std::string& text) = 0;
    // Posts a close request to the main window (it closes through its normal path).
    virtual void CloseMainWindow() = 0;
};

// The current implementation; never null once the program has set one.
IServices& Services();
void SetServices(IServices* services);

}  // namespace zv
