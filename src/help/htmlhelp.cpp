#include "help/htmlhelp.h"

#include "help/helpviewer.h"
#include "platform/services.h"

namespace zv {

std::function<std::unique_ptr<IHelpViewer>()> LoadHelpModule = LoadHelpViewer;

IHelpViewer* HelpModule = nullptr;

bool InitHtmlHelp() {
    // Loaded once per run: a viewer found missing here is not looked for again.
    if (!HelpModule && LoadHelpModule) HelpModule = LoadHelpModule().release();
    return HelpModule != nullptr;
}

bool ShowHtmlHelp(QWidget* window, const std::string& file, uint32_t command,
                  const std::string& page) {
    if (HelpModule) {
        HelpModule->Display(window, file, command, page);
        return true;
    }
    Services().ShowError(HtmlHelpUnavailable);
    return false;
}

bool FreeHtmlHelp() {
    delete HelpModule;
    HelpModule = nullptr;
    return true;
}

}  // namespace zv
