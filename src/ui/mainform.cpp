#include "ui/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <thread>

#include "check/results.h"
#include "check/work.h"
#include "help/htmlhelp.h"
#include "model/checkdate.h"
#include "model/favorites.h"
#include "platform/services.h"
#include "ui/folderscan.h"
#include "ui/hint.h"
#include "ui/images.h"
#include "ui/importdialog.h"
#include "ui/listfill.h"
#include "ui/qtext.h"
#include "ui/savelist.h"

namespace zv {

TFormMain* FormMain = nullptr;

namespace {

QLabel* SunkenLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);  // ampersands shown as they are
    return label;
}

// The verdict and status text of an entry, read under its result lock; without an answer,
// why there was none (kept in memory only).
std::string StatusTextOf(const TURLInfo& entry) {
    std::lock_guard<std::mutex> lock(entry.ResultLock);
    return entry.HTTPStatText.empty() ? entry.Reason.str() : entry.HTTPStatText.str();
}

constexpr const char* kMain = "メイン";

// The action table: name, caption, hint, ImageToolBar index, shortcut, execute and update.
const TActionDef kActions[] = {
    {&TFormMain::ActionResetMenuOrder, "ActionResetMenuOrder", "ＩＥメニュー初期化",
     "ＩＥメニュー初期化|ＩＥが記憶しているお気に入りの並びを初期化します.", 13, "",
     &TFormMain::ActionResetMenuOrderExecute, &TFormMain::ActionResetMenuOrderUpdate},
    {&TFormMain::ActionOpenFolder, "ActionOpenFolder", "フォルダオープン",
     "フォルダオープン|任意のフォルダをお気に入りフォルダとして開きます.", 15, "Ctrl+O",
     &TFormMain::ActionOpenFolderExecute, &TFormMain::ActionOpenFolderUpdate},
    {&TFormMain::ActionImportBookmarks, "ActionImportBookmarks",
     "ブラウザのブックマークを取り込む...",
     "ブックマークの取り込み|ブラウザのブックマークをショートカットとしてフォルダに取り込みます.",
     -1, "", &TFormMain::ActionImportBookmarksExecute, &TFormMain::ActionImportBookmarksUpdate},
    {&TFormMain::ActionSaveAllList, "ActionSaveAllList", "ＴＥＸＴ形式\u3000一覧保存(&T)",
     "ＴＥＸＴ形式の一覧保存|お気に入りの全ＵＲＬをテキスト形式でファイル保存します.", 14, "",
     &TFormMain::ActionSaveAllListExecute, &TFormMain::ActionSaveAllListUpdate},
    {&TFormMain::ActionSaveAllListHTML, "ActionSaveAllListHTML", "ＨＴＭＬ形式\u3000一覧保存(&H)",
     "ＨＴＭＬ形式の一覧保存|お気に入りの全ＵＲＬをＨＴＭＬ形式でファイル保存します.", 14, "",
     &TFormMain::ActionSaveAllListHTMLExecute, &TFormMain::ActionSaveAllListUpdate},
    {&TFormMain::ActionSaveAllListCSV, "ActionSaveAllListCSV", "ＣＳＶ形式\u3000一覧保存(&C)",
     "ＣＳＶ形式の一覧保存|お気に入りの全ＵＲＬをＣＳＶ形式でファイル保存します.", 14, "",
     &TFormMain::ActionSaveAllListCSVExecute, &TFormMain::ActionSaveAllListUpdate},
    {&TFormMain::ActionSaveAllListBookmarks, "ActionSaveAllListBookmarks",
     "ブックマーク形式\u3000一覧保存(&B)",
     "ブラウザのブックマーク形式で保存|"
     "お気に入りの全ＵＲＬをブラウザが取り込めるブックマーク形式でファイル保存します.",
     14, "", &TFormMain::ActionSaveAllListBookmarksExecute, &TFormMain::ActionSaveAllListUpdate},
    {&TFormMain::ActionTreeExpand, "ActionTreeExpand", "ツリー展開",
     "ツリー展開|選択されたフォルダ以下を全て展開して表示します.", 0, "",
     &TFormMain::ActionTreeExpandExecute, &TFormMain::ActionTreeExpandUpdate},
    {&TFormMain::ActionTreeCollapse, "ActionTreeCollapse", "ツリー縮小",
     "ツリー縮小|選択されたフォルタ以下を全て折り畳んで表示します.", 1, "",
     &TFormMain::ActionTreeCollapseExecute, &TFormMain::ActionTreeCollapseUpdate},
    {&TFormMain::ActionRefresh, "ActionRefresh", "最新の情報に更新",
     "最新の情報に更新|選択されたフォルダの内容を読み込み直します.", -1, "F5",
     &TFormMain::ActionRefreshExecute, &TFormMain::ActionRefreshUpdate},
    {&TFormMain::ActionExplore, "ActionExplore", "エクスプローラ",
     "エクスプローラ|選択されたフォルダをエクスプローラで開きます.", 2, "",
     &TFormMain::ActionExploreExecute, &TFormMain::ActionExploreUpdate},
    {&TFormMain::ActionCheckAll, "ActionCheckAll", "リスト一括チェック",
     "リスト一括チェック|リストに表示されている全ＵＲＬを一括チェックします.", 3, "",
     &TFormMain::ActionCheckAllExecute, &TFormMain::ActionCheckAllUpdate},
    {&TFormMain::ActionCheck, "ActionCheck", "選択チェック",
     "選択チェック|ツリーまたはリストで選択されたＵＲＬをチェックします.", 4, "",
     &TFormMain::ActionCheckExecute, &TFormMain::ActionCheckUpdate},
    {&TFormMain::ActionSync, "ActionSync", "同期切替",
     "同期切替|選択されたＵＲＬをツリーとリスト間で同期切替します.", 6, "",
     &TFormMain::ActionSyncExecute, &TFormMain::ActionSyncUpdate},
    {&TFormMain::ActionWWW, "ActionWWW", "ブラウザ",
     "ブラウザ|ツリーまたはリストで選択されたＵＲＬを標準ブラウザで開きます.", 5, "",
     &TFormMain::ActionWWWExecute, &TFormMain::ActionWWWUpdate},
    {&TFormMain::ActionCopy, "ActionCopy", "コピー",
     "コピー|ツリーまたはリストで選択されたＵＲＬをクリップボードへコピーします.", 7, "Ctrl+C",
     &TFormMain::ActionCopyExecute, &TFormMain::ActionCopyUpdate},
    {&TFormMain::ActionEdit, "ActionEdit", "編集",
     "編集|ツリーまたはリストで選択されたＵＲＬを編集します.", 8, "Ctrl+E",
     &TFormMain::ActionEditExecute, &TFormMain::ActionEditUpdate},
    {&TFormMain::ActionDelete, "ActionDelete", "削除",
     "削除|ツリーまたはリストで選択されたＵＲＬを削除（ごみ箱）します.", 9, "Del",
     &TFormMain::ActionDeleteExecute, &TFormMain::ActionDeleteUpdate},
    {&TFormMain::ActionOption, "ActionOption", "オプション",
     "オプション|各種オプションを設定します.", 10, "", &TFormMain::ActionOptionExecute,
     &TFormMain::ActionOptionUpdate},
    {&TFormMain::ActionAbout, "ActionAbout", "バージョン", "バージョン|バージョン情報を表示します.",
     11, "", &TFormMain::ActionAboutExecute, &TFormMain::ActionAboutUpdate},
    {&TFormMain::ActionHelpIndex, "ActionHelpIndex", "ヘルプ", "ヘルプ|ヘルプを表示します.", 12,
     "F1", &TFormMain::ActionHelpIndexExecute, &TFormMain::ActionHelpIndexUpdate},
    {&TFormMain::ActionSetRecursiveDir, "ActionSetRecursiveDir", "下位フォルダ全て",
     "下位フォルダ全て|選択されたフォルダ以下のサブフォルダも全てリスト表示の対象にするかどうか設定"
     "します.",
     -1, "", &TFormMain::ActionSetRecursiveDirExecute, &TFormMain::ActionSetRecursiveDirUpdate},
    {&TFormMain::ActionSelectAll, "ActionSelectAll", "すべて選択",
     "すべて選択|リストに表示されている全てのＵＲＬを選択します.", -1, "Ctrl+A",
     &TFormMain::ActionSelectAllExecute, &TFormMain::ActionSelectAllUpdate},
    {&TFormMain::ActionCheckStop, "ActionCheckStop", "中止", "チェック中止|チェックを中止します.",
     -1, "", &TFormMain::ActionCheckStopExecute, &TFormMain::ActionCheckStopUpdate},
    {&TFormMain::ActionArchiveOpen, "ActionArchiveOpen", "アーカイブを開く",
     "アーカイブを開く|無効なＵＲＬのアーカイブ（Wayback Machine）のコピーを標準ブラウザで開きます."
     "ＵＲＬがアーカイブに送られます.",
     -1, "", &TFormMain::ActionArchiveOpenExecute, &TFormMain::ActionArchiveOpenUpdate},
    {&TFormMain::ActionArchiveReplace, "ActionArchiveReplace", "アーカイブのURLに置き換える...",
     "アーカイブのURLに置き換える|無効なＵＲＬをアーカイブのコピーのＵＲＬに置き換えます."
     "ＵＲＬがアーカイブに送られます.",
     -1, "", &TFormMain::ActionArchiveReplaceExecute, &TFormMain::ActionArchiveReplaceUpdate},
};

}  // namespace

