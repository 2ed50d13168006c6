// The list-export commands: dialog settings, the bytes written, failure, progress and cancel.
#include "ui/savelist.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "dialogchanges.h"
#include "support/exportcases.h"
#include "support/fakeservices.h"
#include "testdialogs.h"
#include "ui/dialogs.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

// What the save dialog looked like, copied out while it exists so that the checks can run after
// the command has returned. The flags start false and the test expects true, so a dialog that
// never came up fails too.
struct TDialogSeen {
    QString Title, Suffix;
    QStringList Filters;
    bool ConfirmsOverwrite = false, Saves = false, ModuleSet = false, ReadOnly = false,
         OwnDialog = false;
};

// The dialogs of the running test.
std::unique_ptr<TTestDialogs> dialogs;

// Answers the save dialog with path and records how it was set up.
void AnswerDialog(const QString& path, TDialogSeen* seen = nullptr) {
    // The path is captured by value, but seen is a bare pointer: the record must live until the
    // command has run. The loop below makes a new record and installs a new function in each
    // round.
    dialogs->File = [path, seen](QFileDialog& dialog) {
        if (seen) {
            seen->Title = dialog.windowTitle();
            seen->Suffix = dialog.defaultSuffix();
            seen->Filters = dialog.nameFilters();
            // Qt's option is the negative one, so it is inverted: option off means that the dialog
            // asks before overwriting.
            seen->ConfirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
            seen->Saves = dialog.acceptMode() == QFileDialog::AcceptSave;
            // Read while the dialog is open, when the module must exist; after the command the
            // test expects the pointer to be null again.
            seen->ModuleSet = DataModule_Save != nullptr;
            seen->ReadOnly = dialog.testOption(QFileDialog::ReadOnly);
            seen->OwnDialog = dialog.testOption(QFileDialog::DontUseNativeDialog);
        }
        return path;
    };
}

}  // namespace

// Each slot builds its own fixture and form, installs an answer for the save dialog and runs an
// export action. Qt Test calls init before and cleanup after each test slot, so no answer function
// carries over to the next one.
class SaveListTest : public QObject {
    Q_OBJECT

private slots:
    void init() { dialogs = std::make_unique<TTestDialogs>(); }
    // Runs after a failed test too, and after the test's locals, the form among them, have gone
    // out of scope. The delay is put back because the long export test sets it to 0.
    void cleanup() {
        dialogs.reset();
        TDataModule_Save::ProgressDelayMs = 500;
    }

    void eachFormatHasItsDialogAndWritesTheExpectedBytes() {
        TUiFixture fx;
        MakeExportCase(fx.Fav, "worked");
        FakeServices services;
        auto form = ShowForm();
        // The order matters: the index is also the format number handed to ExpectedExport and
        // compared with ExportBookmarks, so a new row must stand at its format's number.
        struct {
            QAction* action;
            const char* title;
            const char* suffix;
            QStringList filters;
        } cases[] = {
            {form->ActionSaveAllList,
             "テキスト形式で保存",
             "txt",
             {"TEXT(*.txt) (*.txt)", "全てのファイル(*.*) (*)"}},
            {form->ActionSaveAllListHTML,
             "ＨＴＭＬ形式で保存",
             "htm",
             {"HTML(*.htm,*.html) (*.htm *.html)", "全てのファイル(*.*) (*)"}},
            {form->ActionSaveAllListCSV,
             "ＣＳＶ形式で保存",
             "csv",
             {"CSV(*.csv) (*.csv)", "全てのファイル(*.*) (*)"}},
            {form->ActionSaveAllListBookmarks,
             "ブックマーク形式で保存",
             "html",
             {"ブックマーク(*.html,*.htm) (*.html *.htm)", "全てのファイル(*.*) (*)"}},
        };
        QTemporaryDir out;
        for (int f = 0; f < 4; ++f) {
            // The name has no extension and the test reads the same path back, so the command must
            // write exactly where the dialog's answer points.
            const QString path = out.filePath(QStringLiteral("list%1").arg(f));
            QFile old(path);
            // The target exists beforehand, so the export has to replace its content and not add
            // to it.
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older, longer list than the new one will be ...............");
            old.close();
            TDialogSeen seen;
            AnswerDialog(path, &seen);
            form->RunAction(cases[f].action, cases[f].action);
            QCOMPARE(seen.Title, QString::fromUtf8(cases[f].title));
            QCOMPARE(seen.Suffix, QString(cases[f].suffix));
            QCOMPARE(seen.Filters, cases[f].filters);
            QVERIFY(seen.ConfirmsOverwrite);
            QVERIFY(seen.Saves);
            QVERIFY(seen.ModuleSet);
            // Qt's own dialog, whose read-only mode is known to hold.
            QVERIFY(seen.ReadOnly);
            QVERIFY(seen.OwnDialog);
            // The module lives only as long as the command.
            QVERIFY(!DataModule_Save);
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            const std::string bytes = written.readAll().toStdString();
            if (f == ExportBookmarks) {
                // Its ADD_DATEs are the fixture's file times: the bytes are tests/export's.
                QVERIFY(bytes.starts_with("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"));
                QVERIFY(bytes.ends_with("</DL><p>\n"));
            } else {
                QCOMPARE(bytes, ExpectedExport("worked", f));
            }
        }
        // A failed export would show up here, as a ShowError entry.
        QVERIFY(services.Calls.empty());
    }

