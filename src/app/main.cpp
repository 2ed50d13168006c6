// The GUI program: application, GUI services, main window, event loop.
#include <exception>

#include "platform/linux/linuxservices.h"
#include "ui/application.h"
#include "ui/guiservices.h"
#include "ui/mainform.h"

int main(int argc, char** argv) {
    zv::TApplication app(argc, argv);
    try {
        zv::TLinuxServices platform;
        zv::TGuiServices services(&platform);
        zv::SetServices(&services);
        int result = 0;
        {
            zv::TFormMain form;
            form.show();
            result = app.exec();
        }
        zv::SetServices(nullptr);
        return result;
    } catch (const std::exception& error) {
        zv::ShowException(&error);
    } catch (...) {
        zv::ShowException(nullptr);
    }
    return 1;
}
