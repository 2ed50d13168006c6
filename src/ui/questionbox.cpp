/*
 * Builds each message box without a parent, frames it and hands it to Dialogs().ExecBox; AskYesNo
 * passes the result back, ShowErrorBox drops it.
 */
#include "ui/questionbox.h"

#include "ui/dialogs.h"
#include "ui/qtext.h"

namespace zv {

QMessageBox::StandardButton AskYesNo(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Question, U8(caption), U8(text),
                    QMessageBox::Yes | QMessageBox::No, nullptr);
    SetDialogFrame(box);
    box.setDefaultButton(QMessageBox::Yes);
    // Callers put URLs and paths in the text, and Qt would otherwise guess whether it is rich
    // text.
    box.setTextFormat(Qt::PlainText);
    return Dialogs().ExecBox(box);
}

void ShowErrorBox(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Critical, U8(caption), U8(text), QMessageBox::Ok, nullptr);
    SetDialogFrame(box);
    box.setTextFormat(Qt::PlainText);
    Dialogs().ExecBox(box);
}

}  // namespace zv