    // Read-only, the save dialog still takes a new file name typed in, but offers no Delete,
    // Rename or New Folder, and its Delete key removes nothing.
    void saveDialogTakesANewNameButChangesNoFolder() {
        TUiFixture fx;
        MakeExportCase(fx.Fav, "worked");
        FakeServices services;
        auto form = ShowForm();
        QTemporaryDir out;
        // A folder for the dialog to try its changes on; it must still be there at the end.
        QVERIFY(QDir(out.path()).mkdir("keep"));
        QStringList offered;
        bool saveEnabled = false;
        dialogs->File = [&](QFileDialog& dialog) {
            dialog.setDirectory(out.path());
            // Tried before the name is typed, because it leaves "keep" selected. An empty list
            // means that no way to change the disk was offered.
            offered = DiskChangesOffered(dialog, "keep");
            auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
            auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
            QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
            auto* view = dialog.findChild<QListView*>("listView");
            // If a part is not found, the empty path counts as a cancel, and saveEnabled stays
            // false and fails the test.
            if (!name || !save || !view) return QString();
            // "keep" is selected now, and Save would open it: the user clicks beside it.
            view->clearSelection();
            name->setFocus();
            name->clear();
            // Typed without an extension: the dialog's default suffix turns "new list" into "new
            // list.htm", the file read below.
            QTest::keyClicks(name, "new list");
            saveEnabled = save->isEnabled();
            save->click();
            const bool accepted = dialog.result() == QDialog::Accepted;
            // The path comes from the dialog itself and not from the test, so the suffix and the
            // folder are those the dialog worked out.
            return accepted ? dialog.selectedFiles().value(0) : QString();
        };
        form->RunAction(form->ActionSaveAllListHTML, form->ActionSaveAllListHTML);
        QCOMPARE(offered, QStringList());
        QVERIFY(saveEnabled);
        QVERIFY(QDir(out.path()).exists("keep"));
        QCOMPARE(ReadFile(out.filePath("new list.htm").toStdString()),
                 ExpectedExport("worked", ExportHTML));
        QVERIFY(services.Calls.empty());
    }

    // The dialog offers the root's name with the format's extension, in the home folder and
    // then in the folder of the last export; the status bar says where the list went.
    void dialogOffersANameInTheLastExportFolder() {
        TUiFixture fx;
        MakeExportCase(fx.Fav, "worked");
        FakeServices services;
        QTemporaryDir home, out;
        const QByteArray oldHome = qgetenv("HOME");
        // Set before the form is shown, so that the home folder the dialog starts in is an empty
        // one of the test's own.
        qputenv("HOME", home.path().toUtf8());
        auto form = ShowForm();
        // The last part of the root's path: a root of /tmp/links would be offered as links.htm,
        // links.csv or links.txt.
        const QString rootName = QFileInfo(QString::fromStdString(fx.Fav.Root())).fileName();
        QString folder, name;
        const auto answer = [&](const QString& path) {
            // The path is copied, since the parameter is gone by the time the dialog runs. Folder
            // and name are references, and each run overwrites them with what the dialog offered
            // before it was answered.
            dialogs->File = [&folder, &name, path](QFileDialog& dialog) {
                folder = dialog.directory().absolutePath();
                auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
                name = edit ? edit->text() : QString();
                return path;
            };
        };
        answer(out.filePath("first.htm"));
        form->RunAction(form->ActionSaveAllListHTML, form->ActionSaveAllListHTML);
        // No export has been made yet, so the home folder is offered.
        QCOMPARE(folder, QDir(home.path()).absolutePath());
        QCOMPARE(name, rootName + ".htm");
        QCOMPARE(form->StatusPanel0->text(),
                 QString::fromUtf8("一覧を保存しました: ") + out.filePath("first.htm"));

        answer(QString());  // cancelled: the folder stays that of the last export
        form->RunAction(form->ActionSaveAllListCSV, form->ActionSaveAllListCSV);
        QCOMPARE(folder, QDir(out.path()).absolutePath());
        QCOMPARE(name, rootName + ".csv");
        answer(out.filePath("missing/list.txt"));  // a failed export moves it neither
        form->RunAction(form->ActionSaveAllList, form->ActionSaveAllList);
        // One more dialog is opened and cancelled, because only the run after the failure can show
        // which folder was remembered.
        answer(QString());
        form->RunAction(form->ActionSaveAllList, form->ActionSaveAllList);
        QCOMPARE(folder, QDir(out.path()).absolutePath());
        QCOMPARE(name, rootName + ".txt");
        qputenv("HOME", oldHome);
    }

