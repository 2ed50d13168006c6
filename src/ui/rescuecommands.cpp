// The archive commands of a dead entry: open its archived copy in the browser, or put the
// copy's URL in place of its own (keeping the old one as RescuedFrom, as zorvane-cli rescue
// --fix does). The archive is asked only when one of them runs.
#include <QAction>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <string>
#include <thread>

#include "check/results.h"
#include "check/work.h"
#include "platform/services.h"
#include "rescue/rescue.h"
#include "settings/option.h"
#include "ui/busycursor.h"
#include "ui/dialogs.h"
#include "ui/mainform.h"
#include "ui/qtext.h"
#include "ui/questionbox.h"

namespace zv {

namespace {
constexpr const char* kCaption = "アーカイブ";
constexpr const char* kReplaceCaption = "アーカイブのURLに置き換え";
constexpr const char* kNotArchived = "アーカイブにありません";
constexpr const char* kLookupError = "アーカイブに問い合わせできません!!";
constexpr const char* kNoBrowser = "標準のブラウザが起動できません!";
constexpr const char* kReplaceQuestion = "ＵＲＬをアーカイブのコピーのＵＲＬに置き換えますか？";
constexpr const char* kNotReplaced = "ＵＲＬを書き換えできません!!";

// One lookup at a time: the commands are disabled meanwhile.
bool lookupRunning = false;

void ShowInformation(const std::string& text) {
    QMessageBox box(QMessageBox::Information, U8(kCaption), U8(text), QMessageBox::Ok, nullptr);
    SetDialogFrame(box);
    box.setTextFormat(Qt::PlainText);
    Dialogs().ExecBox(box);
}

// The lookup runs on a thread of its own, so the window goes on drawing and handling its
// check's messages; input waits under the busy cursor until the archive has answered.
TSnapshot LookUp(const std::string& url, double lastWorked) {
    const TCheckConfig config = CheckConfigOf(Option, CheckModeSelection);
    const std::string service =
        Option.ArchiveService.empty() ? DefaultArchiveService : Option.ArchiveService;
    TBusyCursor busy;
    lookupRunning = true;
    QEventLoop loop;
    TSnapshot snapshot;
    std::thread worker([&] {
        const TArchiveLookup lookup(service, config);
        snapshot = lookup.Find(url, lastWorked);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    lookupRunning = false;
    return snapshot;
}

bool DeadEntry(const TURLInfo* entry) {
    return entry && entry->IsURL == 1 && entry->IsHTTP && IsDeadVerdict(entry->LockedResult().Stat);
}

}  // namespace

void TFormMain::ActionArchiveOpenUpdate(QAction* sender) {
    sender->setEnabled(!lookupRunning && EntrySelected() && DeadEntry(CurrentEntry()));
}

void TFormMain::ActionArchiveOpenExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    TURLInfo* entry = CurrentEntry();
    if (!entry) return;
    const TRescueKeys keys = ReadRescueKeys(entry->Path());
    std::string target = entry->URL;  // a rescued entry points at its copy already
    if (!keys.RescuedFrom) {
        const std::string url = entry->URL;
        const TSnapshot snapshot = LookUp(url, keys.LastWorked);
        if (snapshot.State == TArchiveState::Error)
            return ShowErrorBox(std::string(kLookupError) + "\n\n" + snapshot.Error, kCaption);
        if (snapshot.State == TArchiveState::NotArchived) return ShowInformation(kNotArchived);
        target = snapshot.URL;
    }
    if (!Services().OpenURL(target, ShowErrorWithReason(kNoBrowser)))
        Services().ShowError(kNoBrowser);
}

void TFormMain::ActionArchiveReplaceUpdate(QAction* sender) {
    TURLInfo* entry = CurrentEntry();
    sender->setEnabled(!lookupRunning && !Work.Busy && EntrySelected() && DeadEntry(entry) &&
                       !(entry->Attr & AttrReadOnly));
}

void TFormMain::ActionArchiveReplaceExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    TURLInfo* entry = CurrentEntry();
    if (!entry) return;
    const TRescueKeys keys = ReadRescueKeys(entry->Path());
    if (keys.RescuedFrom)
        return ShowInformation("すでにアーカイブのＵＲＬです.\n\n元のＵＲＬ: " + *keys.RescuedFrom);
    const std::string url = entry->URL, path = entry->Path();
    const TSnapshot snapshot = LookUp(url, keys.LastWorked);
    // The window went on while the archive answered: the entry must still be the one asked.
    if (CurrentEntry() != entry || entry->URL != url || entry->Path() != path || Work.Busy) return;
    if (snapshot.State == TArchiveState::Error)
        return ShowErrorBox(std::string(kLookupError) + "\n\n" + snapshot.Error, kReplaceCaption);
    if (snapshot.State == TArchiveState::NotArchived) return ShowInformation(kNotArchived);
    const std::string question =
        std::string(kReplaceQuestion) + "\n\n現在: " + url + "\nアーカイブ: " + snapshot.URL;
    if (AskYesNo(question, kReplaceCaption) != QMessageBox::Yes) return;
    if (PointAtSnapshot(path, url, snapshot.URL) != TURLRewrite::Rewritten)
        return ShowErrorBox(std::string(kNotReplaced) + "\n" + path, kReplaceCaption);
    entry->URL = snapshot.URL;
    // The verdict stays the old address's until the next check, as the file keeps it.
    ShowResult(*entry);
}

}  // namespace zv
