// Explore, open folder and the menu-order reset, answered through the dialogs and
// services seams.
#include "ui/foldercommands.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>
#include <memory>

#include "dialogchanges.h"
#include "support/fakeservices.h"
#include "testdialogs.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

// Each test shows a main form over a temporary favorites tree, sets the answers it needs in
// dialogs_, runs one action and then compares the form, Option and the recorded calls with what is
// expected.
class FolderCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // The real dialogs wait for a user: each test answers the ones it uses, and a
    // forgotten one fails rather than opening a real dialog.
    void init() { dialogs_ = std::make_unique<TTestDialogs>(); }
    // The handlers a test sets capture its locals by reference, so they are dropped as soon as it
    // ends. QtTest calls this after a failed test too.
    void cleanup() { dialogs_.reset(); }
    void exploreShowsTheListedFolder_data();
    void exploreShowsTheListedFolder();
    void openFolderChooser();
    void openFolderChangesNoFolder();
    void openFolderRebuildsTheTree_data();
    void openFolderRebuildsTheTree();
    void openFolderCancelled();
    void resetMenuOrder_data();
    void resetMenuOrder();

private:
    // Made anew for each data row, so an answer set in one row can't serve the next. Null between
    // cleanup() and the next init().
    std::unique_ptr<TTestDialogs> dialogs_;
};

void FolderCommandsTest::exploreShowsTheListedFolder_data() {
    QTest::addColumn<bool>("shown");
    QTest::newRow("file manager shows it") << true;
    QTest::newRow("nothing can show it") << false;
}

// The expected calls are built as one list: one entry when the folder could be shown, two when it
// couldn't. Comparing the whole list also fixes their order and rules out extra calls.
void FolderCommandsTest::exploreShowsTheListedFolder() {
    QFETCH(bool, shown);
    TUiFixture fx;
    fx.Fav.Shortcut("News/a.url", "http://a.example/");
    FakeServices services;
    services.ShowFolderResult = shown;
    auto form = ShowForm();
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "News"));
    // The focus decides here: with the tree focused the action asks for the folder, while the same
    // action with the list focused, further down, must add nothing.
    form->TreeView->setFocus();
    form->RunAction(form->ActionExplore, form->ActionExplore);

    // The folder asked for, then the error box only when nothing could show it.
    std::vector<std::string> calls{"ShowFolder " + fx.Fav.Path("News")};
    if (!shown) calls.emplace_back("ShowError エクスプローラ起動に失敗しました!");
    QCOMPARE(services.Calls, calls);

    // Disabled (list focused): nothing is asked.
    form->ListView->setFocus();
    form->RunAction(form->ActionExplore, form->ActionExplore);
    // The same list again: had the disabled action run, ShowFolder would stand in it twice.
    QCOMPARE(services.Calls, calls);
}

void FolderCommandsTest::openFolderChooser() {
    TUiFixture fx;
    auto form = ShowForm();
    // Away from the screen's corner on purpose, so that a dialog centred on the window and one
    // centred on a rectangle at 0,0 end up in different places.
    form->setGeometry(140, 90, 900, 640);
    // Lets the new geometry take effect before the dialog reads it for its own position.
    QApplication::processEvents();
    struct {
        bool Ran = false;
        QString Title, Directory;
        QFileDialog::FileMode Mode{};
        bool DirsOnly = false;
        QRect Geometry;
    } seen;
    // The values are copied out while the dialog is open, since it is handed over only for the
    // length of this call. Ran tells a chooser that never opened from one with default values.
    dialogs_->File = [&](QFileDialog& dialog) {
        seen = {true,
                dialog.windowTitle(),
                QDir(dialog.directory()).canonicalPath(),
                dialog.fileMode(),
                dialog.testOption(QFileDialog::ShowDirsOnly),
                QRect(dialog.pos(), dialog.size())};
        // An empty name counts as cancelled, so the root stays as it is and the checks below can
        // still compare with it.
        return QString();
    };
    form->RunAction(form->ActionOpenFolder, form->ActionOpenFolder);
    QVERIFY(seen.Ran);
    QCOMPARE(seen.Title, QString::fromUtf8("フォルダを選択して下さい"));
    QCOMPARE(seen.Mode, QFileDialog::Directory);
    QVERIFY(seen.DirsOnly);
    // The current root preselected: choosing at once takes it.
    QCOMPARE(seen.Directory, QDir(QString::fromStdString(fx.Fav.Root())).canonicalPath());
    // Centred over the main window, not over a rectangle at the screen's origin.
    const QRect outer = form->frameGeometry();
    // Half of the spare room goes to each side, in whole pixels. For a frame 900 wide at left 140
    // and a dialog 500 wide: 140 + (900 - 500) / 2 = 340.
    QCOMPARE(seen.Geometry.topLeft(),
             QPoint(outer.left() + (outer.width() - seen.Geometry.width()) / 2,
                    outer.top() + (outer.height() - seen.Geometry.height()) / 2));
    QVERIFY(seen.Geometry.left() > 0);
}

