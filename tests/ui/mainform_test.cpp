// Main window frame: start-up layout, layout round trip, the action table and its enabling
// rules, closing during and after a check.
#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <functional>
#include <set>
#include <string_view>

#include "check/work.h"
#include "support/fakeprobe.h"
#include "support/fakeservices.h"
#include "testdialogs.h"
#include "ui/dialogs.h"
#include "ui/guiservices.h"
#include "ui/images.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

bool HasLine(const std::string& file, const std::string& line) {
    return file.find(line + "\r\n") != std::string::npos ||
           file.find(line + "\n") != std::string::npos;
}

// The fake probe, gated until the test opens it or the check is stopped; at the end it
// lets every probe through and waits for the check to end.
class TGate {
public:
    TGate() { probe_.GateAll(); }
    ~TGate() {
        probe_.ReleaseAll();
        QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
    }
    void Open() { probe_.ReleaseAll(); }

private:
    TFakeProbe probe_;
};

// A real event loop for a while: it blocks waiting for events, so it goes idle (processEvents
// and QTest::qWait never block).
void RunIdleLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const char* const kSamples[] = {"xxxxxxxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxxxxxxx", " 99999999",
                                " 9999/99/99 99:99:99", "xxxxxxxxxxxxxxxxxxxxxx"};

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartWithoutOptionsFile();
    void layoutRoundTrip();
    void maximisedRoundTrip();
    void actionTable();
    void actionTexts();
    void toolBarAndMenus();
    void enablingRules_data();
    void enablingRules();
    void updateHandlersRunOnChangesAndBeforeMenus();
    void updateHandlersSkipAnIdleLoop();
    void openMenuKeepsTheStateItOpenedWith();
    void closeDuringCheckAsks();
    void failedWriteNamesTheFile();
    void centerOver();
};

void MainFormTest::firstStartWithoutOptionsFile() {
    TUiFixture fx;
    auto form = ShowForm();
    QCOMPARE(form->windowTitle(), QString("Zorvane 1.72 (Free)"));
    QCOMPARE(form->minimumSize(), QSize(400, 200));
    QCOMPARE(form->TreeWidth(), form->ClientWidth() / 3);
    QCOMPARE(form->PanelTreeView->width(), form->ClientWidth() / 3);
    // At the design size every column is in view: size and date whole, the texts narrower
    // than their samples, the verdict column as wide as its widest verdict at least.
    for (int c : {2, 3}) QCOMPARE(form->ColumnWidth(c), form->TextWidth(kSamples[c]));
    for (int c : {0, 1, 4}) {
        QVERIFY(form->ColumnWidth(c) < form->TextWidth(kSamples[c]));
        QVERIFY(form->ColumnWidth(c) >= form->TextWidth("xxxxxxxx"));
    }
    QVERIFY(form->ListView->header()->stretchLastSection());
    QVERIFY(form->ListView->header()->sectionViewportPosition(5) + form->TextWidth("無応答") <=
            form->ListView->viewport()->width());
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QCOMPARE(form->StaticTextListNum->text(), QString("0"));
    QVERIFY(form->TreeView->hasFocus());
    QVERIFY(!form->ActionResetMenuOrder->isVisible());
    QVERIFY(!QFile::exists(QString::fromStdString(fx.IniPath())));
}

