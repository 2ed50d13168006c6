#pragma once
// The main window: tool bar, guide line, folder tree and URL list, check progress panel
// and status bar, and the table of actions.

#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QRect>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "check/results.h"
#include "settings/option.h"
#include "ui/listview.h"
#include "ui/treeview.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;

namespace zv {

struct TURLInfo;
struct TCheckConfig;
class TFormMain;
class TWalkPath;
class TFolderScan;

// The completion message of a worker, posted to the main window from any thread.
class TCheckDoneEvent final : public QEvent {
public:
    static QEvent::Type EventType();
    TCheckDoneEvent(int msg, int wparam, int lparam)
        : QEvent(EventType()), Msg(msg), WParam(wparam), LParam(lparam) {}
    int Msg, WParam, LParam;
};

// One row of the action table.
struct TActionDef {
    QAction* TFormMain::*Field;
    const char* Name;
    const char* Caption;
    const char* Hint;  // short text | long text
    int Image;         // index of ImageToolBar, -1 none
    const char* Shortcut;
    void (TFormMain::*Execute)(QObject* sender);
    void (TFormMain::*Update)(QAction* sender);
};

// True when the sender is an action and that action is enabled.
bool ActionEnabled(QObject* sender);
// Centres a dialog over the main window's outer rectangle.
void CenterOnMainForm(QWidget* form);
void CenterOver(QWidget* control, int left, int top, int width, int height);

class TFormMain final : public QMainWindow, public IWindowLayout {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    static std::span<const TActionDef> ActionTable();

    // Runs every update handler. The window does so after a change of what they read
    // (focus, tree item, list rows and selection, a check started or ended), before a menu
    // opens and around a command (RunAction); not when the event loop merely goes idle.
    void UpdateActions();
    // Chooses a command: its update handler first, then its execute handler, so that the
    // execute handler's enabled test sees the state of now rather than of the last update
    // (two clicks can arrive before the first one's effect is shown); then every update
    // handler, for what the command changed.
    void RunAction(QAction* action, QObject* sender);

    // The current time in days as Now() gives it; replaceable for the progress text.
    std::function<double()> Clock;
    // Test seam of the start-up, not a dialog: runs at the end of FormCreate, so a test
    // can make the construction fail there.
    static std::function<void(TFormMain&)> CreateHook;

    // Fields.
    TTreeItem* RootNode = nullptr;
    std::unique_ptr<TURLInfo> RootEntry;  // RootNode's entry, which owns the tree's entries
    TTreeItem* ListNode = nullptr;
    int SortTag = -1;

    // Components.
    QToolBar* ToolBar = nullptr;
    QToolButton* ToolButtonOpen = nullptr;
    QToolButton* ToolButtonSave = nullptr;
    QWidget* PanelClient = nullptr;
    QWidget* PanelGuide = nullptr;
    QLabel* LabelGuide = nullptr;
    QLabel* StaticTextDir = nullptr;
    QWidget* PanelGuideSub = nullptr;
    QCheckBox* CheckBoxRecursive = nullptr;
    QLabel* LabelListNum = nullptr;
    QLabel* StaticTextListNum = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* PanelTreeView = nullptr;
    TTreeView* TreeView = nullptr;
    QWidget* PanelListView = nullptr;
    TListView* ListView = nullptr;
    QWidget* PanelCheckBusy = nullptr;
    QToolButton* BTN_CHECKSTOP = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QWidget* PanelCheckStatus = nullptr;  // the right part of PanelCheckBusy
    QLabel* LabelCheckStatus = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QMenu* PopupMenu = nullptr;
    QMenu* PopupMenuOpen = nullptr;
    QMenu* PopupMenuSave = nullptr;

    // Actions (ActionList).
    QAction* ActionResetMenuOrder = nullptr;
    QAction* ActionOpenFolder = nullptr;
    QAction* ActionImportBookmarks = nullptr;
    QAction* ActionSaveAllList = nullptr;
    QAction* ActionSaveAllListHTML = nullptr;
    QAction* ActionSaveAllListCSV = nullptr;
    QAction* ActionSaveAllListBookmarks = nullptr;
    QAction* ActionTreeExpand = nullptr;
    QAction* ActionTreeCollapse = nullptr;
    QAction* ActionRefresh = nullptr;
    QAction* ActionExplore = nullptr;
    QAction* ActionCheckAll = nullptr;
    QAction* ActionCheck = nullptr;
    QAction* ActionSync = nullptr;
    QAction* ActionWWW = nullptr;
    QAction* ActionCopy = nullptr;
    QAction* ActionEdit = nullptr;
    QAction* ActionDelete = nullptr;
    QAction* ActionOption = nullptr;
    QAction* ActionAbout = nullptr;
    QAction* ActionHelpIndex = nullptr;
    QAction* ActionSetRecursiveDir = nullptr;
    QAction* ActionSelectAll = nullptr;
    QAction* ActionCheckStop = nullptr;
    QAction* ActionArchiveOpen = nullptr;
    QAction* ActionArchiveReplace = nullptr;

