// The GUI program: application, GUI services, main window, event loop.
#include <cstdio>
#include <cstring>
#include <exception>

#include "check/probe.h"
#include "check/work.h"
#include "platform/linux/linuxservices.h"
#include "settings/option.h"
#include "ui/application.h"
#include "ui/guiservices.h"
#include "ui/mainform.h"

namespace {

// A printf format whose one %s takes the path of the options file; a literal percent sign added
// here must be doubled.
const char* const UsageText =
    "usage: zorvane [QT-OPTION]...\n"
    "       zorvane --help | --version\n"
    "Keeps a folder tree of internet shortcut files (.url) in order and finds the dead\n"
    "links among them: the window program (zorvane-cli works without the window).\n"
    "It takes no folder or option of its own: it opens the folder that its options\n"
    "file keeps (TopDirName, with OffSaveTopDirName=0), else ~/Favorites. Other\n"
    "arguments go to Qt, such as -platform NAME, -style NAME or -display DISPLAY.\n"
    "Options file: %s\n"
    "See zorvane(1).\n";

// --help and --version are answered here, before Qt looks for a display.
bool AnswerTerminal(int argc, char** argv, int& status) {
    // Looks at every argument, so --help counts even after Qt options, and the first match
    // decides. status is set only when the result is true.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(UsageText, zv::Option.IniPath.c_str());
            // The flush brings out a failed write, such as to a full disk, as exit status 1.
            status = std::fflush(stdout) == 0 ? 0 : 1;
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zorvane %s\n", ZV_VERSION);
            status = std::fflush(stdout) == 0 ? 0 : 1;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = 0; AnswerTerminal(argc, argv, status)) return status;
    zv::PrepareDescriptorsForChecks();  // before Qt starts threads
    // Declared outside the try block, so the application still exists when a handler below calls
    // ShowException.
    zv::TApplication app(argc, argv);
    try {
        zv::TLinuxServices platform;
        zv::TGuiServices services(&platform);
        zv::SetServices(&services);
        int result = 0;
        {
            // The inner block destroys the window before the steps that follow it.
            zv::TFormMain form;
            form.show();
            result = app.exec();
        }
        // The services stay set until the retired work has ended, and are withdrawn before the
        // objects behind them go out of scope.
        zv::Work.WaitRetired();
        zv::SetServices(nullptr);
        return result;
    } catch (const std::exception& error) {
        zv::ShowException(&error);
    } catch (...) {
        zv::ShowException(nullptr);
    }
    // Reached only after an exception.
    return 1;
}
