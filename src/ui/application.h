#pragma once
// The application object: Qt's own texts in Japanese, and an exception that escapes an
// event handler is shown in the standard exception box while the event loop goes on.

#include <QApplication>
#include <exception>

namespace zv {

class TApplication final : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Installs Qt's Japanese translation (qtbase_ja from Qt's translations folder) into app,
// whatever the locale: the program's own texts are Japanese, so the buttons and file
// dialogs of Qt are too. False when the file is missing (Qt's texts stay English).
bool InstallQtTranslation(QCoreApplication& app);

// The standard exception box (modal, one OK button, the exception's text).
void ShowException(const std::exception* error);

}  // namespace zv