QEvent::Type TCheckDoneEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QString ApplicationTitle() {
    return QStringLiteral("Zorvane") + u' ' + QStringLiteral("1.72 (Free)");
}

bool ActionEnabled(QObject* sender) {
    auto* action = qobject_cast<QAction*>(sender);
    return action && action->isEnabled();
}

void CenterOver(QWidget* control, int left, int top, int width, int height) {
    if (!control) return;
    control->move(left + (width - control->width()) / 2, top + (height - control->height()) / 2);
}

void CenterOnMainForm(QWidget* form) {
    if (!FormMain) return;
    QRect outer = FormMain->frameGeometry();
    CenterOver(form, outer.left(), outer.top(), outer.width(), outer.height());
}

std::span<const TActionDef> TFormMain::ActionTable() {
    return kActions;
}

// --- start-up and shutdown ---

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent), Clock(Now) {
    FormMain = this;
    try {
        Construct();
    } catch (...) {
        // No destructor runs for a window whose constructor threw: nothing may keep
        // pointing at it (the error box's parent, the workers' completion messages).
        Work.Notify = nullptr;
        if (FormMain == this) FormMain = nullptr;
        throw;
    }
}

std::function<void(TFormMain&)> TFormMain::CreateHook;

void TFormMain::Construct() {
    setObjectName("FormMain");
    setWindowIcon(ProgramIcon());
    resize(765, 572);  // design size; placement is the platform's unless a layout is stored
    setMinimumSize(400, 200);
    setContextMenuPolicy(Qt::NoContextMenu);  // no tool-bar hiding menu
    BuildActions();
    BuildMenus();
    BuildLayout();

    // Workers post their completion message; postEvent is safe from any thread. One that
    // finds a message still queued posts none: that message's Pump reaps its entry too, so
    // the queue never holds a message per entry ahead of the user's input.
    Work.Notify = [this](int msg, int wparam, int lparam) {
        const bool plain =
            msg == WM_APP_CHECKDONE && wparam == CheckDoneParam && lparam == CheckDoneParam;
        if (plain && checkDonePosted_.exchange(true, std::memory_order_acq_rel)) return;
        QCoreApplication::postEvent(this, new TCheckDoneEvent(msg, wparam, lparam));
    };
    progressTimer_ = new QTimer(this);
    progressTimer_->setSingleShot(true);
    connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
    // The update handlers read the focus, the current tree item, the list's rows and
    // selection, the listed folder and whether a check runs and may be stopped: they run
    // when one of those changes (and before a menu opens or a command runs), never merely
    // because the event loop went idle. The list's order (a sort) enables nothing, and
    // neither does a check's progress.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        focusChanged_ =
            connect(app, &QApplication::focusChanged, this, [this] { ActionsChanged(); });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { ActionsChanged(); });
    QItemSelectionModel* selection = ListView->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { ActionsChanged(); });
    TListModel* rows = ListView->Model();
    connect(rows, &QAbstractItemModel::modelReset, this, [this] { ActionsChanged(); });
    connect(rows, &QAbstractItemModel::rowsInserted, this, [this] { ActionsChanged(); });
    connect(rows, &QAbstractItemModel::rowsRemoved, this, [this] { ActionsChanged(); });

    FormCreate();
}

