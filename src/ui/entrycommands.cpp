// The entry commands: open in the browser, synchronise tree and list, copy the URL, delete
// to the trash.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QStringList>
#include <string>
#include <vector>

#include "check/work.h"
#include "model/favorites.h"
#include "platform/services.h"
#include "ui/busycursor.h"
#include "ui/mainform.h"
#include "ui/qtext.h"
#include "ui/questionbox.h"

namespace zv {

namespace {
constexpr const char* kNoBrowser = "標準のブラウザが起動できません!";
constexpr const char* kDeleteQuestion = "選択されたＵＲＬを削除しますか？\n\n※ごみ箱に入ります.";
constexpr const char* kDeleteCaption = "削除";
constexpr const char* kNotTrashed = "次のファイルをごみ箱に移動できません!!";
// An error box names at most this many files, then how many more there are.
constexpr size_t kNamedFailures = 20;

struct TTrashFailure {
    std::string Path;
    std::string Reason;
};

std::string NotTrashedText(const std::vector<TTrashFailure>& failures) {
    std::string text = std::string(kNotTrashed) + "\n";
    for (size_t i = 0; i < failures.size() && i < kNamedFailures; ++i)
        text += "\n" + failures[i].Path + " (" + failures[i].Reason + ")";
    if (failures.size() > kNamedFailures)
        text += "\n他 " + std::to_string(failures.size() - kNamedFailures) + " 件";
    return text;
}
}  // namespace

bool TFormMain::EntrySelected() const {
    if (TreeFocused()) {
        TURLInfo* entry = ItemData(TreeView->Selected());
        return entry && entry->IsURL == 1;
    }
    if (ListFocused()) return ListView->HasSelection();
    return false;
}

void TFormMain::ActionWWWUpdate(QAction* sender) {
    sender->setEnabled(EntrySelected());
}

void TFormMain::ActionWWWExecute(QObject*) {
    // The action itself is tested: a double click passes the tree or the list.
    if (!ActionEnabled(ActionWWW)) return;
    TURLInfo* entry = CurrentEntry();
    if (!entry) return;
    // The text of a shortcut file is never started as a program: the desktop's opener
    // gets it unchanged, whatever its scheme.
    if (!Services().OpenURL(entry->URL, ShowErrorWithReason(kNoBrowser)))
        Services().ShowError(kNoBrowser);
}

void TFormMain::ActionSyncUpdate(QAction* sender) {
    sender->setEnabled(EntrySelected());
}

void TFormMain::ActionSyncExecute(QObject*) {
    if (!ActionEnabled(ActionSync)) return;
    if (TreeFocused()) {
        TURLInfo* entry = ItemData(TreeView->Selected());
        if (!entry || !entry->Item) return;
        auto* row = static_cast<TListRow*>(entry->Item);
        const QModelIndex index = ListView->Model()->index(row->Index, 0);
        // Selection changes run the list's selection handling, as a click does.
        ListView->clearSelection();
        ListView->selectionModel()->select(index,
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        ListView->scrollTo(index, QAbstractItemView::EnsureVisible);
        ListView->setFocus(Qt::OtherFocusReason);
    } else if (ListFocused()) {
        TURLInfo* entry = ItemEntry(ListView->FirstSelected());
        if (!entry || !entry->Node) return;
        auto* node = static_cast<TTreeItem*>(entry->Node);
        TreeView->clearSelection();
        TreeView->setCurrentItem(node);  // selects it and runs the tree's change handling
        for (QTreeWidgetItem* parent = node->parent(); parent; parent = parent->parent())
            parent->setExpanded(true);
        TreeView->scrollToItem(node);
        TreeView->setFocus(Qt::OtherFocusReason);
    }
}

void TFormMain::ActionCopyUpdate(QAction* sender) {
    sender->setEnabled(EntrySelected());
}

void TFormMain::ActionCopyExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    QStringList urls;
    if (ListFocused()) {
        // Each selected row's URL on its own line, in the list's order.
        TListModel* model = ListView->Model();
        for (int row : ListView->SelectedRows())
            if (TURLInfo* entry = ItemEntry(model->Row(row))) urls << U8(entry->URL);
    } else if (TURLInfo* entry = CurrentEntry()) {
        urls << U8(entry->URL);
    }
    if (urls.isEmpty()) return;
    // The clipboard only, not the selection: exactly the URLs, no line end after the last.
    QGuiApplication::clipboard()->setText(urls.join(u'\n'), QClipboard::Clipboard);
}

void TFormMain::ActionDeleteUpdate(QAction* sender) {
    sender->setEnabled(!Work.Busy && EntrySelected());
}

void TFormMain::ActionDeleteExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    std::vector<TURLInfo*> entries;  // in list order
    {
        TBusyCursor busy;
        if (TreeFocused())
            if (TURLInfo* entry = ItemData(TreeView->Selected())) entries.push_back(entry);
        if (ListFocused()) {
            TListModel* model = ListView->Model();
            for (int row : ListView->SelectedRows())
                if (TURLInfo* entry = ItemEntry(model->Row(row))) entries.push_back(entry);
        }
    }
    if (entries.empty()) return;
    if (AskYesNo(kDeleteQuestion, kDeleteCaption) != QMessageBox::Yes) return;

    // Linux has no shell that hides a failed item: only the files that really went to the
    // trash leave tree and list, and the rest are named in one error box.
    std::vector<TURLInfo*> trashed;
    std::vector<TTrashFailure> failures;
    {
        TBusyCursor busy;
        for (TURLInfo* entry : entries) {
            std::string reason;
            if (Services().MoveToTrash(entry->Path(), &reason))
                trashed.push_back(entry);
            else
                failures.push_back({entry->Path(), reason});
        }
        if (!trashed.empty()) {
            TListModel* model = ListView->Model();
            TTreeItem* current = TreeView->Selected();
            // A fill under way may hold the entries that go: it starts again afterwards.
            const bool refill = Filling();
            DropFill();
            // The tree's change handling runs once afterwards, not while entries are half gone.
            const bool blocked = TreeView->blockSignals(true);
            TreeView->BeginUpdate();
            model->BeginUpdate();
            std::vector<TListRow*> rows;
            for (TURLInfo* entry : trashed)
                if (entry->Item) rows.push_back(static_cast<TListRow*>(entry->Item));
            model->RemoveRows(rows);
            for (TURLInfo* entry : trashed) {
                if (current && entry->Node == current) current = nullptr;
                RemoveEntry(*entry);
            }
            TreeView->EndUpdate();
            model->EndUpdate();
            TreeView->blockSignals(blocked);
            StaticTextListNum->setText(QString::number(model->Count()));
            ClearStatus();
            if (!current) TreeViewChange();
            if (refill && ListNode && !Scanning()) ShowFolder(ListNode, true, true);
        }
    }
    if (!failures.empty()) Services().ShowError(NotTrashedText(failures));
}

}  // namespace zv
