// The entry commands: enabling, browse, copy, synchronise, delete to the trash, and the
// double click that chooses one of them.
#include <sys/stat.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>

#include "check/work.h"
#include "model/favorites.h"
#include "platform/linux/linuxservices.h"
#include "support/env.h"
#include "support/fakeservices.h"
#include "testdialogs.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

// A favorites tree, a trash of its own (XDG_DATA_HOME in the test folder), recorded
// services with the real trash and a shown main window.
struct TEntryFixture : TUiFixture {
    TEntryFixture() : Data(Dir.filePath("data").toStdString()), Xdg("XDG_DATA_HOME", Data.c_str()) {
        // The fake only records calls, except that trashing goes through the real Linux
        // implementation, so the delete tests can look at actual files on disk.
        Services.Trash = &Platform;
    }
    // The freedesktop trash layout: the moved file lies under files/, and a text record with the
    // same name plus ".trashinfo" lies under info/.
    std::string TrashFile(const std::string& name) const { return Data + "/Trash/files/" + name; }
    std::string TrashInfo(const std::string& name) const {
        return Data + "/Trash/info/" + name + ".trashinfo";
    }
    // Member order matters: Data is built before Xdg, whose constructor reads Data.c_str(), and
    // Platform comes before Services, so the pointer in Services.Trash stays valid until Services
    // is gone.
    std::string Data;
    TEnv Xdg;
    TLinuxServices Platform;
    FakeServices Services;
};

// lstat does not follow links, so a dangling symlink still counts as existing. The link test
// relies on this.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike. Callers compare with non-empty text, which fails in both cases.
std::string ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Focuses the list, because the entry commands work on whichever view has the focus, then replaces
// the selection. The rows are added one by one in the order given, so a test can select {2, 0, 1}
// and show that this order has no effect on the result. The current index is not set here.
void SelectRows(TFormMain& form, std::initializer_list<int> rows) {
    form.ListView->setFocus();
    form.ListView->clearSelection();
    for (int row : rows)
        form.ListView->selectionModel()->select(
            form.ListView->Model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Lets queued events run, so that handlers of the new focus and selection are done before the
    // test triggers a command.
    QApplication::processEvents();
}

// Finds a row by the text of its first column, so tests need not assume where sorting puts it. The
// first match wins; -1 means that no row has the title.
int RowOfTitle(const TFormMain& form, const char* title) {
    TListModel* model = form.ListView->Model();
    for (int i = 0; i < model->Count(); ++i)
        if (model->Row(i)->Text(0) == title) return i;
    return -1;
}

// Answers every question box with this button and remembers what was asked.
class TAnswer {
public:
    explicit TAnswer(QMessageBox::StandardButton answer) {
        // The handler captures this and writes into the fields below, so the object has to stay
        // where it is for as long as boxes may appear. Texts and Captions grow with each box,
        // while the other fields describe only the latest one.
        dialogs_.Box = [this, answer](QMessageBox& box) {
            Texts << box.text();
            Captions << box.windowTitle();
            Icon = box.icon();
            Buttons = box.standardButtons();
            // A box without a default button returns null here, which is recorded as NoButton
            // instead of being looked up.
            Default = box.defaultButton() ? box.standardButton(box.defaultButton())
                                          : QMessageBox::NoButton;
            HasParent = box.parentWidget() != nullptr;
            return answer;
        };
    }
    QStringList Texts, Captions;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
    // Starts as true so that a test expecting no parent cannot pass when no box was shown.
    bool HasParent = true;

private:
    // Declared last and so destroyed first, before the fields its handler writes to.
    TTestDialogs dialogs_;
};

const char* const kEntryActions[] = {"ActionWWW", "ActionSync", "ActionCopy", "ActionEdit",
                                     "ActionDelete"};

}  // namespace

class EntryTest : public QObject {
    Q_OBJECT
private slots:
    void enabling_data();
    void enabling();
    void copyTakesEachSelectedURLOnItsLine();
    void browseHandsTheURLToTheOpener();
    void synchroniseTreeToList();
    void synchroniseListToTree();
    void deleteMovesTheRowsToTheTrash();
    void deleteDeclinedChangesNothing();
    void deleteKeepsWhatCouldNotBeTrashed();
    void deleteFromTheTreeTrashesALinkNotItsTarget();
    void doubleClickRunsTheBoundCommand();
};