TFormMain::~TFormMain() {
    // The focus leaves the widgets as they go, after this body: nothing may update then.
    disconnect(focusChanged_);
    // Only reached during a check on abnormal paths (close is refused while one runs):
    // let the workers end so that none posts to a window that is gone.
    if (Work.Busy) {
        Work.Stop();
        while (!Work.Pump()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Work.Finish();
    }
    Work.Notify = nullptr;
    CloseRoot();
    if (FormMain == this) FormMain = nullptr;
}

void TFormMain::FormCreate() {
    setWindowTitle(ApplicationTitle());
    InitHtmlHelp();
    LoadOptions(this);
    ActionResetMenuOrder->setVisible(Option.UseResetMenuOrder);
    BindDblClick();
    BindKeys();
    TreeView->setFocus();  // the tree is focused first
    if (CreateHook) CreateHook(*this);
}

void TFormMain::FormShow() {
    // The first start asks, over the shown window, before a tree opens.
    if (ImportOfferDue())
        QMetaObject::invokeMethod(
            this, [this] { OfferImport(); }, Qt::QueuedConnection);
    else
        OpenRoot();
}

bool TFormMain::FormCloseQuery() {
    return !Work.Busy && !DataModule_Save;
}

void TFormMain::FormClose() {
    CloseRoot();
    std::string error;
    if (!SaveOptions(this, &error)) {
        if (error.empty()) error = Option.IniPath + " に書き込めません!!";
        Services().ShowError(error);
    }
    FreeHtmlHelp();
}

void TFormMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (shown_) return;
    shown_ = true;
    ApplyTreeWidth();
    FitDefaultColumns();
    FormShow();
}