// The chooser offers no Delete, Rename or New Folder, and its Delete key removes nothing:
// a favorites folder deleted there was gone for good (not in the trash).
void FolderCommandsTest::openFolderChangesNoFolder() {
    TUiFixture fx;
    fx.Fav.Shortcut("News/a.url", "http://a.example/");
    auto form = ShowForm();
    QStringList offered;
    bool readOnly = false;
    dialogs_->File = [&](QFileDialog& dialog) {
        readOnly = dialog.testOption(QFileDialog::ReadOnly);
        // Has to run before reject(), while the dialog is still open and its widgets can be tried.
        // News is the folder it tries them on.
        offered = DiskChangesOffered(dialog, "News");
        dialog.reject();
        return QString();
    };
    form->RunAction(form->ActionOpenFolder, form->ActionOpenFolder);
    QCOMPARE(offered, QStringList());
    QVERIFY(readOnly);
    // The shortcut inside News is checked on disk, since an empty list of offers alone would not
    // show that the folder survived.
    QVERIFY(fx.Fav.Exists("News/a.url"));
}

void FolderCommandsTest::openFolderRebuildsTheTree_data() {
    QTest::addColumn<bool>("sameRoot");
    QTest::newRow("another folder") << false;
    // Here Option.TopDirName has the same value before and after, so a rebuild that depended on
    // the path changing would not happen and the row would fail.
    QTest::newRow("the same root again") << true;
}

void FolderCommandsTest::openFolderRebuildsTheTree() {
    QFETCH(bool, sameRoot);
    TUiFixture fx;
    fx.Fav.Shortcut("Old/Deep/x.url", "http://x.example/");
    fx.Fav.Shortcut("top.url", "http://top.example/");
    // Declared before the form, so it is destroyed after it: the form may have this folder open as
    // its root until the end.
    TempFavorites other;
    other.Shortcut("n.url", "http://n.example/");
    other.Shortcut("m.url", "http://m.example/");
    other.Folder("Sub");
    auto form = ShowForm();
    TTreeItem* old = ChildNamed(form->RootNode, "Old");
    old->setExpanded(true);  // scans Old
    form->TreeView->setCurrentItem(old);
    // Makes sure that Old really was scanned, otherwise finding it collapsed later would prove
    // nothing.
    QVERIFY(ChildNamed(old, "Deep"));

    std::string chosen = sameRoot ? fx.Fav.Root() : other.Root();
    // decodeName turns the file name's bytes into a QString with Qt's own file name encoding.
    dialogs_->File = [&](QFileDialog&) { return QFile::decodeName(chosen.c_str()); };
    form->RunAction(form->ActionOpenFolder, form->ActionOpenFolder);

    QCOMPARE(Option.TopDirName, chosen);
    QCOMPARE(form->TreeView->topLevelItemCount(), 1);
    // RootNode is read from the form again, as the rebuild may have replaced the item. Exactly one
    // top-level item means that the old root did not stay beside the new one.
    QCOMPARE(form->TreeView->topLevelItem(0), static_cast<QTreeWidgetItem*>(form->RootNode));
    QCOMPARE(form->RootNode->text(0), QString::fromUtf8("ＩＥお気に入り"));
    QCOMPARE(form->TreeView->currentItem(), static_cast<QTreeWidgetItem*>(form->RootNode));
    // The selection and the listed node are kept separately, so both are checked: the old
    // selection was a subfolder, and neither may still point to it.
    QCOMPARE(form->ListNode, form->RootNode);
    QCOMPARE(form->StaticTextDir->text(), QString::fromStdString(chosen));
    if (sameRoot) {
        // Scanned afresh: the folder expanded before is collapsed and unscanned again.
        TTreeItem* again = ChildNamed(form->RootNode, "Old");
        // Looked up by name again, because the item behind the earlier pointer may have gone with
        // the old tree.
        QVERIFY(again);
        QVERIFY(!again->isExpanded());
        // Only the root's own shortcut is listed; x.url lies in Old/Deep and stays out.
        QCOMPARE(Join(ListTitles(*form)), std::string("top"));
    } else {
        QVERIFY(!ChildNamed(form->RootNode, "Old"));
        QVERIFY(ChildNamed(form->RootNode, "Sub"));
        // n.url is made before m.url, so this order comes from sorting and not from the order of
        // creation.
        QCOMPARE(Join(ListTitles(*form)), std::string("m,n"));
        // Counts the two shortcuts and leaves out the subfolder Sub.
        QCOMPARE(form->StaticTextListNum->text(), QString("2"));
    }
}

