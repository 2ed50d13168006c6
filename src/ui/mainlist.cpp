// The folder tree and the URL list of the main window.
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/favorites.h"
#include "settings/option.h"
#include "ui/busycursor.h"
#include "ui/folderscan.h"
#include "ui/listfill.h"
#include "ui/mainform.h"

namespace zv {
namespace {

// The scan as the options ask for it at the moment of the scan.
TScanRule ScanRule() {
    return {.LoadResults = !Option.OffAutoSaveResult};
}

}  // namespace

void TFormMain::OpenRoot() {
    RootEntry = std::make_unique<TURLInfo>();
    TURLInfo* entry = RootEntry.get();
    InitFolder(*entry, Option.TopDirName);
    entry->Title = "ＩＥお気に入り";
    auto* node = new TTreeItem(TreeView, entry->Title, entry);
    TreeView->addTopLevelItem(node);
    RootNode = node;
    AttachNode(*entry, RootNode);
    RootNode->setExpanded(true);         // scans the root folder (TreeViewExpanding)
    TreeView->setCurrentItem(RootNode);  // fills the list (TreeViewChange)
}

void TFormMain::CloseRoot() {
    ++listGeneration_;
    DropFill();
    scan_.reset();
    TreeView->setCurrentItem(nullptr);
    TreeView->clearSelection();
    ClearList();
    if (RootNode) {
        RootNode->setExpanded(false);
        if (RootEntry) ClearChildren(*RootEntry);
        RootNode->Delete();
    }
    RootEntry.reset();
    RootNode = nullptr;
    ListNode = nullptr;
}

size_t TFormMain::ScanApartMin = 16;

namespace {
// The folders below a scanned one that are not scanned yet, through the scanned ones.
void UnscannedBelow(const TURLInfo& folder, std::vector<std::string>& paths) {
    for (const auto& child : folder.Children) {
        if (child->IsURL != 0) continue;
        if (child->ChildNum < 0)
            paths.push_back(child->Path());
        else
            UnscannedBelow(*child, paths);
    }
}
}  // namespace

void TFormMain::ShowFolder(TTreeItem* node, bool force, bool apart) {
    if (!force && node == ListNode) return;
    TURLInfo* entry = ItemData(node);
    if (!entry || entry->IsURL != 0) return;
    // A scan or fill under way was for the list this one replaces.
    ++listGeneration_;
    DropFill();
    scan_.reset();
    if (apart && Option.RecursiveDir) {
        // The folder itself at once (its read error is told when it is chosen).
        LoadChildren(*entry, ScanRule());
        std::vector<std::string> paths;
        UnscannedBelow(*entry, paths);
        if (paths.size() >= ScanApartMin) {
            ClearList();
            StaticTextListNum->setText(QString::number(0));
            StaticTextDir->setText(QString::fromUtf8(entry->Path().c_str()));
            ListNode = node;
            const int generation = listGeneration_;
            scan_ = std::make_unique<TFolderScan>(paths, ScanRule(), [this, generation] {
                QMetaObject::invokeMethod(
                    this, [this, generation] { ScanDone(generation); }, Qt::QueuedConnection);
            });
            return;
        }
    }
    FillList(node);
    StaticTextDir->setText(QString::fromUtf8(entry->Path().c_str()));
    ListNode = node;
}

// The end of a recursive list scanned apart, in turns of the event loop: the walk takes the
// scanned entries over folder by folder, a slice of at most FillSliceMs (or
// FillSliceFolders folders) per turn, and keeps each row's sort source; the keys and the
// order are made on threads of their own; the rows are put in at once, sorted.
int TFormMain::FillSliceMs = 8;
size_t TFormMain::FillSliceFolders = SIZE_MAX;

void TFormMain::DropFill() {
    fill_.reset();
}

void TFormMain::ScanDone(int generation) {
    if (generation != listGeneration_ || !scan_ || !ListNode) return;
    fill_ = std::make_unique<TListFill>();
    fill_->Generation = generation;
    fill_->Tag = SortTag;
    fill_->Busy.emplace();
    fill_->KeepWidth.Header = TreeView->header();
    TreeView->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    FillEnter(ListNode);
    FillStep(generation);
}

bool TFormMain::FillEnter(TTreeItem* node) {
    TURLInfo* entry = ItemData(node);
    if (!entry || entry->IsURL != 0) return false;
    const std::string path = entry->Path();
    if (!fill_->Walk.Enter(path)) return false;
    if (entry->ChildNum < 0)
        if (TURLInfo* scanned = scan_->Find(path)) AdoptChildren(*entry, *scanned);
    LoadChildren(*entry, ScanRule());  // a folder the scan did not reach, now
    fill_->Stack.push_back({node, 0});
    return true;
}

void TFormMain::FillStep(int generation) {
    if (!fill_ || fill_->Generation != generation || generation != listGeneration_) return;
    QElapsedTimer slice;
    slice.start();
    size_t folders = 0;
    TListFill& fill = *fill_;
    // One batch of the tree per slice, not one per folder taken over.
    TreeView->BeginUpdate();
    struct TEnd {
        TTreeView* Tree;
        ~TEnd() { Tree->EndUpdate(); }
    } end{TreeView};
    while (!fill.Stack.empty()) {
        TListFill::TFrame& frame = fill.Stack.back();
        TTreeItem* node = frame.Node;
        bool entered = false;
        while (!entered && frame.Next < node->childCount()) {
            TTreeItem* child = node->Child(frame.Next++);
            TURLInfo* childEntry = child->Data();
            if (!childEntry) continue;
            if (childEntry->IsURL == 1 && childEntry->IsHTTP) {
                fill.Rows.push_back(std::make_unique<TListRow>(ListView->Model(), childEntry));
                fill.Sources.push_back(SortSourceOf(childEntry, fill.Tag));
            } else if (childEntry->IsURL == 0) {
                // May grow the stack: frame is not read once a folder is entered.
                entered = FillEnter(child);
            }
        }
        if (!entered) {
            fill.Stack.pop_back();
            fill.Walk.Leave();
            continue;
        }
        if (++folders >= FillSliceFolders || slice.elapsed() >= FillSliceMs) {
            QTimer::singleShot(0, this, [this, generation] { FillStep(generation); });
            return;
        }
    }
    // Every entry is the tree's now; the keys and the sort go to threads of their own.
    scan_.reset();
    fill.Sorter = std::thread([this, &fill, generation] {
        fill.Order = SortOrder(fill.Sources, fill.Tag, TListModel::SortThreads(), &fill.Stop);
        if (fill.Stop.load()) return;
        QMetaObject::invokeMethod(
            this, [this, generation] { FillSorted(generation); }, Qt::QueuedConnection);
    });
}

void TFormMain::FillSorted(int generation) {
    if (!fill_ || fill_->Generation != generation || generation != listGeneration_) return;
    fill_->Sorter.join();
    TListModel* model = ListView->Model();
    model->SetRows(std::move(fill_->Rows), fill_->Order);
    // A sort chosen meanwhile.
    const bool resort = fill_->Tag != SortTag;
    fill_.reset();
    if (resort) model->Sort(SortTag);
    StaticTextListNum->setText(QString::number(model->Count()));
}

void TFormMain::FillList(TTreeItem* node) {
    TBusyCursor busy;
    TListModel* model = ListView->Model();
    model->BeginUpdate();
    ClearList();
    AddFolderToList(node);
    SortList(SortTag);
    model->EndUpdate();
}

void TFormMain::ClearList() {
    // A fill under way holds entries that the caller may free next.
    DropFill();
    ListView->Model()->Clear();
}

void TFormMain::AddFolderToList(TTreeItem* node) {
    TWalkPath walk;
    AddFolderToList(node, walk);
}

void TFormMain::AddFolderToList(TTreeItem* node, TWalkPath& walk) {
    TURLInfo* entry = ItemData(node);
    if (!entry || entry->IsURL != 0) return;
    // A recursive walk enters each real folder once (symbolic links).
    const bool recursive = Option.RecursiveDir;
    const std::string path = entry->Path();
    if (recursive && !walk.Enter(path)) return;
    // What a scan apart found for the folder, else the folder's own scan now.
    if (scan_ && entry->ChildNum < 0)
        if (TURLInfo* scanned = scan_->Find(path)) AdoptChildren(*entry, *scanned);
    LoadChildren(*entry, ScanRule());
    TListModel* model = ListView->Model();
    model->BeginUpdate();
    for (int i = 0; i < node->childCount(); ++i) {
        TTreeItem* child = node->Child(i);
        TURLInfo* childEntry = child->Data();
        if (!childEntry) continue;
        if (childEntry->IsURL == 1 && childEntry->IsHTTP) {
            childEntry->Item = model->AddRow(childEntry);  // its texts come from the entry
        } else if (childEntry->IsURL == 0 && recursive) {
            AddFolderToList(child, walk);
        }
    }
    model->EndUpdate();
    if (recursive) walk.Leave();
    StaticTextListNum->setText(QString::number(model->Count()));
}

void TFormMain::SortList(int tag) {
    TListModel* model = ListView->Model();
    int old = ColumnIndexOfTag(SortTag);
    if (old >= 0) model->SetHeaderImage(old, -1);
    model->Sort(tag);
    SortTag = tag;
    int mark = ColumnIndexOfTag(tag);
    if (mark >= 0) model->SetHeaderImage(mark, 6);
}

int TFormMain::ColumnIndexOfTag(int tag) const {
    return ListView->Model()->ColumnIndexOfTag(tag);
}

void TFormMain::ListViewColumnClick(int column) {
    TBusyCursor busy;
    SortList(ListView->Model()->ColumnTag(column));
}

void TFormMain::TreeViewExpanding(TTreeItem* node) {
    TURLInfo* entry = node ? node->Data() : nullptr;
    if (!entry) {
        if (node) node->setExpanded(false);
        return;
    }
    LoadChildren(*entry, ScanRule());
}

void TFormMain::TreeViewChange() {
    TTreeItem* selected = TreeView->Selected();
    TURLInfo* entry = ItemData(selected);
    if (!entry) return;
    TTreeItem* folder = selected;
    if (entry->IsURL == 1) {
        folder = selected->Parent();
        if (!folder) return;
        ShowStatus(entry);
    } else {
        ClearStatus();
    }
    ShowFolder(folder, false, true);
    // A folder that could not be listed says so instead of looking empty.
    if (entry->IsURL == 0 && entry->ReadError != 0)
        StatusPanel0->setText(QString::fromUtf8("フォルダを読み込めません"));
}

void TFormMain::ListViewChange() {
    QItemSelectionModel* selection = ListView->selectionModel();
    int row = -1;
    QModelIndex current = selection->currentIndex();
    if (current.isValid() && ListView->IsSelected(current.row()))
        row = current.row();
    else if (!selection->selection().isEmpty())
        row = selection->selection().last().bottom();
    if (row < 0 || row >= ListView->Model()->Count()) return;
    if (TURLInfo* entry = ListView->Model()->Row(row)->Data()) ShowStatus(entry);
}

// --- tree and list commands ---

void TFormMain::ActionTreeExpandUpdate(QAction* sender) {
    TURLInfo* entry = ItemData(TreeView->Selected());
    sender->setEnabled(TreeFocused() && entry && entry->IsURL == 0);
}

void TFormMain::ActionTreeCollapseUpdate(QAction* sender) {
    TURLInfo* entry = ItemData(TreeView->Selected());
    sender->setEnabled(TreeFocused() && entry && entry->IsURL == 0);
}

void TFormMain::ExpandAll(TTreeItem* item, TWalkPath& walk) {
    TURLInfo* entry = item->Data();
    if (!entry || entry->IsURL != 0) return;
    if (!walk.Enter(entry->Path())) return;  // a folder met again through a link stays closed
    LoadChildren(*entry, ScanRule());
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i) ExpandAll(item->Child(i), walk);
    walk.Leave();
}