    void cancelWritesNothingAndAFailureSaysSo() {
        TUiFixture fx;
        MakeExportCase(fx.Fav, "worked");
        FakeServices services;
        auto form = ShowForm();
        QTemporaryDir out;
        // An empty path is how the dialog reports a cancel, and a cancel must not be reported as
        // an error.
        AnswerDialog(QString());
        form->RunAction(form->ActionSaveAllListCSV, form->ActionSaveAllListCSV);
        QVERIFY(services.Calls.empty());
        QCOMPARE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);

        // The folder "missing" does not exist, so the file cannot be created there.
        AnswerDialog(out.filePath("missing/list.csv"));
        form->RunAction(form->ActionSaveAllListCSV, form->ActionSaveAllListCSV);
        // The failure is reported once, through the services and not through a message box; the
        // cancel before it added nothing.
        QCOMPARE(services.Calls, std::vector<std::string>{"ShowError ファイル保存できません!"});
    }

    // A long export shows its progress with the hourglass, keeps the window from closing,
    // and can be cancelled, leaving the old file.
    void longExportShowsProgressAndCanBeCancelled() {
        TUiFixture fx;
        // 2000 shortcuts, 100 to a folder: number 0 goes to f0 and number 1999 to f19.
        for (int i = 0; i < 2000; ++i)
            fx.Fav.Shortcut("f" + std::to_string(i / 100) + "/" + std::to_string(i) + ".url",
                            "http://e.example/");
        FakeServices services;
        auto form = ShowForm();
        QTemporaryDir out;
        const QString path = out.filePath("list.txt");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // Without a delay the progress dialog appears at once, so the test does not depend on how
        // long the export takes.
        TDataModule_Save::ProgressDelayMs = 0;
        AnswerDialog(path);
        bool sawProgress = false, sawWait = false, closeRefused = false, framed = false;
        QTimer timer;
        // An interval of 0 fires each time events are processed, so the function below gets its
        // turn while the export is still running inside RunAction.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = form->findChild<QProgressDialog*>();
            // Too early: the timer goes on and the next tick looks again.
            if (!dialog || !dialog->isVisible()) return;
            sawProgress = dialog->labelText().endsWith(QString::fromUtf8(" 件"));
            // The override cursor is null when none is set, so that is tested before its shape is
            // read.
            sawWait = QApplication::overrideCursor() &&
                      QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            // Asked in the middle of the export, when the form must refuse to close.
            closeRefused = !form->FormCloseQuery();
            framed = DialogFrameOf(*dialog) == DialogFrameFlags;  // no minimise or maximise
            // Cancelled only after everything has been recorded, since the dialog and the cursor
            // go away with the export.
            dialog->cancel();
            timer.stop();
        });
        timer.start();
        form->RunAction(form->ActionSaveAllList, form->ActionSaveAllList);
        QVERIFY(sawProgress);
        QVERIFY(sawWait);
        QVERIFY(closeRefused);
        QVERIFY(framed);
        // The hourglass must be taken off on the cancelled path too.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(services.Calls.empty());  // a cancel is no failure
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        // Hidden files are counted as well, so a partly written temporary file left in the folder
        // would make this more than the one old list.
        QCOMPARE(QDir(out.path())
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                     .size(),
                 1);
    }
};

QTEST_MAIN(SaveListTest)
#include "savelist_test.moc"