// Compares item pointers and not just names: a tree rebuilt on the same folder would look alike
// but consist of new items.
void FolderCommandsTest::openFolderCancelled() {
    TUiFixture fx;
    fx.Fav.Shortcut("Old/x.url", "http://x.example/");
    auto form = ShowForm();
    TTreeItem* root = form->RootNode;
    TTreeItem* old = ChildNamed(root, "Old");
    form->TreeView->setCurrentItem(old);
    const std::string before = Option.TopDirName;
    dialogs_->File = [](QFileDialog&) { return QString(); };
    form->RunAction(form->ActionOpenFolder, form->ActionOpenFolder);
    QCOMPARE(Option.TopDirName, before);
    QCOMPARE(form->RootNode, root);
    QCOMPARE(form->TreeView->currentItem(), static_cast<QTreeWidgetItem*>(old));
    QCOMPARE(form->ListNode, old);
}

void FolderCommandsTest::resetMenuOrder_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("No") << int(QMessageBox::No);
    // Cancel is not among the box's buttons, Yes and No, so it stands for a box closed without an
    // answer. It must have the same effect as No.
    QTest::newRow("closed") << int(QMessageBox::Cancel);
    QTest::newRow("Yes") << int(QMessageBox::Yes);
}

void FolderCommandsTest::resetMenuOrder() {
    QFETCH(int, answer);
    TUiFixture fx;
    FakeServices services;
    auto form = ShowForm();
    struct TBox {
        QMessageBox::Icon Icon;
        QString Caption, Text;
        QMessageBox::StandardButtons Buttons;
        QMessageBox::StandardButton Default;
    };
    std::vector<TBox> boxes;
    dialogs_->Box = [&](QMessageBox& box) {
        // A box without a default button gives a null pointer here, which is recorded as NoButton
        // and not passed on to standardButton().
        boxes.push_back({box.icon(), box.windowTitle(), box.text(), box.standardButtons(),
                         box.defaultButton() ? box.standardButton(box.defaultButton())
                                             : QMessageBox::NoButton});
        // The box is already in the list at this point, so size 1 means the first one: it gets the
        // row's answer, and a later one gets OK.
        return boxes.size() == 1 ? static_cast<QMessageBox::StandardButton>(answer)
                                 : QMessageBox::Ok;
    };
    // Runs also when hidden and during a check: its execute handler has no enabled test.
    form->RunAction(form->ActionResetMenuOrder, form->ActionResetMenuOrder);

    QVERIFY(!boxes.empty());
    QCOMPARE(boxes[0].Icon, QMessageBox::Question);
    QCOMPARE(boxes[0].Caption, QString::fromUtf8("初期化"));
    QCOMPARE(boxes[0].Text,
             QString::fromUtf8("ＩＥが記憶している「お気に入り」の並びを初期化します.\n"
                               "全てが昇順にソートされた状態になります.\n"
                               "※ＩＥは終了しておいて下さい.\n\n本当に初期化しますか？"));
    QCOMPARE(boxes[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes[0].Default, QMessageBox::Yes);
    // Anything but Yes ends after the question. Yes leads to a second box, which says that the
    // reset can't be done here.
    if (answer != QMessageBox::Yes) {
        QCOMPARE(boxes.size(), size_t(1));
    } else {
        QCOMPARE(boxes.size(), size_t(2));
        QCOMPARE(boxes[1].Icon, QMessageBox::Critical);
        QCOMPARE(boxes[1].Caption, QString::fromUtf8("初期化"));
        QCOMPARE(boxes[1].Text, QString::fromUtf8("お使いの環境では初期化できません!"));
        QCOMPARE(boxes[1].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QVERIFY(services.Calls.empty());  // its own boxes, not the shared error box
}

QTEST_MAIN(FolderCommandsTest)
#include "foldercommands_test.moc"