void MainFormTest::layoutRoundTrip() {
    TUiFixture fx;
    WriteFile(fx.IniPath(),
              "[Option]\r\nTreeWidth=150\r\nWLeft=50\r\nWTop=60\r\nWWidth=700\r\nWHeight=500\r\n"
              "LColumn1=111\r\nLColumn2=0\r\nLColumn3=133\r\nLColumn4=144\r\nLColumn5=155\r\n"
              "[Tekmora]\r\nUseResetMenuOrder=1\r\n");
    {
        auto form = ShowForm();
        QCOMPARE(form->geometry(), QRect(50, 60, 700, 500));
        QCOMPARE(form->PanelTreeView->width(), 150);
        QCOMPARE(form->ColumnWidth(0), 111);
        // 0 keeps a default: the sample, narrowed to what the stored ones leave of the list.
        QVERIFY(form->ColumnWidth(1) <= form->TextWidth(kSamples[1]));
        QVERIFY(form->ColumnWidth(1) >= form->TextWidth("xxxxxxxx"));
        QCOMPARE(form->ColumnWidth(4), 155);
        QVERIFY(form->ActionResetMenuOrder->isVisible());

        form->Splitter->setSizes({210, 400});
        form->SetColumnWidth(2, 77);
        form->setGeometry(40, 30, 640, 480);
        QVERIFY(form->close());
    }
    std::string ini = ReadFile(fx.IniPath());
    for (const char* line : {"TreeWidth=210", "WLeft=40", "WTop=30", "WWidth=640", "WHeight=480",
                             "WZoom=0", "LColumn1=111", "LColumn3=77", "LColumn5=155"})
        QVERIFY2(HasLine(ini, line), line);
    QVERIFY(HasLine(ini, "UseResetMenuOrder=1"));  // the hidden section is only read

    // The next start takes the saved layout.
    fx.Reset();
    auto again = ShowForm();
    QCOMPARE(again->geometry(), QRect(40, 30, 640, 480));
    QCOMPARE(again->PanelTreeView->width(), 210);
    QCOMPARE(again->ColumnWidth(2), 77);
}

void MainFormTest::maximisedRoundTrip() {
    TUiFixture fx;
    WriteFile(fx.IniPath(), "[Option]\r\nWLeft=20\r\nWTop=25\r\nWWidth=600\r\nWHeight=400\r\n");
    {
        auto form = ShowForm();
        QCOMPARE(form->geometry(), QRect(20, 25, 600, 400));
        form->showMaximized();
        QTRY_VERIFY(form->IsMaximized());
        QVERIFY(form->close());
    }
    std::string ini = ReadFile(fx.IniPath());
    for (const char* line : {"WZoom=1", "WLeft=20", "WTop=25", "WWidth=600", "WHeight=400"})
        QVERIFY2(HasLine(ini, line), line);

    fx.Reset();
    auto again = ShowForm();
    QTRY_VERIFY(again->IsMaximized());
    QCOMPARE(again->normalGeometry(), QRect(20, 25, 600, 400));
    TRect normal = again->NormalRect();
    QCOMPARE(normal.Right - normal.Left, 600);
    QCOMPARE(normal.Bottom - normal.Top, 400);
}

// What can go wrong with the action table itself, whatever its rows.
void MainFormTest::actionTable() {
    TUiFixture fx;
    TFormMain form;
    std::set<QString> names, shortcuts;
    std::set<QAction*> fields;
    for (const TActionDef& def : TFormMain::ActionTable()) {
        const QString name = QString::fromLatin1(def.Name);
        QVERIFY2(names.insert(name).second, qPrintable("duplicate name " + name));
        QVERIFY2(def.Field && def.Execute && def.Update, def.Name);  // every action bound
        QAction* action = form.*def.Field;
        QVERIFY2(action, def.Name);
        QVERIFY2(fields.insert(action).second, def.Name);  // one action per row
        QCOMPARE(action->objectName(), name);
        QCOMPARE(form.findChild<QAction*>(name), action);
        QVERIFY2(std::string_view(def.Hint).find('|') != std::string_view::npos, def.Name);
        const QString hint = QString::fromUtf8(def.Hint);
        QCOMPARE(action->toolTip(), hint.section('|', 0, 0));
        QCOMPARE(action->statusTip(), hint.section('|', 1));
        QVERIFY2(def.Image >= -1 && def.Image < ToolBarImageCount, def.Name);
        QCOMPARE(action->icon().isNull(), def.Image < 0);
        QCOMPARE(action->property("category").toString(),
                 def.Image < 0 ? QString() : QString::fromUtf8("メイン"));
        QCOMPARE(action->shortcut(), QKeySequence(QString::fromLatin1(def.Shortcut)));
        if (*def.Shortcut)
            QVERIFY2(shortcuts.insert(QString::fromLatin1(def.Shortcut)).second, def.Shortcut);
    }
    QCOMPARE(form.ActionDelete->shortcut(), QKeySequence(Qt::Key_Delete));
    QCOMPARE(form.CheckBoxRecursive->text(), form.ActionSetRecursiveDir->text());
}

