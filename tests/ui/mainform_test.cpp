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
#include <condition_variable>
#include <mutex>
#include <set>

#include "check/work.h"
#include "support/fakeservices.h"
#include "ui/guiservices.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

bool HasLine(const std::string& file, const std::string& line) {
    return file.find(line + "\r\n") != std::string::npos ||
           file.find(line + "\n") != std::string::npos;
}

// A probe that blocks until the test opens the gate or the check is stopped.
class TGate {
public:
    TGate() {
        Work.Probe = [this](TURLInfo& entry, const char*) {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return open_; });
            std::lock_guard<std::mutex> result(entry.ResultLock);
            entry.Stat = StatValid;
            entry.HTTPStat = 200;
        };
        Work.Cancel = [this](TURLInfo&) { Open(); };
    }
    ~TGate() {
        Open();
        QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
        Work.Probe = ProbeURL;
        Work.Cancel = CancelProbe;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

const char* const kSamples[] = {"xxxxxxxxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxxxxxxx", " 99999999",
                                " 9999/99/99 99:99:99", "xxxxxxxxxxxxxxxxxxxxxx"};

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void init() { TGuiServices::ShowErrorHook = nullptr; }
    void firstStartWithoutOptionsFile();
    void layoutRoundTrip();
    void maximisedRoundTrip();
    void actionTable();
    void toolBarAndMenus();
    void enablingRules_data();
    void enablingRules();
    void updateHandlersRunWhenIdleAndBeforeMenus();
    void closeRefusedDuringCheck();
    void failedWriteNamesTheFile();
    void centerOver();
};

void MainFormTest::firstStartWithoutOptionsFile() {
    TUiFixture fx;
    auto form = ShowForm();
    QCOMPARE(form->windowTitle(), QString("Zorvane 1.72 (Free)"));
    QCOMPARE(form->minimumSize(), QSize(400, 200));
    QCOMPARE(form->TreeWidth(), form->ClientWidth() / 2);
    QCOMPARE(form->PanelTreeView->width(), form->ClientWidth() / 2);
    for (int c = 0; c < 5; ++c) QCOMPARE(form->ColumnWidth(c), form->TextWidth(kSamples[c]));
    QVERIFY(form->ListView->header()->stretchLastSection());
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
        QCOMPARE(form->ColumnWidth(1), form->TextWidth(kSamples[1]));  // 0 keeps the sample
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
    Option = TOption();
    Option.IniPath = fx.IniPath();
    Option.TopDirName = fx.Fav.Root();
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

    Option = TOption();
    Option.IniPath = fx.IniPath();
    Option.TopDirName = fx.Fav.Root();
    auto again = ShowForm();
    QTRY_VERIFY(again->IsMaximized());
    QCOMPARE(again->normalGeometry(), QRect(20, 25, 600, 400));
    TRect normal = again->NormalRect();
    QCOMPARE(normal.Right - normal.Left, 600);
    QCOMPARE(normal.Bottom - normal.Top, 400);
}

