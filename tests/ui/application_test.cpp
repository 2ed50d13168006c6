// The application object as the program starts it: Qt's own texts in the question boxes and
// file dialogs are Japanese, whatever the locale. scripts/deps installs the translation, so
// a missing one is a failure here.
#include "ui/application.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "testdialogs.h"
#include "ui/foldercommands.h"
#include "ui/questionbox.h"

using namespace zv;
using namespace zv::test;

namespace {

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void questionBoxButtonsAreJapanese();
    void fileDialogIsJapanese();
};

void ApplicationTest::questionBoxButtonsAreJapanese() {
    TTestDialogs dialogs;
    QStringList buttons;
    dialogs.Box = [&](QMessageBox& box) {
        for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No})
            buttons << (box.button(b) ? box.button(b)->text() : QString());
        return QMessageBox::No;
    };
    QCOMPARE(AskYesNo("選択されたＵＲＬを削除しますか？", "削除"), QMessageBox::No);
    QCOMPARE(buttons, QStringList({Q("はい(&Y)"), Q("いいえ(&N)")}));

    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), Q("キャンセル"));
}

void ApplicationTest::fileDialogIsJapanese() {
    TTestDialogs dialogs;
    QString lookIn, choose;
    dialogs.File = [&](QFileDialog& dialog) {
        if (auto* label = dialog.findChild<QLabel*>("lookInLabel")) lookIn = label->text();
        if (auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox"))
            choose = box->button(QDialogButtonBox::Open)->text();
        return QString();
    };
    QCOMPARE(BrowseFolder(nullptr, QDir::tempPath().toStdString()), std::string());
    QCOMPARE(lookIn, Q("アドレス:"));
    QCOMPARE(choose, Q("選択(&C)"));
}

int main(int argc, char** argv) {
    // The locale must not matter: the C locale, as in CI.
    qputenv("LC_ALL", "C");
    TApplication app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
