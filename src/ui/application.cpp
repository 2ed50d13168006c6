/*
 * Prepares the Qt application object and keeps exceptions from leaving event delivery. The
 * constructor sets icon and translation before any window can exist; from then on notify wraps
 * each delivery and hands what it catches to ShowException.
 */
#include "ui/application.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include "ui/images.h"
#include "ui/mainform.h"

namespace zv {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Zorvane"));
    setApplicationVersion(QStringLiteral("1.72"));
    setWindowIcon(ProgramIcon());  // also boxes without a parent, such as a start-up error
    InstallQtTranslation(*this);
}

bool InstallQtTranslation(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // The short circuit skips installing when loading failed. A translator that stays is owned
        // by app as its parent.
        delete translator;
        return false;
    }
    return true;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(&error);
    } catch (...) {
        ShowException(nullptr);
    }
    // After an exception the event counts as not handled.
    return false;
}

void ShowException(const std::exception* error) {
    QString text = error ? QString::fromUtf8(error->what()) : QStringLiteral("Unknown exception");
    QMessageBox::critical(FormMain, ApplicationTitle(), text, QMessageBox::Ok);
}

}  // namespace zv
