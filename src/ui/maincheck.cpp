// Check commands (all, selection, stop) and the progress display. The entry commands are
// in entrycommands.cpp, the edit command in editdialog.cpp.
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <mutex>
#include <string>
#include <vector>

#include "check/results.h"
#include "check/work.h"
#include "model/favorites.h"
#include "platform/services.h"
#include "settings/option.h"
#include "ui/mainform.h"
#include "ui/qtext.h"

namespace zv {

namespace {
constexpr const char* kNoConnection = "インターネット接続できません!!";

// The check ended early because the system had no thread to give for a worker.
void ReportUnchecked() {
    if (Work.UncheckedNum <= 0) return;
    Services().ShowError("スレッドを作成できないため、" + std::to_string(Work.UncheckedNum) +
                         " 件をチェックできませんでした!!");
}

// One box for every result of the check that could not be written into its file.
void ReportUnsaved() {
    const std::vector<std::string> files = Work.Unsaved();
    if (files.empty()) return;
    constexpr size_t Shown = 5;
    std::string text = std::to_string(files.size()) + " 件のチェック結果を保存できませんでした!!\n";
    for (size_t i = 0; i < files.size() && i < Shown; ++i) text += "\n" + files[i];
    if (files.size() > Shown) text += "\nほか " + std::to_string(files.size() - Shown) + " 件";
    Services().ShowError(text);
}

void ReportStartFailure() {
    if (Work.UncheckedNum > 0)
        ReportUnchecked();
    else
        Services().ShowError(kNoConnection);
}
}  // namespace

void TFormMain::SetProgress(int max, int position) {
    // A range of 0..0 would make the bar a busy indicator; an empty bar is meant.
    if (max <= 0) {
        ProgressBar->setRange(0, 1);
        ProgressBar->setValue(0);
        return;
    }
    ProgressBar->setRange(0, max);
    ProgressBar->setValue(position);
}

TCheckConfig TFormMain::CheckConfigFor(int32_t mode) {
    checkTally_ = {};
    TCheckConfig config = CheckConfigOf(Option, mode);
    config.EntryDone = [this](TURLInfo& entry, const TProbeTrace& trace) {
        std::lock_guard<std::mutex> lock(entry.ResultLock);
        entry.FinalURL = trace.FinalURL;
        checkTally_.Add(entry.Stat);
    };
    return config;
}

void TFormMain::ActionCheckAllUpdate(QAction* sender) {
    sender->setEnabled(!Work.Busy && ListView->Model()->Count() > 0);
}

void TFormMain::ActionCheckAllExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    Work.ClearQueue();
    TListModel* model = ListView->Model();
    for (int i = 0; i < model->Count(); ++i) Work.AddItem(ItemEntry(model->Row(i)));
    PanelCheckBusy->show();
    SetProgress(Work.TotalNum, 0);
    LabelCheckStatus->setText(QString::fromUtf8("チェック開始"));
    const bool started = Work.Start(CheckConfigFor(CheckModeList));
    ActionsChanged();
    if (!started) ReportStartFailure();
}

void TFormMain::ActionCheckUpdate(QAction* sender) {
    sender->setEnabled(!Work.Busy && EntrySelected());
}

void TFormMain::ActionCheckExecute(QObject*) {
    // The action itself is tested: a double click passes the tree or the list.
    if (!ActionEnabled(ActionCheck)) return;
    Work.ClearQueue();
    if (TreeFocused()) Work.AddItem(ItemData(TreeView->Selected()));
    if (ListFocused()) {
        TListModel* model = ListView->Model();
        for (int row : ListView->SelectedRows()) Work.AddItem(ItemEntry(model->Row(row)));
    }
    const bool started = Work.Start(CheckConfigFor(CheckModeSelection));
    ActionsChanged();
    if (!started) ReportStartFailure();
    PanelCheckBusy->show();
    SetProgress(Work.TotalNum, 0);
    LabelCheckStatus->setText(QString::fromUtf8("チェック開始"));
}

void TFormMain::ActionCheckStopUpdate(QAction* sender) {
    sender->setEnabled(Work.Busy && Work.Session != nullptr);
}

void TFormMain::ActionCheckStopExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    Work.Stop();
    ActionsChanged();
    LabelCheckStatus->setText(QString::fromUtf8("お待ち下さい"));
}

void TFormMain::WMCheckDone(int wparam, int lparam) {
    if (wparam != CheckDoneParam || lparam != CheckDoneParam) return;
    // A message of a check that has already ended (its worker was reaped by an earlier
    // Pump that also ended the check) finds no check running: the end steps ran once.
    if (!Work.Busy) return;
    // The panel goes before the end-of-check action (which may show a box of its own).
    if (Work.HandleCompletion([this] { EndCheck(); })) {
        ActionsChanged();
        ReportUnchecked();
        ReportUnsaved();
        return;
    }
    ProgressChanged();
}

void TFormMain::ProgressChanged() {
    const qint64 since = progressShown_.isValid() ? progressShown_.elapsed() : ProgressInterval;
    if (since >= ProgressInterval)
        ShowProgress();
    else if (!progressTimer_->isActive())
        progressTimer_->start(static_cast<int>(ProgressInterval - since));
}

void TFormMain::ShowProgress() {
    progressTimer_->stop();
    if (!Work.Busy) return;
    progressShown_.start();
    ProgressBar->setValue(Work.DoneNum);
    // After a stop the text keeps saying why the panel stays.
    if (ActionCheckStop->isEnabled() && Work.Session != nullptr && Work.DoneNum > 0)
        LabelCheckStatus->setText(U8(Work.ProgressText(Clock())));
}

void TFormMain::EndCheck() {
    progressTimer_->stop();
    progressShown_.invalidate();
    PanelCheckBusy->hide();
    SetProgress(0, 0);
    LabelCheckStatus->clear();
    // What the check found, until another entry's status takes the place.
    StatusPanel0->setText(
        U8(CheckSummaryText(checkTally_, Work.TotalNum, TSummaryWords::Japanese)));
}

}  // namespace zv
