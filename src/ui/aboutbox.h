#pragma once
// The about box: product name, version, one line about the program, and buttons that open
// a mail to the author and the author's homepage. Closed only through its window frame.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace zv {

// The links behind the two buttons; empty while the build names none.
struct TAboutLinks {
    std::string Mail;      // "mailto:" and the address
    std::string Homepage;  // http or https URL
};

// The links of this build (the CMake cache variables ZV_AUTHOR_MAIL and ZV_HOMEPAGE_URL).
TAboutLinks BuildAboutLinks();

class TFormAbout final : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* owner);
    ~TFormAbout() override;

    // Test seam: the links the next box uses (the build's by default).
    static TAboutLinks Links;

    QLabel* LabelApp = nullptr;
    QLabel* LabelVer = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* BTN_Mail = nullptr;
    QPushButton* BTN_Homepage = nullptr;

    void FormCreate();
    void BTN_MailClick(QObject* sender);
    void BTN_HomepageClick(QObject* sender);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    TAboutLinks links_;
};

// The box while it is shown.
extern TFormAbout* FormAbout;

// Creates the box over the main window, shows it modally (Dialogs().ExecForm) and frees it.
void ShowAboutDialog();

}  // namespace zv