void TFormMain::CollapseAll(TTreeItem* item) {
    for (int i = 0; i < item->childCount(); ++i) CollapseAll(item->Child(i));
    item->setExpanded(false);
}

void TFormMain::ActionTreeExpandExecute(QObject* sender) {
    if (!ActionEnabled(sender) || !ListNode) return;
    TreeView->BeginUpdate();
    TWalkPath walk;
    ExpandAll(ListNode, walk);
    TreeView->EndUpdate();
    TreeView->scrollToItem(ListNode);
}

void TFormMain::ActionTreeCollapseExecute(QObject* sender) {
    if (!ActionEnabled(sender) || !ListNode) return;
    TreeView->BeginUpdate();
    CollapseAll(ListNode);
    TreeView->EndUpdate();
    TreeView->scrollToItem(ListNode);
}

void TFormMain::ActionSelectAllUpdate(QAction* sender) {
    sender->setEnabled(true);
}

void TFormMain::ActionSelectAllExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    ListView->selectAll();
    ListView->setFocus();
}

void TFormMain::ActionSetRecursiveDirUpdate(QAction* sender) {
    sender->setEnabled(ListNode != nullptr);
}

void TFormMain::ActionSetRecursiveDirExecute(QObject* sender) {
    if (!ActionEnabled(sender)) return;
    ActionSetRecursiveDir->setChecked(CheckBoxRecursive->isChecked());
    Option.RecursiveDir = CheckBoxRecursive->isChecked();
    ShowFolder(ListNode, true, true);
}

}  // namespace zv
