#pragma once
// The question box of confirmations: modal, owned by the application rather than a form.

#include <QMessageBox>
#include <functional>
#include <string>

namespace zv {

// Shows the box (question icon, Yes and No, Yes the default) and returns the button chosen.
QMessageBox::StandardButton AskYesNo(const std::string& text, const std::string& caption);

// An error box with a command's own caption and one OK button (ShowError's caption is the
// platform's); modal, owned by the application as well.
void ShowErrorBox(const std::string& text, const std::string& caption);

// Test seam: when set, the box is built as for the user and handed to the hook instead of
// being shown (the error box too); the hook's answer is the user's.
extern std::function<QMessageBox::StandardButton(QMessageBox& box)> QuestionBoxHook;

}  // namespace zv
