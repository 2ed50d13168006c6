// The window's usual keys: the table's shortcuts, F5's refresh of the listed folder, Enter
// on a list row; and the frame of every dialog (no minimise or maximise).
#include <QFile>
#include <QKeySequence>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <map>
#include <set>
#include <string>

#include "support/fakeservices.h"
#include "testdialogs.h"
#include "ui/aboutbox.h"
#include "ui/dialogs.h"
#include "ui/editdialog.h"
#include "ui/foldercommands.h"
#include "ui/optiondialog.h"
#include "ui/questionbox.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

// Replaces the list's selection with the rows whose first column is in titles. A title the list
// lacks is passed over, and an empty set only clears the selection. The focus moves to the list,
// but the current index is not set here.
void SelectTitles(TFormMain& form, const std::set<std::string>& titles) {
    form.ListView->setFocus();
    form.ListView->clearSelection();
    TListModel* model = form.ListView->Model();
    for (int row = 0; row < model->Count(); ++row)
        if (titles.count(model->Row(row)->Text(0)))
            form.ListView->selectionModel()->select(
                model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Lets whatever the selection change queued run before the caller looks at the form or sends a
    // key.
    QApplication::processEvents();
}

// Gathered in a set, so the result does not depend on row order, and rows with the same title
// count once.
std::set<std::string> SelectedTitles(const TFormMain& form) {
    std::set<std::string> titles;
    for (int row : form.ListView->SelectedRows())
        titles.insert(form.ListView->Model()->Row(row)->Text(0));
    return titles;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The class holds no data: each slot makes
// its TUiFixture first and the form after it, so the form is destroyed before the fixture.
class KeysTest : public QObject {
    Q_OBJECT
private slots:
    void shortcutsAreTheUsualOnesAndUnique();
    void ctrlOOpensTheFolderChooser();
    void f5RereadsTheListedFolder();
    void f5KeepsTheTreesShortcutAndRecursiveList();
    void enterRunsTheDoubleClickAction();
    void dialogsHaveOnlyTheCloseButton();
};

void KeysTest::shortcutsAreTheUsualOnesAndUnique() {
    TUiFixture fx;
    TFormMain form;
    const std::map<std::string, QKeySequence> want = {
        {"ActionHelpIndex", QKeySequence(Qt::Key_F1)},
        {"ActionOpenFolder", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"ActionRefresh", QKeySequence(Qt::Key_F5)},
        {"ActionCopy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"ActionEdit", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"ActionDelete", QKeySequence(Qt::Key_Delete)},
        {"ActionSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    std::set<QString> keys;
    for (const TActionDef& def : TFormMain::ActionTable()) {
        const QKeySequence key = (form.*def.Field)->shortcut();
        const auto it = want.find(def.Name);
        // An action that is not in want must have no shortcut, so a key newly given in the table
        // fails here until it is listed above.
        QCOMPARE(key, it == want.end() ? QKeySequence() : it->second);
        // insert gives false for a key already seen. Actions without a key are skipped, as their
        // empty strings would collide.
        if (!key.isEmpty()) QVERIFY2(keys.insert(key.toString()).second, def.Name);
    }
}

void KeysTest::ctrlOOpensTheFolderChooser() {
    TUiFixture fx;
    auto form = ShowForm();
    TTestDialogs dialogs;
    QString title;
    // Runs inside the keyClick below, which is why title can be compared straight after it.
    dialogs.File = [&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        return QString();
    };
    QTest::keyClick(form->TreeView, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(title, QString::fromUtf8(BrowseFolderTitle));
}

// A folder changed behind the program's back: F5 lists what is on disk now, and what was
// selected stays selected where it is still there.
void KeysTest::f5RereadsTheListedFolder() {
    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    fx.Fav.Shortcut("gone.url", "http://gone.example/");
    fx.Fav.Folder("sub");
    auto form = ShowForm();
    QCOMPARE(Join(ListTitles(*form)), std::string("a,b,gone"));
    SelectTitles(*form, {"b", "gone"});

    // One file goes, one keeps its name with another URL, and a shortcut and a folder are new. The
    // form is told nothing before F5.
    QVERIFY(QFile::remove(QString::fromStdString(fx.Fav.Path("gone.url"))));
    fx.Fav.Shortcut("b.url", "http://moved.example/");
    fx.Fav.Shortcut("c.url", "http://c.example/");
    fx.Fav.Folder("new");
    // Qt does not fire the shortcut of a disabled action, so the enabled state is brought up to
    // date and checked before the key is sent.
    form->UpdateActions();
    QVERIFY(form->ActionRefresh->isEnabled());
    QTest::keyClick(form->ListView, Qt::Key_F5);

    QCOMPARE(Join(ListTitles(*form)), std::string("a,b,c"));
    // Row 1 is b; its new URL proves that the file was read again, not just the folder's names.
    QCOMPARE(form->ListView->Model()->Row(1)->Data()->URL, std::string("http://moved.example/"));
    // "gone" was selected too but has no row now, and the new c does not become selected.
    QCOMPARE(SelectedTitles(*form), std::set<std::string>{"b"});
    QStringList tree;
    for (int i = 0; i < form->RootNode->childCount(); ++i)
        tree << form->RootNode->child(i)->text(0);
    // Folders come before shortcuts in the tree; the count below takes in only the three listed
    // shortcuts.
    QCOMPARE(tree.join(','), QString("new,sub,a,b,c"));
    QCOMPARE(form->StaticTextListNum->text(), QString("3"));
}

// The tree's current shortcut is found again below the refreshed folder; in the recursive
// list the subfolders are read again too.
void KeysTest::f5KeepsTheTreesShortcutAndRecursiveList() {
    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("sub/s.url", "http://s.example/");
    // Set before the form is shown, so the first listing already holds a and s.
    Option.RecursiveDir = true;
    auto form = ShowForm();
    QCOMPARE(ListTitles(*form).size(), size_t(2));
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "a"));
    form->TreeView->setFocus();
    // Only a fresh read of the subfolder can find this one, taking the count from 2 to 3.
    fx.Fav.Shortcut("sub/t.url", "http://t.example/");
    QTest::keyClick(form->TreeView, Qt::Key_F5);
    QCOMPARE(ListTitles(*form).size(), size_t(3));
    QVERIFY(form->TreeView->Selected());
    QCOMPARE(form->TreeView->Selected()->text(0), QString("a"));
    QCOMPARE(form->StatusPanel0->text(), QString("http://a.example/"));
}

void KeysTest::enterRunsTheDoubleClickAction() {
    TUiFixture fx;
    FakeServices services;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    Option.DblClickType = DblClickWWW;
    auto form = ShowForm();
    SelectTitles(*form, {});
    // Clearing the selection leaves the current index alone, so it is reset separately.
    form->ListView->setCurrentIndex(QModelIndex());
    QTest::keyClick(form->ListView, Qt::Key_Return);  // no row: nothing
    QVERIFY(services.Calls.empty());
    SelectTitles(*form, {"b"});
    // Selecting through the selection model does not move the current index; row 1 is b.
    form->ListView->setCurrentIndex(form->ListView->Model()->index(1, 0));
    QTest::keyClick(form->ListView, Qt::Key_Return);
    QTest::keyClick(form->ListView, Qt::Key_Enter);  // the keypad's
    // One call for each of the two keys; the first Enter, without a row, added none.
    QCOMPARE(services.Calls,
             (std::vector<std::string>{"OpenURL http://b.example/", "OpenURL http://b.example/"}));
}

void KeysTest::dialogsHaveOnlyTheCloseButton() {
    TUiFixture fx;
    FakeServices services;
    auto form = ShowForm();
    TFormEdit edit(form.get());
    TFormAbout about(form.get());
    TFormOption options(form.get());
    for (QDialog* dialog : {static_cast<QDialog*>(&edit), static_cast<QDialog*>(&about),
                            static_cast<QDialog*>(&options)}) {
        QCOMPARE(DialogFrameOf(*dialog), DialogFrameFlags);
        QVERIFY(!(dialog->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }
    // A box built anywhere gets the frame from the real modal run.
    QMessageBox box(QMessageBox::Critical, "x", "y", QMessageBox::Ok, nullptr);
    Qt::WindowFlags shown{};
    // The timer can fire only once ExecBox runs its event loop, so the flags are read while the
    // box is up. reject() then ends the loop; without it ExecBox would go on waiting.
    QTimer::singleShot(0, [&] {
        shown = DialogFrameOf(box);
        box.reject();
    });
    Dialogs().ExecBox(box);
    QCOMPARE(shown, DialogFrameFlags);
    // The question boxes have it from the start.
    TTestDialogs dialogs;
    dialogs.Box = [&](QMessageBox& question) {
        shown = DialogFrameOf(question);
        return QMessageBox::No;
    };
    // Cleared because it still holds the last box's flags, which would let the check pass even if
    // the handler never ran.
    shown = {};
    AskYesNo("?", "caption");
    QCOMPARE(shown, DialogFrameFlags);
}

QTEST_MAIN(KeysTest)
#include "keys_test.moc"
