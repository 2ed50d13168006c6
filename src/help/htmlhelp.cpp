#include "help/htmlhelp.h"

#include "help/helpviewer.h"
#include "platform/services.h"

namespace zv {

std::function<std::unique_ptr<IHelpLibrary>()> LoadHelpLibrary = LoadHelpViewer;

IHelpLibrary* HelpModule = nullptr;
THtmlHelpProc HtmlHelpProc;

bool InitHtmlHelp() {
    HtmlHelpProc = nullptr;
    // Loaded once per run: a viewer found missing here is not looked for again.
    if (!HelpModule && LoadHelpLibrary) HelpModule = LoadHelpLibrary().release();
    if (HelpModule) HtmlHelpProc = HelpModule->GetProcAddress("HtmlHelpA");
    return HelpModule && HtmlHelpProc;
}

bool ShowHtmlHelp(QWidget* window, const std::string& file, uint32_t command, uintptr_t data) {
    if (HelpModule && HtmlHelpProc) {
        HtmlHelpProc(window, file, command, data);
        return true;
    }
    Services().ShowError(HtmlHelpUnavailable);
    return false;
}

bool FreeHtmlHelp() {
    HtmlHelpProc = nullptr;
    delete HelpModule;
    HelpModule = nullptr;
    return true;
}

}  // namespace zv
