#pragma once
// The edit command's dialog: the title (the shortcut's file name) and the URL of one
// shortcut, and the two changes it makes.

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zv {

struct TURLInfo;

class TFormEdit final : public QDialog {
    Q_OBJECT
public:
    explicit TFormEdit(QWidget* owner);

    QLabel* Label1 = nullptr;
    QLineEdit* EditTitle = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EditURL = nullptr;
    QPushButton* BTN_OK = nullptr;
    QPushButton* BTN_CANCEL = nullptr;

    // The shortcut being edited; not owned. Set before the dialog is shown.
    TURLInfo* URLInfo = nullptr;

    void FormCreate();
    void FormShow();
    void EditChange();
    // False when the dialog stays open: the title was refused, and nothing was changed.
    bool BTN_OKClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
};

// The dialog while ShowEditDialog runs.
extern TFormEdit* FormEdit;

// Shows the dialog over the main window for the entry, modally (Dialogs().ExecForm).
void ShowEditDialog(TURLInfo* entry);

// Each reports its own failure in an error box and then leaves the entry as it was; the
// title's box says why on a second line. A new URL drops the stored result of the old one
// (entry and file) and takes BASEURL= along where it was the old URL.
bool ChangeTitle(TURLInfo& entry, const std::string& title);
void ChangeURL(TURLInfo& entry, const std::string& url);

}  // namespace zv
