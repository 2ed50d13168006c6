#pragma once
// The question box of confirmations: modal, owned by the application rather than a form.
// Both boxes run through Dialogs().ExecBox.

#include <QMessageBox>
#include <string>

namespace zv {

// Shows the box (question icon, Yes and No, Yes the default) and returns the button chosen.
QMessageBox::StandardButton AskYesNo(const std::string& text, const std::string& caption);

// An error box with a command's own caption and one OK button (ShowError's caption is the
// platform's); modal, owned by the application as well.
void ShowErrorBox(const std::string& text, const std::string& caption);

}  // namespace zv
