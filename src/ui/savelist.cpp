// The list-export commands of the main window.
#include "ui/savelist.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>

#include "check/endaction.h"
#include "platform/services.h"
#include "settings/option.h"
#include "ui/busycursor.h"
#include "ui/dialogs.h"
#include "ui/mainform.h"

namespace zv {

TDataModule_Save* DataModule_Save = nullptr;
int TDataModule_Save::ProgressDelayMs = 500;

namespace {

struct TSaveFormat {
    const char* Title;
    const char* DefaultExt;
    const char* Filter;  // description|patterns|...
};

const TSaveFormat kFormats[] = {
    {"テキスト形式", "txt", "TEXT(*.txt)|*.txt|全てのファイル(*.*)|*.*"},
    {"ＨＴＭＬ形式", "htm", "HTML(*.htm,*.html)|*.htm;*.html|全てのファイル(*.*)|*.*"},
    {"ＣＳＶ形式", "csv", "CSV(*.csv)|*.csv|全てのファイル(*.*)|*.*"},
    {"ブックマーク形式", "html", "ブックマーク(*.html,*.htm)|*.html;*.htm|全てのファイル(*.*)|*.*"},
};

// The folder of this run's last export; the home folder until there is one.
QString& LastExportFolder() {
    static QString folder;
    return folder;
}

// The name offered: the favorites root's own name with the format's extension.
QString OfferedName(const std::string& root, const char* ext) {
    QString name = QFileInfo(QDir::cleanPath(QFile::decodeName(root.c_str()))).fileName();
    if (name.isEmpty()) name = QStringLiteral("Favorites");  // the root is "/" or unset
    return name + "." + QString::fromUtf8(ext);
}

int64_t NowMs() {
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    return timer.elapsed();
}

}  // namespace

TDataModule_Save::TDataModule_Save(QObject* owner) {
    SaveDialog = new QFileDialog(qobject_cast<QWidget*>(owner));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog, read-only: a new file name can still be typed, but nothing can be
    // deleted, renamed or made from it. A native dialog might not keep to ReadOnly.
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    SaveDialog->setOption(QFileDialog::ReadOnly, true);
    // Overwriting is confirmed by the dialog (Qt's default); read-only files are refused
    // when the export opens them.
    SaveDialog->setOption(QFileDialog::HideNameFilterDetails, true);
    SaveDialog->setSizeGripEnabled(true);
    SaveDialog->setNameFilters(
        {QStringLiteral("Dummy (*.dmy)"), QString::fromUtf8("全てのファイル (*)")});
}

TDataModule_Save::~TDataModule_Save() {
    delete progress_;
    delete SaveDialog;
}

void TDataModule_Save::SaveAllList(uint8_t format) {
    if (format > ExportBookmarks) return;
    ExportFormat = format;
    const TSaveFormat& f = kFormats[format];
    SaveDialog->setDefaultSuffix(QString::fromUtf8(f.DefaultExt));
    SaveDialog->setNameFilters(FileDialogFilters(QString::fromUtf8(f.Filter)));
    Hooks = ExportHooksFor(format);
    SaveDialog->setWindowTitle(QString::fromUtf8(f.Title) + QString::fromUtf8("で保存"));
    const QString& last = LastExportFolder();
    SaveDialog->setDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath());
    SaveDialog->selectFile(OfferedName(Option.TopDirName, f.DefaultExt));
    if (FormMain) CenterOnMainForm(SaveDialog);

    fileName_ = Dialogs().ChooseFile(*SaveDialog);
    if (fileName_.isEmpty()) return;
    if (!WriteAllList()) {
        if (!cancelled_) Services().ShowError("ファイル保存できません!");
        return;
    }
    LastExportFolder() = QFileInfo(fileName_).absolutePath();
    if (FormMain)
        FormMain->StatusPanel0->setText(QString::fromUtf8("一覧を保存しました: ") + fileName_);
}

bool TDataModule_Save::Progress(uint64_t items) {
    if (!progress_) {
        if (NowMs() - startMs_ < ProgressDelayMs) return true;
        progress_ = new QProgressDialog(FormMain);
        SetDialogFrame(*progress_);
        progress_->setWindowTitle(SaveDialog->windowTitle());
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setCancelButtonText(QString::fromUtf8("中止"));
        progress_->setRange(0, 0);  // the number of shortcuts is not known beforehand
        progress_->setMinimumDuration(0);
        progress_->show();
    }
    progress_->setLabelText(QString::fromUtf8("%1 件").arg(items));
    // Paints the window and the dialog, and takes the cancel click.
    QApplication::processEvents();
    cancelled_ = progress_->wasCanceled();
    return !cancelled_;
}

bool TDataModule_Save::WriteAllList() {
    TBusyCursor wait;
    cancelled_ = false;
    startMs_ = NowMs();
    TListExport run(ExportFormat, Option.TopDirName);
    run.Hooks = Hooks;
    run.Progress = [this](uint64_t items) { return Progress(items); };
    const bool ok = WriteListFile(QFile::encodeName(fileName_).toStdString(), run);
    delete progress_;
    progress_ = nullptr;
    return ok;
}

namespace {

void RunSaveAllList(QObject* sender, uint8_t format) {
    if (!ActionEnabled(sender)) return;
    // A check may end while the dialogs run their event loops: its end action waits for
    // the list to be written (and for the window to be closable again).
    TCheckEndHold hold;
    {
        TDataModule_Save module(FormMain);
        DataModule_Save = &module;
        module.SaveAllList(format);
        DataModule_Save = nullptr;
    }
    hold.Release();
}

}  // namespace

void TFormMain::ActionSaveAllListUpdate(QAction* sender) {
    sender->setEnabled(true);  // also while a check runs
}
void TFormMain::ActionSaveAllListExecute(QObject* sender) {
    RunSaveAllList(sender, ExportText);
}
void TFormMain::ActionSaveAllListHTMLExecute(QObject* sender) {
    RunSaveAllList(sender, ExportHTML);
}
void TFormMain::ActionSaveAllListCSVExecute(QObject* sender) {
    RunSaveAllList(sender, ExportCSV);
}
// Every shortcut, dead or not: leaving out the dead links is zorvane-cli export --skip-dead.
void TFormMain::ActionSaveAllListBookmarksExecute(QObject* sender) {
    RunSaveAllList(sender, ExportBookmarks);
}

}  // namespace zv