// Which of the five commands are enabled; the rest are disabled.
void EntryTest::enabling_data() {
    // A situation is "tree:" plus a title, "list:" plus one digit per selected row, or anything
    // else for a focus outside both views. A leading "busy:" adds a running check. The second
    // column lists the enabled action names, separated by spaces.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("enabled");
    const QString all = "ActionWWW ActionSync ActionCopy ActionEdit ActionDelete";
    QTest::newRow("tree, folder") << "tree:sub"
                                  << "";
    QTest::newRow("tree, listed shortcut") << "tree:a" << all;
    QTest::newRow("tree, non-HTTP shortcut") << "tree:mail" << all;
    QTest::newRow("list, none selected") << "list:"
                                         << "";
    QTest::newRow("list, one selected") << "list:1" << all;
    QTest::newRow("list, three selected") << "list:012" << all;
    QTest::newRow("neither focused") << "other"
                                     << "";
    // While a check runs, the two commands that change an entry, edit and delete, drop out; the
    // three that only read it stay.
    QTest::newRow("check running, list") << "busy:list:0"
                                         << "ActionWWW ActionSync ActionCopy";
    QTest::newRow("check running, tree") << "busy:tree:a"
                                         << "ActionWWW ActionSync ActionCopy";
}

void EntryTest::enabling() {
    QFETCH(QString, situation);
    QFETCH(QString, enabled);
    TEntryFixture fx;
    fx.Fav.Folder("sub");
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    fx.Fav.Shortcut("c.url", "https://c.example/");
    fx.Fav.Shortcut("mail.url", "mailto:x@example.com");
    auto form = ShowForm();
    QString what = situation;
    // All prefixes are five characters long, so mid(5) strips each of them: "busy:list:0" becomes
    // "list:0" here and "0" below.
    if (what.startsWith("busy:")) what = what.mid(5);
    if (what.startsWith("tree:")) {
        form->TreeView->setCurrentItem(ChildNamed(form->RootNode, qPrintable(what.mid(5))));
        form->TreeView->setFocus();
    } else if (what.startsWith("list:")) {
        form->ListView->setFocus();
        form->ListView->clearSelection();
        // Each character is one row index, so "012" selects rows 0, 1 and 2, and an empty rest
        // selects nothing. Only rows 0 to 9 can be written this way.
        for (QChar row : what.mid(5))
            form->ListView->selectionModel()->select(
                form->ListView->Model()->index(row.digitValue(), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    } else {
        form->ToolBar->setFocus();
    }
    QApplication::processEvents();
    // Busy is set only around UpdateActions and cleared before the checks. A failing QVERIFY2
    // returns at once and would otherwise leave the flag set for the data rows that follow.
    Work.Busy = situation.startsWith("busy:");
    form->UpdateActions();
    Work.Busy = false;
    const QStringList expected = enabled.split(' ', Qt::SkipEmptyParts);
    for (const char* name : kEntryActions) {
        auto* action = form->findChild<QAction*>(name);
        // Compares in both directions: a listed action must be enabled and an unlisted one
        // disabled. The name is the failure message, since the loop hides which action failed.
        QVERIFY2(action->isEnabled() == expected.contains(name), name);
    }
}

void EntryTest::copyTakesEachSelectedURLOnItsLine() {
    TEntryFixture fx;
    // Non-ASCII text, a percent escape, a query and a fragment in one URL: the copy must neither
    // encode nor decode any of it, hence the comparison as UTF-8 bytes.
    const std::string first = "http://a.example/ニュース?q=1&x=%20y#top";
    fx.Fav.Shortcut("a.url", first);
    fx.Fav.Shortcut("b.url", "http://b.example/");
    fx.Fav.Shortcut("c.url", "http://c.example/");
    // The section is there but has no URL line, so the entry exists in the tree with an empty URL.
    fx.Fav.File("empty.url", "[InternetShortcut]\r\n");
    auto form = ShowForm();
    // Known old content, so a copy that does nothing cannot pass.
    QGuiApplication::clipboard()->setText("old");
    // Each selected row's URL on its own line, in the list's order, no line end at the end.
    SelectRows(*form, {2, 0, 1});
    form->ActionCopy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text().toUtf8().toStdString(),
             first + "\nhttp://b.example/\nhttp://c.example/");
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    // A selection with a gap: row 1 must not slip in between its neighbours.
    SelectRows(*form, {2, 0});
    form->ActionCopy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text().toUtf8().toStdString(),
             first + "\nhttp://c.example/");
    SelectRows(*form, {1});
    form->ActionCopy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("http://b.example/"));

    // A shortcut without a URL leaves an empty text.
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "empty"));
    form->TreeView->setFocus();
    form->ActionCopy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QVERIFY(fx.Services.Calls.empty());
}

