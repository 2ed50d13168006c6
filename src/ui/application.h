#pragma once
// The application object: an exception that escapes an event handler is shown in the
// standard exception box, and the event loop goes on.

#include <QApplication>
#include <exception>

namespace zv {

class TApplication final : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The standard exception box (modal, one OK button, the exception's text).
void ShowException(const std::exception* error);

}  // namespace zv