void TFormMain::closeEvent(QCloseEvent* e) {
    if (!FormCloseQuery()) {
        e->ignore();
        // During a check the user is asked; Yes stops it, and the window closes once it has
        // ended (a stopped check runs no end-of-check action). An export is waited for.
        if (Work.Busy && !DataModule_Save && !closeAfterCheck_ && AskCloseDuringCheck()) {
            closeAfterCheck_ = true;
            RunAction(ActionCheckStop, ActionCheckStop);
            CloseAfterCheck();  // the check may have ended while the question was open
        }
        return;
    }
    if (!closing_) {
        closing_ = true;
        FormClose();
    }
    e->accept();
}

void TFormMain::CloseAfterCheck() {
    if (!closeAfterCheck_ || Work.Busy) return;
    closeAfterCheck_ = false;
    QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
}

bool TFormMain::event(QEvent* e) {
    if (e->type() == TCheckDoneEvent::EventType()) {
        auto* done = static_cast<TCheckDoneEvent*>(e);
        // Cleared first, and as a read of the workers' writes: a worker that ends from now
        // on posts again, one that ended before is seen by this Pump.
        checkDonePosted_.exchange(false, std::memory_order_acq_rel);
        if (done->Msg == WM_APP_CHECKDONE) WMCheckDone(done->WParam, done->LParam);
        CloseAfterCheck();
        return true;
    }
    if (e->type() == QEvent::StatusTip) {
        // Automatic hints: the long part goes to the first panel.
        StatusPanel0->setText(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* e) {
    if (watched == statusBar() && e->type() == QEvent::Resize) StatusBarResize();
    return QMainWindow::eventFilter(watched, e);
}

// --- layout ---

void TFormMain::BuildActions() {
    for (const TActionDef& def : kActions) {
        auto* action = new QAction(QString::fromUtf8(def.Caption), this);
        action->setObjectName(def.Name);
        QString hint = QString::fromUtf8(def.Hint);
        qsizetype bar = hint.indexOf(u'|');
        action->setToolTip(bar < 0 ? hint : hint.left(bar));
        action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
        if (def.Image >= 0) {
            action->setIcon(ToolBarIcon(def.Image));
            action->setProperty("category", QString::fromUtf8(kMain));
        }
        if (*def.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
        connect(action, &QAction::triggered, this, [this, action] { RunAction(action, action); });
        addAction(action);  // shortcuts work in the whole window
        this->*def.Field = action;
    }
    ActionSetRecursiveDir->setCheckable(true);
}

void TFormMain::BuildMenus() {
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addAction(ActionTreeExpand);
    PopupMenu->addAction(ActionTreeCollapse);
    PopupMenu->addAction(ActionRefresh);
    PopupMenu->addAction(ActionExplore);
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionCheckAll);
    PopupMenu->addAction(ActionCheck);
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionWWW);
    PopupMenu->addAction(ActionSync);
    PopupMenu->addAction(ActionCopy);
    PopupMenu->addAction(ActionEdit);
    PopupMenu->addAction(ActionDelete);
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionArchiveOpen);
    PopupMenu->addAction(ActionArchiveReplace);
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionSelectAll);

    PopupMenuOpen = new QMenu(this);
    PopupMenuOpen->setObjectName("PopupMenuOpen");
    PopupMenuOpen->addAction(ActionOpenFolder);
    PopupMenuOpen->addAction(ActionImportBookmarks);
    PopupMenuOpen->setDefaultAction(ActionOpenFolder);

    PopupMenuSave = new QMenu(this);
    PopupMenuSave->setObjectName("PopupMenuSave");
    PopupMenuSave->addAction(ActionSaveAllList);
    PopupMenuSave->addAction(ActionSaveAllListHTML);
    PopupMenuSave->addAction(ActionSaveAllListCSV);
    PopupMenuSave->addAction(ActionSaveAllListBookmarks);
    PopupMenuSave->setDefaultAction(ActionSaveAllList);  // shown in bold

    for (QMenu* menu : {PopupMenu, PopupMenuOpen, PopupMenuSave})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
}