    // Window handlers.
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void StatusBarResize();
    // Sizes the guide line's right part, the count box and the progress caption's panel
    // from the window's font and their widest texts, so that none is cut.
    void FitToFont();
    void BindDblClick();
    // The action a double click of tree or list chooses; null for none.
    QAction* DblClickAction() const { return dblClick_; }

    // Folder tree and URL list.
    void OpenRoot();
    void CloseRoot();
    // Lists the folder (force: also when it is listed already). apart: a recursive list
    // that finds at least ScanApartMin folders below still to scan scans them on worker
    // threads (TFolderScan) and is shown when they are done; until then it is empty and
    // the window takes input.
    void ShowFolder(TTreeItem* node, bool force, bool apart = false);
    // A recursive list is waiting for its scan, or its rows are being made and sorted.
    bool Scanning() const { return scan_ != nullptr || fill_ != nullptr; }
    // The rows of a list scanned apart are being made (a turn at a time) or sorted.
    bool Filling() const { return fill_ != nullptr; }
    static size_t ScanApartMin;
    // At most this long (ms), and this many folders, per turn of such a fill.
    static int FillSliceMs;
    static size_t FillSliceFolders;
    void ClearList();
    // The tree opened again on a folder that an import wrote into, that folder selected
    // (a folder outside the tree becomes the root).
    void ShowImportedFolder(const std::string& folder);
    // The first start's offer to import browser bookmarks (when ImportOfferDue), then the
    // tree it leaves (src/ui/importcommands.cpp).
    void OfferImport();
    void AddFolderToList(TTreeItem* node);
    void SortList(int tag);
    int ColumnIndexOfTag(int tag) const;
    void TreeViewExpanding(TTreeItem* node);
    void TreeViewChange();
    void ListViewColumnClick(int column);
    void ListViewChange();

    // Check progress.
    void WMCheckDone(int wparam, int lparam);

    // Execute and update handlers, named after their actions.
    void ActionResetMenuOrderExecute(QObject* sender);
    void ActionResetMenuOrderUpdate(QAction* sender);
    void ActionOpenFolderExecute(QObject* sender);
    void ActionOpenFolderUpdate(QAction* sender);
    void ActionImportBookmarksExecute(QObject* sender);
    void ActionImportBookmarksUpdate(QAction* sender);
    void ActionSaveAllListExecute(QObject* sender);
    void ActionSaveAllListHTMLExecute(QObject* sender);
    void ActionSaveAllListCSVExecute(QObject* sender);
    void ActionSaveAllListBookmarksExecute(QObject* sender);
    void ActionSaveAllListUpdate(QAction* sender);
    void ActionTreeExpandExecute(QObject* sender);
    void ActionTreeExpandUpdate(QAction* sender);
    void ActionTreeCollapseExecute(QObject* sender);
    void ActionTreeCollapseUpdate(QAction* sender);
    void ActionRefreshExecute(QObject* sender);
    void ActionRefreshUpdate(QAction* sender);
    void ActionExploreExecute(QObject* sender);
    void ActionExploreUpdate(QAction* sender);
    void ActionCheckAllExecute(QObject* sender);
    void ActionCheckAllUpdate(QAction* sender);
    void ActionCheckExecute(QObject* sender);
    void ActionCheckUpdate(QAction* sender);
    void ActionSyncExecute(QObject* sender);
    void ActionSyncUpdate(QAction* sender);
    void ActionWWWExecute(QObject* sender);
    void ActionWWWUpdate(QAction* sender);
    void ActionCopyExecute(QObject* sender);
    void ActionCopyUpdate(QAction* sender);
    void ActionEditExecute(QObject* sender);
    void ActionEditUpdate(QAction* sender);
    void ActionDeleteExecute(QObject* sender);
    void ActionDeleteUpdate(QAction* sender);
    void ActionOptionExecute(QObject* sender);
    void ActionOptionUpdate(QAction* sender);
    void ActionAboutExecute(QObject* sender);
    void ActionAboutUpdate(QAction* sender);
    void ActionHelpIndexExecute(QObject* sender);
    void ActionHelpIndexUpdate(QAction* sender);
    void ActionSetRecursiveDirExecute(QObject* sender);
    void ActionSetRecursiveDirUpdate(QAction* sender);
    void ActionSelectAllExecute(QObject* sender);
    void ActionSelectAllUpdate(QAction* sender);
    void ActionCheckStopExecute(QObject* sender);
    void ActionCheckStopUpdate(QAction* sender);
    // rescuecommands.cpp: the archived copy of a dead entry.
    void ActionArchiveOpenExecute(QObject* sender);
    void ActionArchiveOpenUpdate(QAction* sender);
    void ActionArchiveReplaceExecute(QObject* sender);
    void ActionArchiveReplaceUpdate(QAction* sender);

