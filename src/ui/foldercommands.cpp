// Explore, open folder and menu-order reset.
#include "ui/foldercommands.h"

#include <QFile>
#include <QFileDialog>

#include "check/work.h"
#include "model/favorites.h"
#include "platform/services.h"
#include "ui/dialogs.h"
#include "ui/mainform.h"
#include "ui/qtext.h"
#include "ui/questionbox.h"

namespace zv {

std::string BrowseFolder(QWidget* owner, const std::string& start) {
    // Qt's own dialog: a native one could be neither titled nor placed by us. Read-only:
    // it chooses, and offers no Delete (which removed a folder for good), Rename or New
    // Folder.
    QFileDialog dialog(owner, QString::fromUtf8(BrowseFolderTitle));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!start.empty()) {
        // The start folder's own listing: choosing at once takes the start folder.
        dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(start)));
    }
    // Placed before it is shown, so Qt keeps the place (over the main window, not at
    // the screen's corner).
    dialog.resize(dialog.sizeHint());
    CenterOnMainForm(&dialog);
    return QFile::encodeName(Dialogs().ChooseFile(dialog)).toStdString();
}

void TFormMain::ActionExploreUpdate(QAction* sender) {
    TURLInfo* entry = ItemData(TreeView->Selected());
    sender->setEnabled(TreeFocused() && entry && entry->IsURL == 0);
}

void TFormMain::ActionExploreExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    TURLInfo* entry = ItemData(ListNode);
    if (!entry) return;
    // The file manager cannot be rooted at the favorites folder: it shows the listed one.
    const char* failed = "エクスプローラ起動に失敗しました!";
    if (!Services().ShowFolder(entry->Path(), ShowErrorWithReason(failed)))
        Services().ShowError(failed);
}

void TFormMain::ActionOpenFolderUpdate(QAction* sender) {
    sender->setEnabled(!Work.Busy);
}

void TFormMain::ActionOpenFolderExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    std::string folder = BrowseFolder(this, Option.TopDirName);
    if (folder.empty()) return;
    CloseRoot();
    Option.TopDirName = folder;
    OpenRoot();
}

void TFormMain::ActionResetMenuOrderUpdate(QAction* sender) {
    sender->setEnabled(true);
}

void TFormMain::ActionResetMenuOrderExecute(QObject*) {
    if (AskYesNo(ResetMenuOrderQuestion, "初期化") != QMessageBox::Yes) return;
    // Linux keeps no menu order of the favorites, so there is nothing to delete.
    ShowErrorBox("お使いの環境では初期化できません!", "初期化");
}

}  // namespace zv