void TFormMain::BuildLayout() {
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName("ToolBar");
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(24, 24));
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addToolBar(Qt::TopToolBarArea, ToolBar);

    // The drop-down buttons: the default command, and the others of its menu by the arrow.
    auto dropDown = [this](const char* name, QAction* action, QMenu* menu) {
        auto* button = new QToolButton(ToolBar);
        button->setObjectName(name);
        button->setDefaultAction(action);
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setAutoRaise(true);
        // As the tool bar's own buttons: Tab never stops here (the focus-dependent
        // commands would all turn disabled while it had the focus).
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(QSize(24, 24));
        return button;
    };
    ToolButtonOpen = dropDown("ToolButtonOpen", ActionOpenFolder, PopupMenuOpen);
    ToolButtonSave = dropDown("ToolButtonSave", ActionSaveAllList, PopupMenuSave);

    ToolBar->addSeparator();
    ToolBar->addWidget(ToolButtonOpen);
    ToolBar->addAction(ActionResetMenuOrder);
    ToolBar->addWidget(ToolButtonSave);
    ToolBar->addSeparator();
    ToolBar->addAction(ActionTreeExpand);
    ToolBar->addAction(ActionTreeCollapse);
    ToolBar->addAction(ActionExplore);
    ToolBar->addSeparator();
    ToolBar->addAction(ActionCheckAll);
    ToolBar->addAction(ActionCheck);
    ToolBar->addSeparator();
    for (QAction* a : {ActionWWW, ActionSync, ActionCopy, ActionEdit, ActionDelete})
        ToolBar->addAction(a);
    ToolBar->addSeparator();
    for (QAction* a : {ActionOption, ActionAbout, ActionHelpIndex}) ToolBar->addAction(a);

    PanelClient = new QWidget(this);
    PanelClient->setObjectName("PanelClient");
    auto* client = new QVBoxLayout(PanelClient);
    client->setContentsMargins(4, 4, 4, 4);
    client->setSpacing(0);
    setCentralWidget(PanelClient);

    // Guide line.
    PanelGuide = new QWidget(PanelClient);
    PanelGuide->setObjectName("PanelGuide");
    auto* guide = new QHBoxLayout(PanelGuide);
    guide->setContentsMargins(2, 2, 2, 2);
    LabelGuide = new QLabel(QString::fromUtf8("選択フォルダ"), PanelGuide);
    StaticTextDir = SunkenLabel("なし", PanelGuide);
    StaticTextDir->setObjectName("StaticTextDir");
    StaticTextDir->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // long paths
    SetHint(StaticTextDir, "選択フォルダ|現在リスト表示の対象となっているフォルダです.");
    PanelGuideSub = new QWidget(PanelGuide);
    PanelGuideSub->setObjectName("PanelGuideSub");
    auto* sub = new QHBoxLayout(PanelGuideSub);
    sub->setContentsMargins(0, 0, 0, 0);
    CheckBoxRecursive = new QCheckBox(ActionSetRecursiveDir->text(), PanelGuideSub);
    CheckBoxRecursive->setObjectName("CheckBoxRecursive");
    CheckBoxRecursive->setFocusPolicy(Qt::NoFocus);  // not a tab stop
    CheckBoxRecursive->setToolTip(ActionSetRecursiveDir->toolTip());
    CheckBoxRecursive->setStatusTip(ActionSetRecursiveDir->statusTip());
    LabelListNum = new QLabel(QString::fromUtf8("件数"), PanelGuideSub);
    StaticTextListNum = SunkenLabel("0", PanelGuideSub);
    StaticTextListNum->setObjectName("StaticTextListNum");
    StaticTextListNum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetHint(StaticTextListNum, "リスト件数|リスト表示されているＵＲＬの全件数です.");
    sub->addWidget(CheckBoxRecursive);
    sub->addStretch(1);
    sub->addWidget(LabelListNum);
    sub->addWidget(StaticTextListNum);
    guide->addWidget(LabelGuide);
    guide->addWidget(StaticTextDir, 1);
    guide->addWidget(PanelGuideSub);
    client->addWidget(PanelGuide);

    // The check box follows its action and runs it when clicked.
    connect(CheckBoxRecursive, &QCheckBox::clicked, this,
            [this] { RunAction(ActionSetRecursiveDir, ActionSetRecursiveDir); });
    connect(ActionSetRecursiveDir, &QAction::changed, this, [this] {
        CheckBoxRecursive->setEnabled(ActionSetRecursiveDir->isEnabled());
        CheckBoxRecursive->setChecked(ActionSetRecursiveDir->isChecked());
        CheckBoxRecursive->setText(ActionSetRecursiveDir->text());
    });

    // Tree, splitter, list.
    Splitter = new QSplitter(Qt::Horizontal, PanelClient);
    Splitter->setObjectName("Splitter");
    Splitter->setHandleWidth(4);
    Splitter->setChildrenCollapsible(false);
    PanelTreeView = new QWidget(Splitter);
    PanelTreeView->setObjectName("PanelTreeView");
    auto* treeLayout = new QVBoxLayout(PanelTreeView);
    treeLayout->setContentsMargins(2, 2, 2, 2);
    TreeView = new TTreeView(PanelTreeView);
    TreeView->setObjectName("TreeView");
    treeLayout->addWidget(TreeView);
    PanelListView = new QWidget(Splitter);
    PanelListView->setObjectName("PanelListView");
    auto* listLayout = new QVBoxLayout(PanelListView);
    listLayout->setContentsMargins(2, 2, 2, 2);
    ListView = new TListView(PanelListView);
    ListView->setObjectName("ListView");
    listLayout->addWidget(ListView);
    Splitter->addWidget(PanelTreeView);
    Splitter->addWidget(PanelListView);
    Splitter->setStretchFactor(0, 0);  // the tree keeps its width when the window resizes
    Splitter->setStretchFactor(1, 1);
    client->addWidget(Splitter, 1);

    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(TreeView), static_cast<QAbstractItemView*>(ListView)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            PopupMenu->popup(view->viewport()->mapToGlobal(pos));
        });
    }
    connect(TreeView, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { TreeViewExpanding(static_cast<TTreeItem*>(item)); });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { TreeViewChange(); });
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this] { DblClick(TreeView); });
    connect(ListView, &QAbstractItemView::doubleClicked, this, [this] { DblClick(ListView); });
    connect(ListView->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ListViewColumnClick(column); });
    connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ListViewChange(); });
    connect(ListView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ListViewChange(); });

    // Check progress panel.
    PanelCheckBusy = new QWidget(PanelClient);
    PanelCheckBusy->setObjectName("PanelCheckBusy");
    auto* busy = new QHBoxLayout(PanelCheckBusy);
    busy->setContentsMargins(2, 2, 2, 2);
    BTN_CHECKSTOP = new QToolButton(PanelCheckBusy);
    BTN_CHECKSTOP->setObjectName("BTN_CHECKSTOP");
    BTN_CHECKSTOP->setDefaultAction(ActionCheckStop);
    BTN_CHECKSTOP->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BTN_CHECKSTOP->setMinimumWidth(75);
    ProgressBar = new QProgressBar(PanelCheckBusy);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    SetHint(ProgressBar, "チェック進捗状況|");
    PanelCheckStatus = new QWidget(PanelCheckBusy);
    PanelCheckStatus->setObjectName("PanelCheckStatus");
    auto* statusLayout = new QHBoxLayout(PanelCheckStatus);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    LabelCheckStatus = new QLabel(QString::fromUtf8(CheckStatusWidest), PanelCheckStatus);
    LabelCheckStatus->setObjectName("LabelCheckStatus");
    LabelCheckStatus->setAlignment(Qt::AlignCenter);
    SetHint(LabelCheckStatus, "チェック進捗状況|");
    statusLayout->addWidget(LabelCheckStatus);
    // Resolve the fonts of the progress texts now: the first one shown during a check would
    // otherwise look up the fallback font for its Japanese letters on the spot.
    for (const char* text : {CheckStatusWidest, "チェック開始", "お待ち下さい"})
        (void)LabelCheckStatus->fontMetrics().horizontalAdvance(QString::fromUtf8(text));
    busy->addWidget(BTN_CHECKSTOP);
    busy->addWidget(ProgressBar, 1);
    busy->addWidget(PanelCheckStatus);
    PanelCheckBusy->hide();
    client->addWidget(PanelCheckBusy);

    // Status bar: URL and hints, then the HTTP status text.
    StatusPanel0 = new QLabel(statusBar());
    StatusPanel0->setObjectName("StatusPanel0");
    StatusPanel0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusPanel0->setTextFormat(Qt::PlainText);
    StatusPanel1 = new QLabel(statusBar());
    StatusPanel1->setObjectName("StatusPanel1");
    StatusPanel1->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(StatusPanel0, 1);
    statusBar()->addPermanentWidget(StatusPanel1);
    statusBar()->installEventFilter(this);
    StatusBarResize();
    FitToFont();
}

