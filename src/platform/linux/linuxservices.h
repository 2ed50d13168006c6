#pragma once
// Desktop services on Linux. The GUI wraps TLinuxServices (ui/guiservices.h) and puts its
// message box and window close in place of the two front-end operations; zorvane-cli
// needs none of them and keeps the registry's default.

#include <functional>
#include <string>

#include "platform/services.h"

class QDBusConnection;

namespace zv {

// Plays a WAV file in the background (libcanberra); when the file cannot be played, the
// desktop's default sound. False only when nothing at all could be played.
bool LinuxPlaySoundFile(const std::string& path);

// logind's PowerOff (not interactive) on the system bus; no bus or a refusal is a failure.
bool LinuxShutdownPowerOff();
// The same request on a given bus.
bool RequestPowerOff(const QDBusConnection& bus);

// A URL (a scheme such as http:, mailto:, file:) or a document goes to the desktop
// (xdg-open, or QDesktopServices when xdg-open is missing and a QGuiApplication runs);
// an executable file is started directly with no arguments and no shell. The target's
// bytes are passed on as they are. Empty or missing targets fail.
bool LinuxShellOpen(const std::string& target);
// Only the desktop's opener (xdg-open) with the text as its one argument; empty fails.
// With failed, and while a QCoreApplication runs on this thread, the opener is watched
// (StartWatchedOpener) and failed hears why, should it end in failure.
bool LinuxOpenURL(const std::string& url, const TOpenFailed& failed = {});

// How an opener ended: its wait status, and the end of what it wrote on standard error
// (its last 4 KiB) until then.
using TOpenerEnded = std::function<void(int status, const std::string& errors)>;
// Starts the opener (a path) with target as its one argument, detached as any program
// (own session, never our child), under a small watching process of ours: it passes the
// opener's standard error on to ours, keeps its end, and reports the opener's end. ended
// runs on this thread's event loop once the opener has ended; the watcher goes on
// passing on what the programs the opener started write there (a browser keeps that
// stream), so none of them meets a closed pipe. False (ended never runs) when the
// opener could not be executed.
bool StartWatchedOpener(const std::string& opener, const std::string& target, TOpenerEnded ended);
// Why an opener with that end failed ("" when it succeeded): the last lines it wrote on
// standard error, else its exit status or signal.
std::string OpenerFailure(int status, const std::string& errors);

class TLinuxServices : public IServices {
public:
    bool PlaySoundFile(const std::string& path) override;
    bool ShutdownPowerOff() override;
    bool ShellOpen(const std::string& target) override;
    bool OpenURL(const std::string& url, const TOpenFailed& failed) override;
    // The file manager on the session bus, else the opener with the folder's file:// URL
    // (platform/linux/filemanager.h), watched as OpenURL's.
    bool ShowFolder(const std::string& folder, const TOpenFailed& failed) override;
    // The freedesktop trash (platform/linux/trash.h).
    bool MoveToTrash(const std::string& path, std::string* reason) override;
    // A line on standard error.
    void ShowError(const std::string& text) override;
    // Nothing: there is no main window here.
    void CloseMainWindow() override;
};

}  // namespace zv