void EntryTest::browseHandsTheURLToTheOpener() {
    TEntryFixture fx;
    // Characters a shell would expand or split at. They must reach the opener literally, as one
    // string.
    fx.Fav.Shortcut("a.url", "http://a.example/?q=$(id);x");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    fx.Fav.Shortcut("mail.url", "mailto:x@example.com");
    fx.Fav.Shortcut("prog.url", "/bin/sh");
    auto form = ShowForm();
    // Two rows are selected but one URL is opened: the topmost row's, although row 1 was selected
    // first.
    SelectRows(*form, {1, 0});
    form->ActionWWW->trigger();
    QCOMPARE(fx.Services.Calls, std::vector<std::string>{"OpenURL http://a.example/?q=$(id);x"});

    // Any scheme, unchanged; a path is also only handed to the opener, never started.
    fx.Services.Calls.clear();
    // With the focus in the tree, the same action takes the tree's current item instead of the
    // selected list rows.
    form->TreeView->setFocus();
    for (const char* title : {"mail", "prog"}) {
        form->TreeView->setCurrentItem(ChildNamed(form->RootNode, title));
        form->ActionWWW->trigger();
    }
    QCOMPARE(fx.Services.Calls,
             (std::vector<std::string>{"OpenURL mailto:x@example.com", "OpenURL /bin/sh"}));

    fx.Services.Calls.clear();
    // "prog" is still the current item, so the same URL is tried again. The refused opening is
    // recorded first and the error message after it.
    fx.Services.OpenResult = false;
    form->ActionWWW->trigger();
    QCOMPARE(
        fx.Services.Calls,
        (std::vector<std::string>{"OpenURL /bin/sh", "ShowError 標準のブラウザが起動できません!"}));
}

void EntryTest::synchroniseTreeToList() {
    TEntryFixture fx;
    // Two digits keep the text order equal to the numeric one. Sixty rows in a window 300 pixels
    // high put s55 out of view, so the command has to scroll to it.
    for (int i = 0; i < 60; ++i)
        fx.Fav.Shortcut(QString::asprintf("s%02d.url", i).toStdString(), "http://x.example/");
    fx.Fav.Shortcut("mail.url", "mailto:x@example.com");
    auto form = ShowForm();
    form->resize(600, 300);
    QApplication::processEvents();
    // A selection made beforehand shows that synchronising replaces it instead of adding to it.
    SelectRows(*form, {0, 1});
    TTreeItem* node = ChildNamed(form->RootNode, "s55");
    form->TreeView->setCurrentItem(node);
    form->TreeView->setFocus();
    QApplication::processEvents();
    form->ActionSync->trigger();
    QVERIFY(form->ListView->hasFocus());
    const int row = RowOfTitle(*form, "s55");
    QCOMPARE(form->ListView->SelectedRows(), std::vector<int>{row});
    QCOMPARE(form->ListView->currentIndex().row(), row);
    const QRect shown = form->ListView->visualRect(form->ListView->Model()->index(row, 0));
    QVERIFY(form->ListView->viewport()->rect().contains(shown));
    // The list's selection handling ran: the status bar shows the row's URL.
    QCOMPARE(form->StatusPanel0->text(), QString("http://x.example/"));

    // A shortcut the list does not show: nothing happens.
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "mail"));
    form->TreeView->setFocus();
    form->ActionSync->trigger();
    QVERIFY(form->TreeView->hasFocus());
    // The list keeps its earlier selection when the tree's shortcut has no row.
    QCOMPARE(form->ListView->SelectedRows(), std::vector<int>{row});
}

void EntryTest::synchroniseListToTree() {
    TEntryFixture fx;
    fx.Fav.Shortcut("top.url", "http://top.example/");
    fx.Fav.Shortcut("deep/er/x.url", "http://x.example/");
    fx.Fav.Shortcut("deep/er/y.url", "http://y.example/");
    // Recursion is on only while the form first fills its list, which gives all three shortcuts.
    // It is off again before the command runs, so selecting a node then lists just that node's own
    // folder.
    Option.RecursiveDir = true;
    auto form = ShowForm();
    Option.RecursiveDir = false;
    QCOMPARE(form->ListView->Model()->Count(), 3);
    // y is selected before x, yet x stands higher in the list and is the one that counts.
    SelectRows(*form, {RowOfTitle(*form, "y"), RowOfTitle(*form, "x")});
    form->ActionSync->trigger();
    TTreeItem* deep = ChildNamed(form->RootNode, "deep");
    TTreeItem* er = ChildNamed(deep, "er");
    TTreeItem* x = ChildNamed(er, "x");
    QVERIFY(x);
    QCOMPARE(form->TreeView->Selected(), x);  // the first selected row's node
    QVERIFY(x->isSelected());
    QCOMPARE(form->TreeView->selectedItems().size(), 1);
    // Both ancestors must be open, or the selected node would be hidden inside a collapsed folder.
    QVERIFY(deep->isExpanded() && er->isExpanded());
    QVERIFY(form->TreeView->hasFocus());
    // The tree's selection handling ran as for a click: the list shows x's folder.
    QCOMPARE(form->ListNode, er);
    // "top" is gone from the list, which proves it was refilled for the folder "er" and not left
    // as it was.
    QCOMPARE(Join(ListTitles(*form)), std::string("x,y"));
}