// The specified texts of the actions, one golden list: it guards them against accidental
// edits (a new action's texts go here too).
void MainFormTest::actionTexts() {
    const char* const golden[][3] = {
        {"ActionResetMenuOrder", "ＩＥメニュー初期化",
         "ＩＥメニュー初期化|ＩＥが記憶しているお気に入りの並びを初期化します."},
        {"ActionOpenFolder", "フォルダオープン",
         "フォルダオープン|任意のフォルダをお気に入りフォルダとして開きます."},
        {"ActionImportBookmarks", "ブラウザのブックマークを取り込む...",
         "ブックマークの取り込み|"
         "ブラウザのブックマークをショートカットとしてフォルダに取り込みます."},
        {"ActionSaveAllList", "ＴＥＸＴ形式　一覧保存(&T)",
         "ＴＥＸＴ形式の一覧保存|お気に入りの全ＵＲＬをテキスト形式でファイル保存します."},
        {"ActionSaveAllListHTML", "ＨＴＭＬ形式　一覧保存(&H)",
         "ＨＴＭＬ形式の一覧保存|お気に入りの全ＵＲＬをＨＴＭＬ形式でファイル保存します."},
        {"ActionSaveAllListCSV", "ＣＳＶ形式　一覧保存(&C)",
         "ＣＳＶ形式の一覧保存|お気に入りの全ＵＲＬをＣＳＶ形式でファイル保存します."},
        {"ActionSaveAllListBookmarks", "ブックマーク形式　一覧保存(&B)",
         "ブラウザのブックマーク形式で保存|"
         "お気に入りの全ＵＲＬをブラウザが取り込めるブックマーク形式でファイル保存します."},
        {"ActionTreeExpand", "ツリー展開",
         "ツリー展開|選択されたフォルダ以下を全て展開して表示します."},
        {"ActionTreeCollapse", "ツリー縮小",
         "ツリー縮小|選択されたフォルタ以下を全て折り畳んで表示します."},
        {"ActionRefresh", "最新の情報に更新",
         "最新の情報に更新|選択されたフォルダの内容を読み込み直します."},
        {"ActionExplore", "エクスプローラ",
         "エクスプローラ|選択されたフォルダをエクスプローラで開きます."},
        {"ActionCheckAll", "リスト一括チェック",
         "リスト一括チェック|リストに表示されている全ＵＲＬを一括チェックします."},
        {"ActionCheck", "選択チェック",
         "選択チェック|ツリーまたはリストで選択されたＵＲＬをチェックします."},
        {"ActionSync", "同期切替", "同期切替|選択されたＵＲＬをツリーとリスト間で同期切替します."},
        {"ActionWWW", "ブラウザ",
         "ブラウザ|ツリーまたはリストで選択されたＵＲＬを標準ブラウザで開きます."},
        {"ActionCopy", "コピー",
         "コピー|ツリーまたはリストで選択されたＵＲＬをクリップボードへコピーします."},
        {"ActionEdit", "編集", "編集|ツリーまたはリストで選択されたＵＲＬを編集します."},
        {"ActionDelete", "削除",
         "削除|ツリーまたはリストで選択されたＵＲＬを削除（ごみ箱）します."},
        {"ActionOption", "オプション", "オプション|各種オプションを設定します."},
        {"ActionAbout", "バージョン", "バージョン|バージョン情報を表示します."},
        {"ActionHelpIndex", "ヘルプ", "ヘルプ|ヘルプを表示します."},
        {"ActionSetRecursiveDir", "下位フォルダ全て",
         "下位フォルダ全て|選択されたフォルダ以下のサブフォルダも全てリスト表示の対象にするかどうか"
         "設定します."},
        {"ActionSelectAll", "すべて選択",
         "すべて選択|リストに表示されている全てのＵＲＬを選択します."},
        {"ActionCheckStop", "中止", "チェック中止|チェックを中止します."},
        {"ActionArchiveOpen", "アーカイブを開く",
         "アーカイブを開く|無効なＵＲＬのアーカイブ（Wayback Machine）のコピーを標準ブラウザで開き"
         "ます.ＵＲＬがアーカイブに送られます."},
        {"ActionArchiveReplace", "アーカイブのURLに置き換える...",
         "アーカイブのURLに置き換える|無効なＵＲＬをアーカイブのコピーのＵＲＬに置き換えます.ＵＲＬ"
         "がアーカイブに送られます."},
    };
    QCOMPARE(TFormMain::ActionTable().size(), std::size(golden));
    for (const auto& [name, caption, hint] : golden) {
        const TActionDef* def = nullptr;
        for (const TActionDef& d : TFormMain::ActionTable())
            if (std::string_view(d.Name) == name) def = &d;
        QVERIFY2(def, name);
        QCOMPARE(QString::fromUtf8(def->Caption), QString::fromUtf8(caption));
        QCOMPARE(QString::fromUtf8(def->Hint), QString::fromUtf8(hint));
    }
}

