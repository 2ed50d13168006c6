// The window's usual keys beyond the table's shortcuts, the refresh of the listed folder
// (F5) and the question of a close during a check.
#include <QAction>
#include <QKeySequence>
#include <QShortcut>
#include <string>
#include <unordered_set>
#include <vector>

#include "check/work.h"
#include "model/favorites.h"
#include "settings/option.h"
#include "ui/busycursor.h"
#include "ui/mainform.h"
#include "ui/questionbox.h"
#include "ui/savelist.h"

namespace zv {

namespace {
constexpr const char* kCloseQuestion = "チェック中です。チェックを中止して終了しますか?";
constexpr const char* kCloseCaption = "終了";

bool Below(const TTreeItem* item, const TTreeItem* folder) {
    for (const TTreeItem* up = item ? item->Parent() : nullptr; up; up = up->Parent())
        if (up == folder) return true;
    return false;
}
}  // namespace

void TFormMain::BindKeys() {
    // Enter on a row does what a double click does. The view's own Enter only emits
    // activated, which nothing here takes.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter =
            new QShortcut(QKeySequence(key), ListView, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            if (ListView->currentIndex().isValid() && ListView->HasSelection()) DblClick(ListView);
        });
    }
}

bool TFormMain::AskCloseDuringCheck() {
    return AskYesNo(kCloseQuestion, kCloseCaption) == QMessageBox::Yes;
}

void TFormMain::ActionRefreshUpdate(QAction* sender) {
    // Entries are being probed during a check, and an export walks them.
    TURLInfo* folder = ItemData(ListNode);
    sender->setEnabled(!Work.Busy && !DataModule_Save && folder && folder->IsURL == 0);
}

void TFormMain::ActionRefreshExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    TTreeItem* node = ListNode;
    TURLInfo* folder = ItemData(node);
    if (!folder) return;
    TBusyCursor busy;
    // What the user had selected, found again by path among the new entries.
    TTreeItem* current = TreeView->Selected();
    const std::string currentPath = Below(current, node) ? ItemData(current)->Path() : "";
    std::unordered_set<std::string> rows;
    TListModel* model = ListView->Model();
    for (int row : ListView->SelectedRows())
        if (TURLInfo* entry = ItemEntry(model->Row(row))) rows.insert(entry->Path());

    // Rows and the current node go before the entries they show.
    ClearList();
    if (!currentPath.empty()) TreeView->setCurrentItem(node);
    ClearChildren(*folder);
    ShowFolder(node, true);  // scans the folder again

    for (int i = 0; i < node->childCount(); ++i)
        if (TURLInfo* entry = node->Child(i)->Data(); entry && entry->Path() == currentPath)
            TreeView->setCurrentItem(node->Child(i));
    for (int row = 0; row < model->Count(); ++row)
        if (TURLInfo* entry = model->Row(row)->Data(); entry && rows.count(entry->Path()))
            ListView->selectionModel()->select(
                model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    TreeViewChange();  // the status bar of what is selected now
}

}  // namespace zv