void TFormMain::StatusBarResize() {
    int second =
        statusBar()->fontMetrics().horizontalAdvance(QStringLiteral("XXXXXXXXXX XXXXXXXXXX"));
    StatusPanel1->setFixedWidth(second);
    StatusPanel0->setMinimumWidth(0);
    StatusPanel0->setMaximumWidth(std::max(0, statusBar()->contentsRect().width() - second));
}

void TFormMain::BindDblClick() {
    switch (Option.DblClickType) {
        case DblClickSync:
            dblClick_ = ActionSync;
            break;
        case DblClickWWW:
            dblClick_ = ActionWWW;
            break;
        case DblClickCheck:
            dblClick_ = ActionCheck;
            break;
        case DblClickEdit:
            dblClick_ = ActionEdit;
            break;
        default:
            break;  // other values keep the binding there is
    }
}

void TFormMain::DblClick(QObject* sender) {
    // The tree or the list is the sender; the execute handler tests its own action.
    if (dblClick_) RunAction(dblClick_, sender);
}

void TFormMain::RunAction(QAction* action, QObject* sender) {
    for (const TActionDef& def : kActions) {
        if (this->*def.Field != action) continue;
        if (def.Update) (this->*def.Update)(action);
        (this->*def.Execute)(sender);
        // A command may change what enables the others: a check started or stopped,
        // entries deleted (the tree's signals are held meanwhile), another root.
        UpdateActions();
        return;
    }
}

