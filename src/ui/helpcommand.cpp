// The help command: the help file through the bridge, in its "default" window type, at
// its default topic.
#include "help/htmlhelp.h"
#include "settings/option.h"
#include "ui/mainform.h"

namespace zv {

// Always enabled, also during a check: the handler leaves the action as it is.
void TFormMain::ActionHelpIndexUpdate(QAction*) {}

void TFormMain::ActionHelpIndexExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    ShowHtmlHelp(nullptr, Option.HelpPath + ">default", HH_DISPLAY_TOPIC);
}

}  // namespace zv
