#pragma once
// The window's dialogs answered by the test in place of the user: each kind goes to its
// function, which gets the dialog as the program built it and plays the user. A kind the
// test did not expect stops the test, so that no dialog waits for a user who is not there.
// Installed for its lifetime (one per test); the real dialogs come back after it.

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QtGlobal>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace zv::test {

class TTestDialogs final : public IDialogs {
public:
    TTestDialogs() : previous_(&Dialogs()) { SetDialogs(this); }
    ~TTestDialogs() override { SetDialogs(previous_); }
    TTestDialogs(const TTestDialogs&) = delete;
    TTestDialogs& operator=(const TTestDialogs&) = delete;

    // Our forms (options, edit, about): the result code. The form is not shown unless the
    // function shows it.
    std::function<int(QDialog& form)> Form;
    // A command's message box: the button chosen.
    std::function<QMessageBox::StandardButton(QMessageBox& box)> Box;
    // A file dialog: the path chosen, "" for cancel.
    std::function<QString(QFileDialog& dialog)> File;
    // The texts of the shared error box, in order; no function needed.
    std::vector<std::string> Errors;

    // Form for one class of form; another form stops the test.
    template <class TForm>
    void OnForm(std::function<int(TForm& form)> answer) {
        Form = [answer = std::move(answer)](QDialog& form) {
            auto* typed = qobject_cast<TForm*>(&form);
            if (!typed) qFatal("unexpected form %s", form.metaObject()->className());
            return answer(*typed);
        };
    }

    int ExecForm(QDialog& form) override {
        if (!Form) qFatal("unexpected form %s", form.metaObject()->className());
        return Form(form);
    }
    QMessageBox::StandardButton ExecBox(QMessageBox& box) override {
        if (!Box) qFatal("unexpected message box: %s", qPrintable(box.text()));
        return Box(box);
    }
    QString ChooseFile(QFileDialog& dialog) override {
        if (!File) qFatal("unexpected file dialog: %s", qPrintable(dialog.windowTitle()));
        return File(dialog);
    }
    void ShowError(QMessageBox& box) override { Errors.push_back(box.text().toStdString()); }

private:
    IDialogs* previous_;
};

}  // namespace zv::test
