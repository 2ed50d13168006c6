#pragma once
// The help bridge: the help viewer is made available once when the main window is
// created, each help request is passed on to it, and it is released at close.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace zv {

// The one command of the viewer: show a topic.
inline constexpr uint32_t HH_DISPLAY_TOPIC = 0;

// What shows the help: our viewer (help/helpviewer.h), or a test's recorder.
class IHelpViewer {
public:
    virtual ~IHelpViewer() = default;
    // Caller window, file (a ">window" suffix names the window type), command, and the page
    // of the help folder to show (empty: the file's default topic). Commands other than
    // HH_DISPLAY_TOPIC show nothing.
    virtual void Display(QWidget* window, const std::string& file, uint32_t command,
                         const std::string& page) = 0;
};

// Makes the viewer available; null when it cannot be (no GUI). Replaceable by tests.
extern std::function<std::unique_ptr<IHelpViewer>()> LoadHelpModule;

// The loaded viewer; null while the bridge is not loaded.
extern IHelpViewer* HelpModule;

bool InitHtmlHelp();
// Passes the request on and returns true, or shows the error box and returns false.
bool ShowHtmlHelp(QWidget* window, const std::string& file, uint32_t command,
                  const std::string& page = {});
bool FreeHtmlHelp();

inline constexpr const char* HtmlHelpUnavailable =
    "お使いの環境ではＨＴＭＬヘルプを表示できません。";

}  // namespace zv