    // IWindowLayout: the window as the options file sees it.
    void SetBounds(int left, int top, int width, int height) override;
    void Maximize() override;
    bool IsMaximized() const override;
    TRect NormalRect() const override;
    int ClientWidth() const override;
    int TreeWidth() const override;
    void SetTreeWidth(int width) override;
    int ColumnCount() const override;
    int ColumnTag(int column) const override;
    int ColumnWidth(int column) const override;
    void SetColumnWidth(int column, int width) override;
    void SetColumnAutoSize(int column) override;
    int TextWidth(const std::string& text) const override;

    // The entry a single-entry command acts on: by which of tree and list has the focus.
    TURLInfo* CurrentEntry() const;
    // The enabling rule of browse, copy, synchronise, edit and delete (edit and delete also
    // need no check running): a shortcut selected in the focused tree, or a row selected in
    // the focused list.
    bool EntrySelected() const;
    bool TreeFocused() const;
    bool ListFocused() const;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Construct();
    void BuildLayout();
    void BuildActions();
    void BuildMenus();
    void ApplyTreeWidth();
    // The columns without a stored width share the list's width at the first show.
    void FitDefaultColumns();
    void SetProgress(int max, int position);
    void ShowStatus(const TURLInfo* entry);
    void ClearStatus();
    void ExpandAll(TTreeItem* item, TWalkPath& walk);
    void CollapseAll(TTreeItem* item);
    void AddFolderToList(TTreeItem* node, TWalkPath& walk);
    void DblClick(QObject* sender);
    // Keys of the window that are no command of the table (Enter on a list row).
    void BindKeys();
    // The question of a close during a check: true to stop it and close.
    bool AskCloseDuringCheck();
    // Closes the window once a check stopped for a close has ended.
    void CloseAfterCheck();
    void EndCheck();
    // The check of the options for the window: its ended entries are counted for the
    // summary and keep the final address of their redirects.
    TCheckConfig CheckConfigFor(int32_t mode);
    // Posts one UpdateActions for the changes of the current event.
    void ActionsChanged();

    // The progress bar and text of the running check, at most every ProgressInterval: each
    // change of the text lays the status area out again and the bar repaints at once.
    void ShowProgress();
    void ProgressChanged();

    QAction* dblClick_ = nullptr;  // the action a double click chooses
    int pendingTreeWidth_ = -1;
    bool shown_ = false;
    bool updating_ = false;
    bool updatePending_ = false;            // an UpdateActions is posted
    QMetaObject::Connection focusChanged_;  // the application's focus changes
    bool closing_ = false;
    TCheckTally checkTally_;        // the verdicts of the check that runs or ran last
    bool closeAfterCheck_ = false;  // the check was stopped for a close
    // A completion message is on its way: the workers post one, not one each, and its
    // Pump reaps all that have ended by then (the flag is cleared before it).
    std::atomic<bool> checkDonePosted_{false};
    // The scan of the recursive list under way; listGeneration_ counts the lists shown, so
    // that a scan's end for a list since replaced is ignored.
    std::unique_ptr<TFolderScan> scan_;
    int listGeneration_ = 0;
    void ScanDone(int generation);
    // The sliced fill after a scan apart (mainlist.cpp).
    struct TListFill;
    std::unique_ptr<TListFill> fill_;
    // Enters a folder of the fill's walk (its scanned entries taken over); false when it
    // is no folder or one the walk has entered before.
    bool FillEnter(TTreeItem* node);
    void FillStep(int generation);
    void FillSorted(int generation);
    void DropFill();
    // Fills the list with the folder (recursively as the option says), sorted.
    void FillList(TTreeItem* node);
    QTimer* progressTimer_ = nullptr;  // a ShowProgress that waits out ProgressInterval
    QElapsedTimer progressShown_;      // since the last ShowProgress
};

// How often the check's progress is shown at most.
inline constexpr int ProgressInterval = 100;  // ms

// The main window while it exists.
extern TFormMain* FormMain;

// "Zorvane 1.72 (Free)".
QString ApplicationTitle();

// The widest texts of the count box and the progress caption (100,000 rows; a check of
// 99,999 entries with 9,999 minutes left).
inline constexpr const char* ListNumWidest = "100000";
inline constexpr const char* CheckStatusWidest = "99999/99999 残 9999分99秒";
// The widest verdict: the last column's share of the default widths.
inline constexpr const char* StatColumnSample = "無応答";

// The list's default column widths for a list `available` pixels wide: the wanted widths
// when they fit; else the columns that may shrink give up what is missing in proportion to
// what they have above minimum, never below it, so that the last column stays in view.
std::vector<int> FitColumnWidths(const std::vector<int>& wanted, const std::vector<bool>& shrink,
                                 int minimum, int available);
// A window rectangle stored for another screen (or scale) placed on this one: no larger
// than screen, moved in where it sticks out.
QRect PlaceOnScreen(const QRect& screen, const QRect& stored);

}  // namespace zv