void MainFormTest::toolBarAndMenus() {
    TUiFixture fx;
    TFormMain form;
    auto names = [](const QList<QAction*>& actions) {
        QStringList out;
        for (QAction* a : actions) out << (a->isSeparator() ? QString("|") : a->objectName());
        return out.join(' ');
    };
    QStringList bar;
    for (QAction* a : form.ToolBar->actions()) {
        if (a->isSeparator())
            bar << "|";
        else if (auto* button = qobject_cast<QToolButton*>(form.ToolBar->widgetForAction(a)))
            bar << button->defaultAction()->objectName();
    }
    QCOMPARE(bar.join(' '),
             QString("| ActionOpenFolder ActionResetMenuOrder ActionSaveAllList | ActionTreeExpand "
                     "ActionTreeCollapse ActionExplore | ActionCheckAll ActionCheck | ActionWWW "
                     "ActionSync ActionCopy ActionEdit ActionDelete | ActionOption ActionAbout "
                     "ActionHelpIndex"));
    QCOMPARE(form.ToolButtonSave->menu(), form.PopupMenuSave);
    QCOMPARE(form.ToolButtonOpen->menu(), form.PopupMenuOpen);
    QCOMPARE(form.ToolButtonOpen->popupMode(), QToolButton::MenuButtonPopup);
    QCOMPARE(names(form.PopupMenuOpen->actions()),
             QString("ActionOpenFolder ActionImportBookmarks"));
    QCOMPARE(form.PopupMenuOpen->defaultAction(), form.ActionOpenFolder);
    QCOMPARE(names(form.PopupMenu->actions()),
             QString("ActionTreeExpand ActionTreeCollapse ActionRefresh ActionExplore | "
                     "ActionCheckAll ActionCheck | ActionWWW ActionSync ActionCopy ActionEdit "
                     "ActionDelete | ActionArchiveOpen ActionArchiveReplace | "
                     "ActionSelectAll"));
    QCOMPARE(names(form.PopupMenuSave->actions()),
             QString("ActionSaveAllList ActionSaveAllListHTML ActionSaveAllListCSV "
                     "ActionSaveAllListBookmarks"));
    QCOMPARE(form.PopupMenuSave->defaultAction(), form.ActionSaveAllList);
    QCOMPARE(form.BTN_CHECKSTOP->defaultAction(), form.ActionCheckStop);
    QCOMPARE(form.LabelCheckStatus->text(), QString::fromUtf8("99999/99999 残 9999分99秒"));
    QCOMPARE(form.StaticTextDir->text(), QString::fromUtf8("なし"));
}

