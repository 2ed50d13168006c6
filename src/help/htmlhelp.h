#pragma once
// The help bridge: the help viewer is made available once when the main window is
// created, each help request is passed on to it, and it is released at close.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace zv {

// The one command of the viewer in use: show a topic (data 0: the file's default topic,
// else a const char* naming a page of the help folder).
inline constexpr uint32_t HH_DISPLAY_TOPIC = 0;

// Caller window, file (a ">window" suffix names the window type), command, data; returns
// the help window, which the bridge ignores.
using THtmlHelpProc = std::function<QWidget*(QWidget*, const std::string&, uint32_t, uintptr_t)>;

// What the help library is to the bridge.
class IHelpLibrary {
public:
    virtual ~IHelpLibrary() = default;
    // The named entry point, or an empty function when the library has none.
    virtual THtmlHelpProc GetProcAddress(const char* name) = 0;
};

// Makes the viewer available; null when it cannot be (no GUI). Replaceable by tests.
extern std::function<std::unique_ptr<IHelpLibrary>()> LoadHelpLibrary;

// Both null while the bridge is not loaded.
extern IHelpLibrary* HelpModule;
extern THtmlHelpProc HtmlHelpProc;

bool InitHtmlHelp();
// Passes the request on and returns true, or shows the error box and returns false.
bool ShowHtmlHelp(QWidget* window, const std::string& file, uint32_t command, uintptr_t data);
bool FreeHtmlHelp();

inline constexpr const char* HtmlHelpUnavailable =
    "お使いの環境ではＨＴＭＬヘルプを表示できません。";

}  // namespace zv
