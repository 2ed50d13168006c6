#pragma once
// The window's modal interactions. Every form, message box and file dialog is built as the
// user sees it and then run through Dialogs(), the one place that enters a modal loop, so
// that tests answer in place of the user (tests/ui/testdialogs.h).

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

class QDialog;
class QFileDialog;

namespace zv {

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Runs one of our forms (options, edit, about); its result code.
    virtual int ExecForm(QDialog& form) = 0;
    // Runs a message box of a command (a question, or the command's own error box); the
    // button chosen.
    virtual QMessageBox::StandardButton ExecBox(QMessageBox& box) = 0;
    // Runs a file dialog (open, save, folder); the first chosen path, "" when cancelled.
    virtual QString ChooseFile(QFileDialog& dialog) = 0;
    // Shows the shared error box (Services().ShowError of the window program).
    virtual void ShowError(QMessageBox& box) = 0;
};

// The frame of every dialog and message box of ours: a title with the close button and the
// system menu. The close button matters: a window that names none of close, minimise and
// maximise is given all three by the desktop (X11's Motif hints).
inline constexpr Qt::WindowFlags DialogFrameFlags =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
// Gives the dialog that frame, keeping a fixed size it has; call before it is placed (a
// change of flags re-creates the window).
void SetDialogFrame(QWidget& dialog);
// The flags that decide the frame (the fixed size left out).
inline Qt::WindowFlags DialogFrameOf(const QWidget& dialog) {
    return dialog.windowFlags() & ~Qt::MSWindowsFixedSizeDialogHint;
}

// The current implementation: the real modal dialogs unless a test has set its own.
IDialogs& Dialogs();
// Null puts the real dialogs back.
void SetDialogs(IDialogs* dialogs);

// A filter text "name|patterns|name|patterns" (patterns separated by ";") as the name
// filters of a file dialog. Each is written "name (patterns)" so that, with the details
// hidden, the names are shown as written while the patterns are Linux ones: "*.*" means
// every name (as on Windows), and so does the filter at index programFilter (programs have
// no extension here; that dialog tells them by their execute permission instead).
QStringList FileDialogFilters(const QString& filter, int programFilter = -1);

}  // namespace zv