// Which actions are enabled in each situation; every action not named is disabled.
void MainFormTest::enablingRules_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("enabled");
    const QString always =
        "ActionResetMenuOrder ActionSaveAllList ActionSaveAllListHTML ActionSaveAllListCSV "
        "ActionSaveAllListBookmarks "
        "ActionHelpIndex ActionSelectAll ActionSetRecursiveDir ";
    const QString idle =
        "ActionOpenFolder ActionImportBookmarks ActionOption ActionAbout ActionRefresh ";
    QTest::newRow("tree, folder") << "tree-folder"
                                  << always + idle +
                                         "ActionCheckAll ActionTreeExpand ActionTreeCollapse "
                                         "ActionExplore";
    QTest::newRow("tree, non-HTTP shortcut")
        << "tree-shortcut"
        << always + idle +
               "ActionCheckAll ActionCheck ActionWWW ActionSync ActionCopy ActionEdit "
               "ActionDelete";
    QTest::newRow("list, nothing selected") << "list-none" << always + idle + "ActionCheckAll";
    QTest::newRow("list, a row selected")
        << "list-row"
        << always + idle +
               "ActionCheckAll ActionCheck ActionWWW ActionSync ActionCopy ActionEdit "
               "ActionDelete";
    QTest::newRow("neither focused") << "other" << always + idle + "ActionCheckAll";
    QTest::newRow("empty folder listed")
        << "tree-empty" << always + idle + "ActionTreeExpand ActionTreeCollapse ActionExplore";
    QTest::newRow("check running, list row")
        << "busy-list-row" << always + "ActionCheckStop ActionWWW ActionSync ActionCopy";
    QTest::newRow("check running, tree folder")
        << "busy-tree-folder"
        << always +
               "ActionCheckStop ActionTreeExpand ActionTreeCollapse "
               "ActionExplore";
}