void EntryTest::deleteMovesTheRowsToTheTrash() {
    TEntryFixture fx;
    for (const char* name : {"a", "b", "c", "d", "e"})
        fx.Fav.Shortcut(std::string(name) + ".url", std::string("http://") + name + ".example/");
    auto form = ShowForm();
    QCOMPARE(form->StaticTextListNum->text(), QString("5"));
    // Rows 3, 0 and 1 are d, a and b. Deleting rows that are not adjacent would show up wrongly
    // shifted indices; c and e must remain.
    SelectRows(*form, {3, 0, 1});
    // Has to exist before the trigger, because the question is asked, and answered, inside it.
    TAnswer yes(QMessageBox::Yes);
    form->ActionDelete->trigger();

    QCOMPARE(
        yes.Texts,
        QStringList{QString::fromUtf8("選択されたＵＲＬを削除しますか？\n\n※ごみ箱に入ります.")});
    QCOMPARE(yes.Captions, QStringList{QString::fromUtf8("削除")});
    QCOMPARE(yes.Icon, QMessageBox::Question);
    QCOMPARE(yes.Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(yes.Default, QMessageBox::Yes);
    QVERIFY(!yes.HasParent);  // the application's, not the main window's

    for (const char* name : {"a.url", "b.url", "d.url"}) {
        QVERIFY2(!fx.Fav.Exists(name), name);
        QCOMPARE(ReadAll(fx.TrashFile(name)),
                 std::string("[InternetShortcut]\r\nURL=http://") + name[0] + ".example/\r\n");
        const std::string info = ReadAll(fx.TrashInfo(name));
        QVERIFY2(info.starts_with("[Trash Info]\n"), info.c_str());
        QVERIFY2(info.find("Path=" + fx.Fav.Path(name) + "\n") != std::string::npos, info.c_str());
        QVERIFY(info.find("DeletionDate=") != std::string::npos);
    }
    // The trash folder must not end up relative to the working directory.
    QVERIFY(!Exists(QDir::currentPath().toStdString() + "/files/a.url"));
    QCOMPARE(Join(ListTitles(*form)), std::string("c,e"));
    QCOMPARE(form->StaticTextListNum->text(), QString("2"));
    // The tree loses its nodes along with the list's rows.
    QCOMPARE(form->RootNode->childCount(), 2);
    QVERIFY(ChildNamed(form->RootNode, "c") && ChildNamed(form->RootNode, "e"));
    // No error was shown and nothing was opened. The question itself does not pass through
    // Services.
    QVERIFY(fx.Services.Calls.empty());
}

void EntryTest::deleteDeclinedChangesNothing() {
    TEntryFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    auto form = ShowForm();
    SelectRows(*form, {0, 1});
    TAnswer no(QMessageBox::No);
    form->ActionDelete->trigger();
    QCOMPARE(no.Texts.size(), 1);
    QVERIFY(fx.Fav.Exists("a.url") && fx.Fav.Exists("b.url"));
    QVERIFY(!Exists(fx.Data + "/Trash/files/a.url"));
    QCOMPARE(Join(ListTitles(*form)), std::string("a,b"));
    QCOMPARE(form->RootNode->childCount(), 2);
    // Declining also leaves the selection alone, so both rows are still selected.
    QCOMPARE(form->ListView->SelCount(), 2);
    QCOMPARE(form->StaticTextListNum->text(), QString("2"));
}

void EntryTest::deleteKeepsWhatCouldNotBeTrashed() {
    TEntryFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("gone.url", "http://gone.example/");
    fx.Fav.Shortcut("z.url", "http://z.example/");
    auto form = ShowForm();
    // The row and node still exist although the file does not, so moving this one entry fails.
    QVERIFY(QFile::remove(QString::fromStdString(fx.Fav.Path("gone.url"))));  // since the scan
    // The failing entry stands between two good ones: z must still be trashed after the failure.
    SelectRows(*form, {0, 1, 2});
    TAnswer yes(QMessageBox::Yes);
    form->ActionDelete->trigger();
    QVERIFY(Exists(fx.TrashFile("a.url")) && Exists(fx.TrashFile("z.url")));
    QCOMPARE(Join(ListTitles(*form)), std::string("gone"));
    QVERIFY(ChildNamed(form->RootNode, "gone"));
    QCOMPARE(form->StaticTextListNum->text(), QString("1"));
    // One message covers the whole batch. It names the failed path, followed by a text in
    // parentheses, and leaves out the files that were moved.
    QCOMPARE(fx.Services.Calls.size(), size_t(1));
    const std::string& box = fx.Services.Calls[0];
    QVERIFY2(box.starts_with("ShowError 次のファイルをごみ箱に移動できません!!\n"), box.c_str());
    QVERIFY2(box.find(fx.Fav.Path("gone.url") + " (") != std::string::npos, box.c_str());
    QVERIFY2(box.find("a.url") == std::string::npos, box.c_str());

    // Where no trash can take a file, it stays: it is never deleted outright.
    fx.Services.Calls.clear();
    QVERIFY(QDir(QString::fromStdString(fx.Data + "/Trash")).removeRecursively());
    // A plain file now has the name of the trash folder, so no files/ or info/ can be created
    // below it.
    QFile blocker(QString::fromStdString(fx.Data + "/Trash"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::string kept = fx.Fav.Shortcut("kept.url", "http://kept.example/");
    form->ClearList();  // rescan the root: the rows go before their entries
    ClearChildren(*form->RootNode->Data());
    form->ShowFolder(form->RootNode, true);
    SelectRows(*form, {RowOfTitle(*form, "kept")});
    form->ActionDelete->trigger();
    QCOMPARE(ReadAll(kept), std::string("[InternetShortcut]\r\nURL=http://kept.example/\r\n"));
    QVERIFY(RowOfTitle(*form, "kept") >= 0);
    QCOMPARE(fx.Services.Calls.size(), size_t(1));
    QVERIFY(fx.Services.Calls[0].find(kept + " (") != std::string::npos);
}

void EntryTest::deleteFromTheTreeTrashesALinkNotItsTarget() {
    TEntryFixture fx;
    // The target lies beside the favorites folder, outside the tree that the form shows.
    fx.Fav.File("../target.txt", "target bytes");
    fx.Fav.Symlink("link.url", "../target.txt");
    fx.Fav.Symlink("dangling.url", "../nowhere");
    auto form = ShowForm();
    TAnswer yes(QMessageBox::Yes);
    for (const char* title : {"link", "dangling"}) {
        form->TreeView->setCurrentItem(ChildNamed(form->RootNode, title));
        form->TreeView->setFocus();
        // Brings the enabled states in line with the new current item before the trigger; the
        // previous pass has just deleted the item they were set for.
        form->UpdateActions();
        form->ActionDelete->trigger();
        QVERIFY2(!ChildNamed(form->RootNode, title), title);
    }
    QVERIFY(!Exists(fx.Fav.Path("link.url")) && !Exists(fx.Fav.Path("dangling.url")));
    QCOMPARE(ReadAll(fx.Fav.Path("../target.txt")), std::string("target bytes"));
    struct stat st;
    // The trashed object must itself be a link. Its relative target need not resolve from the
    // trash folder, so only lstat can tell.
    QVERIFY(lstat(fx.TrashFile("link.url").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    QVERIFY(lstat(fx.TrashFile("dangling.url").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    QVERIFY(Exists(fx.TrashInfo("dangling.url")));
    // One question for each of the two deletions.
    QCOMPARE(yes.Texts.size(), 2);
    QVERIFY(fx.Services.Calls.empty());
}

void EntryTest::doubleClickRunsTheBoundCommand() {
    TEntryFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    // Set before the form is built, which binds the double click to this command.
    Option.DblClickType = DblClickWWW;
    auto form = ShowForm();
    SelectRows(*form, {1});
    const QModelIndex index = form->ListView->Model()->index(1, 0);
    // Emits the view's signal directly, so the test does not depend on mouse positions or
    // double-click timing.
    emit form->ListView->doubleClicked(index);
    QCOMPARE(fx.Services.Calls, std::vector<std::string>{"OpenURL http://b.example/"});

    Option.DblClickType = DblClickSync;
    // A changed option takes effect through this call, which binds the double click again on the
    // existing form. The next double click must synchronise instead of browsing.
    form->BindDblClick();
    emit form->ListView->doubleClicked(index);
    QCOMPARE(form->TreeView->Selected(), ChildNamed(form->RootNode, "b"));
    QVERIFY(form->TreeView->hasFocus());
}

// Supplies main() with an application object, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(EntryTest)
#include "entry_test.moc"