void TFormMain::ActionsChanged() {
    // However many changes one event brings (a fill resets the list, then the listed
    // folder is set), the handlers run once, after it, on the state it left.
    if (updatePending_) return;
    updatePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            updatePending_ = false;
            // An open menu has the focus: its commands keep the state they opened with
            // (aboutToShow), and the focus going back when it closes updates them.
            if (QApplication::activePopupWidget()) return;
            UpdateActions();
        },
        Qt::QueuedConnection);
}

void TFormMain::UpdateActions() {
    if (updating_) return;
    updating_ = true;
    for (const TActionDef& def : kActions)
        if (def.Update) (this->*def.Update)(this->*def.Field);
    updating_ = false;
}

// --- IWindowLayout ---

void TFormMain::SetBounds(int left, int top, int width, int height) {
    // Stored on another monitor or at another scale, the window is brought onto the screen
    // that holds its centre (else the primary one).
    QRect bounds(left, top, width, height);
    QScreen* screen = QGuiApplication::screenAt(bounds.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) bounds = PlaceOnScreen(screen->availableGeometry(), bounds);
    setGeometry(bounds);
}

void TFormMain::Maximize() {
    setWindowState(windowState() | Qt::WindowMaximized);
}

bool TFormMain::IsMaximized() const {
    return windowState() & Qt::WindowMaximized;
}