void MainFormTest::enablingRules() {
    QFETCH(QString, situation);
    QFETCH(QString, enabled);
    TUiFixture fx;
    fx.Fav.Folder("empty");
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    fx.Fav.Shortcut("m.url", "mailto:x@example.com");
    auto form = ShowForm();
    std::unique_ptr<TGate> gate;
    if (situation.startsWith("busy")) {
        gate = std::make_unique<TGate>();
        form->UpdateActions();
        form->ActionCheckAll->trigger();
        QVERIFY(Work.Busy);
    }
    if (situation.endsWith("tree-shortcut"))
        form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "m"));
    if (situation.endsWith("tree-empty"))
        form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "empty"));
    if (situation.contains("list")) {
        form->ListView->setFocus();
        form->ListView->clearSelection();
        if (situation.endsWith("row"))
            form->ListView->selectionModel()->select(
                form->ListView->Model()->index(1, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (situation == "other") form->StaticTextDir->parentWidget()->setFocus();
    if (situation == "other") form->ToolBar->setFocus();
    if (situation.contains("tree")) form->TreeView->setFocus();
    QApplication::processEvents();
    form->UpdateActions();

    const QStringList expected = enabled.split(' ', Qt::SkipEmptyParts);
    for (const TActionDef& def : TFormMain::ActionTable()) {
        QAction* action = form.get()->*def.Field;
        // A hidden action (the menu-order reset by default) is disabled by Qt as well.
        const bool want = expected.contains(QString::fromLatin1(def.Name)) && action->isVisible();
        QVERIFY2(
            action->isEnabled() == want,
            qPrintable(QString("%1 should be %2").arg(def.Name, want ? "enabled" : "disabled")));
    }
    // Tool buttons, menu items and the check box follow their actions.
    auto* button = qobject_cast<QToolButton*>(form->ToolBar->widgetForAction(form->ActionCheckAll));
    QCOMPARE(button->isEnabled(), form->ActionCheckAll->isEnabled());
    QCOMPARE(form->CheckBoxRecursive->isEnabled(), form->ActionSetRecursiveDir->isEnabled());
    if (gate) form->ActionCheckStop->trigger();
}

void MainFormTest::updateHandlersRunOnChangesAndBeforeMenus() {
    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    auto form = ShowForm();
    form->UpdateActions();
    QVERIFY(!form->ActionCheck->isEnabled());

    // A change of focus and selection runs the update handlers once the event loop runs.
    form->ListView->setFocus();
    form->ListView->selectAll();
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY(form->ActionCheck->isEnabled());

    // And so does a menu that opens.
    form->ListView->clearSelection();
    QVERIFY(form->ActionCheck->isEnabled());
    emit form->PopupMenu->aboutToShow();
    QVERIFY(!form->ActionCheck->isEnabled());
}

// A context menu opened from the tree takes the keyboard focus: the commands it shows keep
// the state they had when it opened (the tree's), and follow the focus again once it closes.
void MainFormTest::openMenuKeepsTheStateItOpenedWith() {
    TUiFixture fx;
    fx.Fav.Folder("sub");
    fx.Fav.Shortcut("sub/c.url", "http://c.example/");
    auto form = ShowForm();
    form->activateWindow();
    form->TreeView->setFocus();
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "sub"));
    RunIdleLoop(30);
    emit form->PopupMenu->aboutToShow();
    QVERIFY(form->ActionTreeExpand->isEnabled());
    form->PopupMenu->popup(form->TreeView->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(form->PopupMenu));
    QTest::keyClick(form->PopupMenu, Qt::Key_Down);
    RunIdleLoop(30);
    QVERIFY(form->ActionTreeExpand->isEnabled());
    form->PopupMenu->close();
    form->ListView->setFocus();
    RunIdleLoop(30);
    QVERIFY(!form->ActionTreeExpand->isEnabled());
}

// With nothing changing, an event loop that goes idle again and again runs no update
// handler; each change of what they read runs them. Select-all's handler always enables
// it, so that action, disabled by hand, tells whether they ran.
void MainFormTest::updateHandlersSkipAnIdleLoop() {
    TUiFixture fx;
    fx.Fav.Folder("sub");
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    fx.Fav.Shortcut("sub/c.url", "http://c.example/");
    auto form = ShowForm();
    RunIdleLoop(20);
    QAction* probe = form->ActionSelectAll;
    auto ran = [&](const std::function<void()>& change) {
        probe->setEnabled(false);
        change();
        RunIdleLoop(30);
        return probe->isEnabled();
    };
    QVERIFY(!ran([] {}));
    QVERIFY(!ran([] { QApplication::processEvents(); }));
    QVERIFY(!ran([&] { QTest::mouseMove(form->ListView->viewport()); }));

    TListModel* model = form->ListView->Model();
    QVERIFY2(ran([&] { form->ListView->setFocus(); }), "focus");
    QVERIFY2(ran([&] {
                 form->ListView->selectionModel()->select(
                     model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
             }),
             "list selection");
    QVERIFY2(ran([&] { form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "a")); }),
             "tree item");
    QVERIFY2(ran([&] { form->ShowFolder(form->RootNode, true); }), "list filled");
    // The order of the list enables nothing.
    QVERIFY(!ran([&] { form->SortList(0); }));

    // A check's start (through any path) and its end.
    TGate gate;
    QVERIFY2(ran([&] { form->ActionCheckAllExecute(form->ActionCheckAll); }), "check started");
    QVERIFY(Work.Busy);
    QVERIFY(form->ActionCheckStop->isEnabled());
    QVERIFY2(ran([&] {
                 gate.Open();
                 QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
             }),
             "check ended");
    QVERIFY(!form->ActionCheckStop->isEnabled());
    QVERIFY(form->ActionCheckAll->isEnabled());
}