void MainFormTest::actionTable() {
    struct Expected {
        const char* name;
        const char* caption;
        const char* tip;
        const char* status;
        int image;
        const char* shortcut;
    };
    const Expected expected[] = {
        {"ActionResetMenuOrder", "ＩＥメニュー初期化", "ＩＥメニュー初期化",
         "ＩＥが記憶しているお気に入りの並びを初期化します.", 13, ""},
        {"ActionOpenFolder", "フォルダオープン", "フォルダオープン",
         "任意のフォルダをお気に入りフォルダとして開きます.", 15, ""},
        {"ActionSaveAllList", "ＴＥＸＴ形式　一覧保存(&T)", "ＴＥＸＴ形式の一覧保存",
         "お気に入りの全ＵＲＬをテキスト形式でファイル保存します.", 14, ""},
        {"ActionSaveAllListHTML", "ＨＴＭＬ形式　一覧保存(&H)", "ＨＴＭＬ形式の一覧保存",
         "お気に入りの全ＵＲＬをＨＴＭＬ形式でファイル保存します.", 14, ""},
        {"ActionSaveAllListCSV", "ＣＳＶ形式　一覧保存(&C)", "ＣＳＶ形式の一覧保存",
         "お気に入りの全ＵＲＬをＣＳＶ形式でファイル保存します.", 14, ""},
        {"ActionTreeExpand", "ツリー展開", "ツリー展開",
         "選択されたフォルダ以下を全て展開して表示します.", 0, ""},
        {"ActionTreeCollapse", "ツリー縮小", "ツリー縮小",
         "選択されたフォルタ以下を全て折り畳んで表示します.", 1, ""},
        {"ActionExplore", "エクスプローラ", "エクスプローラ",
         "選択されたフォルダをエクスプローラで開きます.", 2, ""},
        {"ActionCheckAll", "リスト一括チェック", "リスト一括チェック",
         "リストに表示されている全ＵＲＬを一括チェックします.", 3, ""},
        {"ActionCheck", "選択チェック", "選択チェック",
         "ツリーまたはリストで選択されたＵＲＬをチェックします.", 4, ""},
        {"ActionSync", "同期切替", "同期切替",
         "選択されたＵＲＬをツリーとリスト間で同期切替します.", 6, ""},
        {"ActionWWW", "ブラウザ", "ブラウザ",
         "ツリーまたはリストで選択されたＵＲＬを標準ブラウザで開きます.", 5, ""},
        {"ActionCopy", "コピー", "コピー",
         "ツリーまたはリストで選択されたＵＲＬをクリップボードへコピーします.", 7, "Ctrl+C"},
        {"ActionEdit", "編集", "編集", "ツリーまたはリストで選択されたＵＲＬを編集します.", 8,
         "Ctrl+E"},
        {"ActionDelete", "削除", "削除",
         "ツリーまたはリストで選択されたＵＲＬを削除（ごみ箱）します.", 9, "Del"},
        {"ActionOption", "オプション", "オプション", "各種オプションを設定します.", 10, ""},
        {"ActionAbout", "バージョン", "バージョン", "バージョン情報を表示します.", 11, ""},
        {"ActionHelpIndex", "ヘルプ", "ヘルプ", "ヘルプを表示します.", 12, ""},
        {"ActionSetRecursiveDir", "下位フォルダ全て", "下位フォルダ全て",
         "選択されたフォルダ以下のサブフォルダも全てリスト表示の対象にするかどうか設定します.", -1,
         ""},
        {"ActionSelectAll", "すべて選択", "すべて選択",
         "リストに表示されている全てのＵＲＬを選択します.", -1, "Ctrl+A"},
        {"ActionCheckStop", "中止", "チェック中止", "チェックを中止します.", -1, ""},
    };
    TUiFixture fx;
    TFormMain form;
    QCOMPARE(TFormMain::ActionTable().size(), std::size(expected));
    for (const Expected& e : expected) {
        auto* action = form.findChild<QAction*>(e.name);
        QVERIFY2(action, e.name);
        QCOMPARE(action->text(), QString::fromUtf8(e.caption));
        QCOMPARE(action->toolTip(), QString::fromUtf8(e.tip));
        QCOMPARE(action->statusTip(), QString::fromUtf8(e.status));
        QCOMPARE(action->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut)));
        QCOMPARE(action->icon().isNull(), e.image < 0);
        QCOMPARE(action->property("category").toString(),
                 e.image < 0 ? QString() : QString::fromUtf8("メイン"));
        bool found = false;
        for (const TActionDef& def : TFormMain::ActionTable())
            if (QString::fromLatin1(def.Name) == e.name) {
                found = true;
                QCOMPARE(def.Image, e.image);
                QCOMPARE(form.*def.Field, action);
            }
        QVERIFY2(found, e.name);
    }
    QCOMPARE(form.ActionDelete->shortcut(), QKeySequence(Qt::Key_Delete));
    QCOMPARE(form.CheckBoxRecursive->text(), form.ActionSetRecursiveDir->text());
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
    QCOMPARE(names(form.PopupMenu->actions()),
             QString("ActionTreeExpand ActionTreeCollapse ActionExplore | ActionCheckAll "
                     "ActionCheck | ActionWWW ActionSync ActionCopy ActionEdit ActionDelete | "
                     "ActionSelectAll"));
    QCOMPARE(names(form.PopupMenuSave->actions()),
             QString("ActionSaveAllList ActionSaveAllListHTML ActionSaveAllListCSV"));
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
        "ActionHelpIndex ActionSelectAll ActionSetRecursiveDir ";
    const QString idle = "ActionOpenFolder ActionOption ActionAbout ";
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
    if (gate) {
        QVERIFY(!form->close());  // refused while the check runs
        form->ActionCheckStop->trigger();
    }
}

void MainFormTest::updateHandlersRunWhenIdleAndBeforeMenus() {
    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    auto form = ShowForm();
    form->UpdateActions();
    QVERIFY(!form->ActionCheck->isEnabled());

    // A real event loop that goes idle runs the update handlers by itself.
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

void MainFormTest::closeRefusedDuringCheck() {
    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    FakeServices services;
    auto form = ShowForm();
    {
        TGate gate;
        form->UpdateActions();
        form->ActionCheckAll->trigger();
        QVERIFY(Work.Busy);
        QVERIFY(form->PanelCheckBusy->isVisible());
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(form->RootNode);
        QVERIFY(!QFile::exists(QString::fromStdString(fx.IniPath())));
        QVERIFY(services.Calls.empty());  // silently
        gate.Open();
        QTRY_VERIFY(!Work.Busy);
    }
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QVERIFY(form->close());
    QVERIFY(!form->RootNode);
    QVERIFY(form->ListView->Model()->Count() == 0);
    QVERIFY(QFile::exists(QString::fromStdString(fx.IniPath())));
    QVERIFY(services.Calls.empty());
}

void MainFormTest::failedWriteNamesTheFile() {
    TUiFixture fx;
    // The folder of the options file is a plain file, so the file cannot be written.
    WriteFile(fx.Dir.filePath("blocker").toStdString(), "x");
    const std::string ini = fx.Dir.filePath("blocker/zorvane.ini").toStdString();
    Option.IniPath = ini;
    TGuiServices services(nullptr);
    SetServices(&services);
    std::vector<std::string> shown;
    TGuiServices::ShowErrorHook = [&](const std::string& text) { shown.push_back(text); };
    auto form = ShowForm();
    QVERIFY(form->close());
    SetServices(nullptr);
    TGuiServices::ShowErrorHook = nullptr;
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