TRect TFormMain::NormalRect() const {
    QRect r = normalGeometry();
    if (!r.isValid()) r = geometry();
    return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

int TFormMain::ClientWidth() const {
    return width();
}

int TFormMain::TreeWidth() const {
    return shown_ ? PanelTreeView->width() : pendingTreeWidth_;
}

void TFormMain::SetTreeWidth(int width) {
    pendingTreeWidth_ = width;
    if (shown_) ApplyTreeWidth();
}

void TFormMain::ApplyTreeWidth() {
    if (pendingTreeWidth_ < 1) return;
    int total = Splitter->width() - Splitter->handleWidth();
    Splitter->setSizes({pendingTreeWidth_, std::max(1, total - pendingTreeWidth_)});
}

int TFormMain::ColumnCount() const {
    return ListView->Model()->columnCount();
}
int TFormMain::ColumnTag(int column) const {
    return ListView->Model()->ColumnTag(column);
}
int TFormMain::ColumnWidth(int column) const {
    return ListView->header()->sectionSize(column);
}

void TFormMain::SetColumnWidth(int column, int width) {
    ListView->header()->resizeSection(column, width);
}

void TFormMain::SetColumnAutoSize(int column) {
    // The last column takes the rest of the list's width.
    if (column == ColumnCount() - 1) ListView->header()->setStretchLastSection(true);
}

int TFormMain::TextWidth(const std::string& text) const {
    // As a cell of the list measures it: the text plus the delegate's margin on each side,
    // so that a sample-wide value is shown whole.
    const int margin =
        ListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView) + 1;
    return ListView->fontMetrics().horizontalAdvance(U8(text)) + 2 * margin;
}

// --- focus and current entry ---

bool TFormMain::TreeFocused() const {
    return TreeView->hasFocus();
}
bool TFormMain::ListFocused() const {
    return ListView->hasFocus();
}

TURLInfo* TFormMain::CurrentEntry() const {
    TURLInfo* entry = nullptr;
    if (TreeFocused()) entry = ItemData(TreeView->Selected());
    if (ListFocused()) {
        TListRow* row = ListView->FirstSelected();
        entry = row ? ItemEntry(row) : nullptr;
    }
    return entry;
}

// --- status bar ---

void TFormMain::ShowStatus(const TURLInfo* entry) {
    StatusPanel0->setText(U8(entry->URL));
    StatusPanel1->setText(U8(StatusTextOf(*entry)));
}

void TFormMain::ClearStatus() {
    StatusPanel0->clear();
    StatusPanel1->clear();
}

}  // namespace zv