// A close during a check asks whether to stop it. No keeps the check and the window; Yes
// stops the check and closes the window once it has ended, without the end-of-check action
// (a stopped check runs none: here the sound).
void MainFormTest::closeDuringCheckAsks() {
    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    FakeServices services;
    Option.CheckEndProcType = EndProcSound;
    auto form = ShowForm();
    TTestDialogs dialogs;
    std::vector<QString> asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    dialogs.Box = [&](QMessageBox& box) {
        // The text, and whether the box is a Yes/No question in the dialog frame.
        asked.push_back(
            box.text() + (DialogFrameOf(box) == DialogFrameFlags ? " framed" : "") +
            (box.standardButtons() == (QMessageBox::Yes | QMessageBox::No) ? " yes/no" : ""));
        return answer;
    };
    const QString question =
        QString::fromUtf8("チェック中です。チェックを中止して終了しますか? framed yes/no");
    {
        TGate gate;
        form->UpdateActions();
        form->ActionCheckAll->trigger();
        QVERIFY(Work.Busy);
        QVERIFY(!form->close());
        QCOMPARE(asked, std::vector<QString>{question});
        QVERIFY(Work.Busy && Work.Session);  // still checking
        QVERIFY(form->isVisible());
        QVERIFY(form->RootNode);
        QVERIFY(!QFile::exists(QString::fromStdString(fx.IniPath())));
        gate.Open();
        QTRY_VERIFY(!Work.Busy);
    }
    QCOMPARE(services.Calls.size(), size_t(1));  // the end sound of the check that ran out
    QVERIFY(form->isVisible());

    services.Calls.clear();
    asked.clear();
    answer = QMessageBox::Yes;
    {
        TGate gate;  // the probes wait until the stop
        form->UpdateActions();
        form->ActionCheckAll->trigger();
        QVERIFY(Work.Busy);
        QVERIFY(!form->close());  // refused for now: the check must end first
        QCOMPARE(asked, std::vector<QString>{question});
        QVERIFY(!Work.Session);  // stopped
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
    }
    QVERIFY(!Work.Busy);
    QVERIFY(!form->RootNode);
    QVERIFY(QFile::exists(QString::fromStdString(fx.IniPath())));
    QVERIFY(services.Calls.empty());  // no end-of-check action
    QCOMPARE(asked.size(), size_t(1));
}

void MainFormTest::failedWriteNamesTheFile() {
    TUiFixture fx;
    // The folder of the options file is a plain file, so the file cannot be written.
    WriteFile(fx.Dir.filePath("blocker").toStdString(), "x");
    const std::string ini = fx.Dir.filePath("blocker/zorvane.ini").toStdString();
    Option.IniPath = ini;
    TGuiServices services(nullptr);
    SetServices(&services);
    TTestDialogs dialogs;
    const std::vector<std::string>& shown = dialogs.Errors;
    auto form = ShowForm();
    QVERIFY(form->close());
    SetServices(nullptr);
    QCOMPARE(shown.size(), size_t(1));
    QVERIFY2(shown[0].find(ini) != std::string::npos, shown[0].c_str());
}

void MainFormTest::centerOver() {
    QWidget dialog;
    dialog.resize(300, 200);
    CenterOver(&dialog, 100, 50, 500, 401);
    QCOMPARE(dialog.pos(), QPoint(100 + 100, 50 + 100));
    // A dialog larger than the window overlaps it equally on both sides.
    dialog.resize(701, 500);
    CenterOver(&dialog, 100, 50, 500, 400);
    QCOMPARE(dialog.pos(), QPoint(100 + (500 - 701) / 2, 50 - 50));
}

QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
