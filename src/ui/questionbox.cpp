#include "ui/questionbox.h"

#include "ui/qtext.h"

namespace zv {

std::function<QMessageBox::StandardButton(QMessageBox& box)> QuestionBoxHook;

QMessageBox::StandardButton AskYesNo(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Question, U8(caption), U8(text),
                    QMessageBox::Yes | QMessageBox::No, nullptr);
    box.setDefaultButton(QMessageBox::Yes);
    box.setTextFormat(Qt::PlainText);
    if (QuestionBoxHook) return QuestionBoxHook(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowErrorBox(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Critical, U8(caption), U8(text), QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText);
    if (QuestionBoxHook) {
        QuestionBoxHook(box);
        return;
    }
    box.exec();
}

}  // namespace zv
