#include "ui/application.h"

#include <QMessageBox>

#include "ui/images.h"
#include "ui/mainform.h"

namespace zv {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Zorvane"));
    setApplicationVersion(QStringLiteral("1.72"));
    setWindowIcon(ProgramIcon());  // also boxes without a parent, such as a start-up error
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(&error);
    } catch (...) {
        ShowException(nullptr);
    }
    return false;
}

void ShowException(const std::exception* error) {
    QString text = error ? QString::fromUtf8(error->what()) : QStringLiteral("Unknown exception");
    QMessageBox::critical(FormMain, ApplicationTitle(), text, QMessageBox::Ok);
}

}  // namespace zv
