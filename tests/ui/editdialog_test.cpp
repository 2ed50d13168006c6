// The edit command and its dialog: the form, OK enabling, and the title and URL changes
// with their failures.
#include "ui/editdialog.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QtTest>

#include "check/results.h"
#include "model/shortcut.h"
#include "support/fakeservices.h"
#include "support/meddle.h"
#include "testdialogs.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

constexpr const char* kTitleError = "ShowError タイトルを変更できません!!";
constexpr const char* kURLError = "ShowError ＵＲＬを変更できません!!";

struct TEditFixture : TUiFixture {
    FakeServices Services;
};

int64_t MTimeNs(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The dialog as OK left it.
struct TEditEnd {
    bool Open = false;
    QString Title, URL;
};

// Runs the edit command on the list row with this title and plays the user in the
// dialog: the texts typed into the boxes (null keeps a box), then OK. The dialog's state
// after OK goes to end; a dialog that stayed open is then cancelled.
void EditRow(TFormMain& form, const char* title, const char* newTitle, const char* newURL,
             TEditEnd* end = nullptr) {
    TListModel* model = form.ListView->Model();
    int row = -1;
    for (int i = 0; i < model->Count(); ++i)
        if (model->Row(i)->Text(0) == title) row = i;
    QVERIFY2(row >= 0, title);
    form.ListView->setFocus();
    form.ListView->clearSelection();
    form.ListView->selectionModel()->select(
        model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    bool shown = false;
    TTestDialogs dialogs;
    dialogs.OnForm<TFormEdit>([&](TFormEdit& dialog) {
        dialog.show();  // as exec() shows it
        shown = true;
        if (newTitle) dialog.EditTitle->setText(QString::fromUtf8(newTitle));
        if (newURL) dialog.EditURL->setText(QString::fromUtf8(newURL));
        dialog.BTN_OK->click();
        if (end) *end = {dialog.isVisible(), dialog.EditTitle->text(), dialog.EditURL->text()};
        if (dialog.isVisible()) dialog.BTN_CANCEL->click();
        return dialog.result();
    });
    form.UpdateActions();
    form.ActionEdit->trigger();
    QVERIFY(shown);
}

}  // namespace

class EditDialogTest : public QObject {
    Q_OBJECT
private slots:
    void formAsDesigned();
    void okEnabledExactlyWithBothTexts();
    void unchangedTextsTouchNothing();
    void caseOnlyRenameKeepsPlaceAndResults();
    void refusedTitleChangesNothingAndKeepsTheDialog();
    void titlesThatLeaveTheFolderAreRefused_data();
    void titlesThatLeaveTheFolderAreRefused();
    void urlChangeShowsButEntryStaysHTTP();
    void urlChangeDropsTheOldVerdictAndMovesBaseURL();
    void readOnlyShortcutKeepsItsURL();
    void vanishedFileStopsAtTheTitle();
    void urlChangeKeepsOtherProgramsEditsAndMakesNoFile();
    void doubleClickOpensTheDialog();
};

void EditDialogTest::formAsDesigned() {
    TEditFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    auto form = ShowForm();
    TURLInfo* entry = form->ListView->Model()->Row(0)->Data();
    TFormEdit dialog(form.get());
    dialog.URLInfo = entry;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8("編集"));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());  // not resizable
    QCOMPARE(dialog.Label1->text(), QString::fromUtf8("タイトル"));
    QCOMPARE(dialog.Label2->text(), QString::fromUtf8("ＵＲＬ"));
    QVERIFY(dialog.Label1->font().bold() && dialog.Label2->font().bold());
    QCOMPARE(dialog.BTN_OK->text(), QString("OK"));
    QCOMPARE(dialog.BTN_CANCEL->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
    QVERIFY(dialog.BTN_OK->isDefault());
    QVERIFY(!dialog.BTN_OK->icon().isNull() && !dialog.BTN_CANCEL->icon().isNull());
    QCOMPARE(dialog.EditTitle->toolTip(), QString::fromUtf8("タイトル"));
    QCOMPARE(dialog.EditTitle->statusTip(), QString::fromUtf8("タイトルを編集します."));
    QCOMPARE(dialog.EditURL->toolTip(), QString::fromUtf8("ＵＲＬ"));
    QCOMPARE(dialog.EditURL->statusTip(), QString::fromUtf8("ＵＲＬを編集します."));
    QCOMPARE(dialog.BTN_OK->toolTip(), QString::fromUtf8("ＯＫ"));
    QCOMPARE(dialog.BTN_CANCEL->toolTip(), QString::fromUtf8("キャンセル"));
    QCOMPARE(dialog.EditTitle->text(), QString("a"));
    QCOMPARE(dialog.EditURL->text(), QString("http://a.example/"));
    // Tab order: title, URL, OK, cancel; the labels take no focus.
    dialog.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &dialog);
    dialog.EditTitle->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), dialog.EditTitle);
    for (QWidget* next :
         {static_cast<QWidget*>(dialog.EditURL), static_cast<QWidget*>(dialog.BTN_OK),
          static_cast<QWidget*>(dialog.BTN_CANCEL), static_cast<QWidget*>(dialog.EditTitle)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QCOMPARE(dialog.Label1->focusPolicy(), Qt::NoFocus);
    // The texts fit: both boxes are wider than a long address in the dialog's font.
    QVERIFY(dialog.EditURL->width() >
            dialog.fontMetrics().horizontalAdvance("http://www.example.com/path/to/page.html"));
    // Centred over the main window.
    const QRect main = form->frameGeometry();
    QCOMPARE(dialog.x(), main.left() + (main.width() - dialog.width()) / 2);

    // A control's long hint shows in the main window's status bar.
    QStatusTipEvent tip(dialog.EditURL->statusTip());
    QApplication::sendEvent(dialog.EditURL, &tip);
    QCOMPARE(form->StatusPanel0->text(), QString::fromUtf8("ＵＲＬを編集します."));

    // Esc cancels and changes nothing.
    dialog.EditTitle->setText("changed");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(fx.Fav.Exists("a.url"));
    QCOMPARE(entry->Title, std::string("a"));
}

void EditDialogTest::okEnabledExactlyWithBothTexts() {
    TEditFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    auto form = ShowForm();
    TFormEdit dialog(form.get());
    dialog.URLInfo = form->ListView->Model()->Row(0)->Data();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(dialog.BTN_OK->isEnabled());
    dialog.EditTitle->setFocus();
    dialog.EditTitle->selectAll();
    QTest::keyClick(dialog.EditTitle, Qt::Key_Backspace);
    QVERIFY(!dialog.BTN_OK->isEnabled());
    QTest::keyClick(dialog.EditTitle, Qt::Key_Return);  // Enter does nothing now
    QVERIFY(dialog.isVisible());
    QTest::keyClicks(dialog.EditTitle, " ");  // a blank counts
    QVERIFY(dialog.BTN_OK->isEnabled());
    dialog.EditURL->clear();
    QVERIFY(!dialog.BTN_OK->isEnabled());
    QTest::keyClicks(dialog.EditURL, "x");
    QVERIFY(dialog.BTN_OK->isEnabled());
}

void EditDialogTest::unchangedTextsTouchNothing() {
    TEditFixture fx;
    // A long URL too: the box must not cut it.
    const std::string path =
        fx.Fav.Shortcut("a.url", "http://a.example/?" + std::string(40000, 'q'));
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    auto form = ShowForm();
    EditRow(*form, "a", nullptr, nullptr);
    QCOMPARE(MTimeNs(path), int64_t(1000000000) * 1000000000);
    QVERIFY(fx.Services.Calls.empty());
}

void EditDialogTest::caseOnlyRenameKeepsPlaceAndResults() {
    TEditFixture fx;
    fx.Fav.Shortcut("apple.url", "http://apple.example/");
    const std::string section = TempFavorites::ResultSection(404, "Not Found", 12, "nginx", "", 0,
                                                             0, -1, "2024/01/02 3:04:05");
    fx.Fav.Shortcut("news.url", "http://news.example/", section);
    fx.Fav.Shortcut("zebra.url", "http://zebra.example/");
    auto form = ShowForm();
    const std::string before = fx.Fav.Read("news.url");
    // The texts of the row's columns after the title.
    auto shown = [](const TListRow& row) {
        std::vector<std::string> texts;
        for (int column = 1; column < static_cast<int>(ListColumns.size()); ++column)
            texts.push_back(row.Text(column));
        return texts;
    };
    const auto shownBefore = shown(*form->ListView->Model()->Row(1));
    EditRow(*form, "news", "News", nullptr);
    QVERIFY(!fx.Fav.Exists("news.url"));
    QCOMPARE(fx.Fav.Read("News.url"), before);  // the results moved with the file
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,News,zebra"));
    TListRow* row = form->ListView->Model()->Row(1);
    QCOMPARE(row->Data()->Path(), fx.Fav.Path("News.url"));
    QCOMPARE(row->Data()->Title, std::string("News"));
    QCOMPARE(row->Data()->Stat, int32_t(StatInvalid));
    QCOMPARE(row->Data()->HTTPStatText, std::string("Not Found"));
    QVERIFY(shown(*row) == shownBefore);
    QCOMPARE(form->RootNode->child(1)->text(0), QString("News"));
    QVERIFY(fx.Services.Calls.empty());

    // A new title that sorts elsewhere: node and row stay where they are.
    EditRow(*form, "News", "aaa", nullptr);
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,aaa,zebra"));
    QCOMPARE(form->RootNode->child(1)->text(0), QString("aaa"));
    QVERIFY(fx.Fav.Exists("aaa.url"));
}

// A title that cannot be had stops the whole OK before anything changes: the URL typed
// with it is not written, and the dialog stays with both texts; the box says why.
void EditDialogTest::refusedTitleChangesNothingAndKeepsTheDialog() {
    TEditFixture fx;
    fx.Fav.Shortcut("mine.url", "http://mine.example/");
    fx.Fav.Shortcut("other.url", "http://other.example/", "[Extra]\r\nKeep=1\r\n");
    fx.Fav.Symlink("dangling.url", "nowhere");
    auto form = ShowForm();
    const std::string mine = fx.Fav.Read("mine.url");
    const std::string other = fx.Fav.Read("other.url");
    const std::string exists = std::string(kTitleError) + "\n同じ名前のファイルがあります";
    TEditEnd end;
    EditRow(*form, "mine", "other", "http://new.example/", &end);
    QCOMPARE(fx.Services.Calls, std::vector<std::string>{exists});
    QVERIFY(end.Open);
    QCOMPARE(end.Title, QString("other"));
    QCOMPARE(end.URL, QString("http://new.example/"));
    QCOMPARE(fx.Fav.Read("other.url"), other);
    QCOMPARE(fx.Fav.Read("mine.url"), mine);
    TListRow* row = form->ListView->Model()->Row(0);
    QCOMPARE(row->Text(0), std::string("mine"));
    QCOMPARE(row->Text(1), std::string("http://mine.example/"));

    // A symbolic link counts as a file even when its target is missing.
    fx.Services.Calls.clear();
    EditRow(*form, "mine", "dangling", nullptr, &end);
    QCOMPARE(fx.Services.Calls, std::vector<std::string>{exists});
    QVERIFY(end.Open);
    QVERIFY(fx.Fav.Exists("mine.url"));

    // Corrected in the same dialog, the title and then the URL are changed.
    fx.Services.Calls.clear();
    EditRow(*form, "mine", "third", "http://new.example/", &end);
    QVERIFY(fx.Services.Calls.empty());
    QVERIFY(!end.Open);
    QVERIFY(fx.Fav.Exists("third.url") && !fx.Fav.Exists("mine.url"));
    QCOMPARE(ReadShortcutURL(fx.Fav.Path("third.url")), std::string("http://new.example/"));
}

void EditDialogTest::titlesThatLeaveTheFolderAreRefused_data() {
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("why");
    const QString slash = QString::fromUtf8("「/」は使えません");
    const QString dots = QString::fromUtf8("「.」と「..」は使えません");
    QTest::newRow("slash") << QByteArray("sub/x") << slash;
    QTest::newRow("up") << QByteArray("../x") << slash;
    QTest::newRow("dot dot") << QByteArray("..") << dots;
    QTest::newRow("dot") << QByteArray(".") << dots;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QString::fromUtf8("NUL文字は使えません");
    // With ".url", one byte more than a name may have.
    QTest::newRow("too long") << QByteArray(NAME_MAX - 3, 'x')
                              << QString::fromUtf8("タイトルが長すぎます");
}

void EditDialogTest::titlesThatLeaveTheFolderAreRefused() {
    QFETCH(QByteArray, title);
    QFETCH(QString, why);
    TEditFixture fx;
    fx.Fav.Folder("sub");
    const std::string path = fx.Fav.Shortcut("a.url", "http://a.example/");
    auto form = ShowForm();
    TURLInfo* entry = form->ListView->Model()->Row(0)->Data();
    QVERIFY(!ChangeTitle(*entry, title.toStdString()));
    QCOMPARE(fx.Services.Calls,
             std::vector<std::string>{std::string(kTitleError) + "\n" + why.toStdString()});
    QCOMPARE(entry->Path(), path);
    QCOMPARE(entry->Title, std::string("a"));
    QVERIFY(fx.Fav.Exists("a.url"));
    QVERIFY(!fx.Fav.Exists("sub/x.url") && !fx.Fav.Exists("../x.url") &&
            !fx.Fav.Exists("a.url.url"));
    QCOMPARE(QDir(QString::fromStdString(fx.Fav.Root())).entryList(QDir::Files | QDir::Hidden),
             QStringList{"a.url"});
    // The longest name the folder takes is still a title.
    fx.Services.Calls.clear();
    QVERIFY(ChangeTitle(*entry, std::string(NAME_MAX - 4, 'y')));
    QVERIFY(fx.Fav.Exists(std::string(NAME_MAX - 4, 'y') + ".url"));
}

void EditDialogTest::urlChangeShowsButEntryStaysHTTP() {
    TEditFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/", "[Other]\r\nX=1\r\n");
    auto form = ShowForm();
    EditRow(*form, "a", nullptr, "ftp://files.example/pub/");
    QVERIFY(fx.Services.Calls.empty());
    QCOMPARE(
        fx.Fav.Read("a.url"),
        std::string("[InternetShortcut]\r\nURL=ftp://files.example/pub/\r\n[Other]\r\nX=1\r\n"));
    TListRow* row = form->ListView->Model()->Row(0);
    QCOMPARE(row->Text(1), std::string("ftp://files.example/pub/"));
    QCOMPARE(form->ListView->Model()->index(0, 1).data().toString(),
             QString("ftp://files.example/pub/"));
    QVERIFY(row->Data()->IsHTTP);
    QCOMPARE(row->Data()->URL, std::string("ftp://files.example/pub/"));

    // A line break is refused: the file keeps its URL.
    fx.Services.Calls.clear();
    ChangeURL(*row->Data(), "http://a.example/\r\n[Evil]");
    QCOMPARE(fx.Services.Calls, std::vector<std::string>{kURLError});
    QCOMPARE(row->Text(1), std::string("ftp://files.example/pub/"));
}

// The stored verdict was about the old address: entry and file lose it, and a BASEURL= that
// was the old address follows.
void EditDialogTest::urlChangeDropsTheOldVerdictAndMovesBaseURL() {
    TEditFixture fx;
    const std::string section = TempFavorites::ResultSection(200, "OK", 12, "nginx", "", 0, 0,
                                                             StatValid, "2024/01/02 3:04:05");
    fx.Fav.File("a.url",
                "[DEFAULT]\r\nBASEURL=http://a.example/\r\n[InternetShortcut]\r\n"
                "URL=http://a.example/\r\n" +
                    section);
    auto form = ShowForm();
    TURLInfo* entry = form->ListView->Model()->Row(0)->Data();
    QCOMPARE(EntryColumnText(*entry, TagStat), std::string("有効"));
    EditRow(*form, "a", nullptr, "http://b.example/");
    QVERIFY(fx.Services.Calls.empty());
    QCOMPARE(fx.Fav.Read("a.url"),
             std::string("[DEFAULT]\r\nBASEURL=http://b.example/\r\n[InternetShortcut]\r\n"
                         "URL=http://b.example/\r\n"));
    QVERIFY(entry->LockedResult() == TCheckResult{});
    for (int tag : {TagStat, TagSize, TagServer})
        QCOMPARE(EntryColumnText(*entry, tag), std::string("----"));
}

void EditDialogTest::readOnlyShortcutKeepsItsURL() {
    TEditFixture fx;
    fx.Fav.Shortcut("ro.url", "http://ro.example/");
    fx.Fav.Chmod("ro.url", 0444);
    auto form = ShowForm();
    const std::string before = fx.Fav.Read("ro.url");
    EditRow(*form, "ro", nullptr, "http://changed.example/");
    // Refused by what the entry says, also for root, who could write it.
    QCOMPARE(fx.Services.Calls, std::vector<std::string>{kURLError});
    QCOMPARE(fx.Fav.Read("ro.url"), before);
    QCOMPARE(form->ListView->Model()->Row(0)->Text(1), std::string("http://ro.example/"));
}

void EditDialogTest::vanishedFileStopsAtTheTitle() {
    TEditFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    auto form = ShowForm();
    QVERIFY(QFile::remove(QString::fromStdString(fx.Fav.Path("a.url"))));
    TEditEnd end;
    EditRow(*form, "a", "b", "http://b.example/", &end);
    QCOMPARE(fx.Services.Calls,
             std::vector<std::string>{std::string(kTitleError) + "\nファイルが見つかりません"});
    QVERIFY(end.Open);
    // Nothing was made anew.
    QVERIFY(!fx.Fav.Exists("a.url") && !fx.Fav.Exists("b.url"));
    QCOMPARE(form->ListView->Model()->Row(0)->Text(0), std::string("a"));
}

// Another program appends a section, or deletes the file, at the moment before the URL
// change replaces it: the section stays beside the new URL; a deleted file is not made
// anew, and the change fails.
void EditDialogTest::urlChangeKeepsOtherProgramsEditsAndMakesNoFile() {
    TEditFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    auto form = ShowForm();
    {
        TMeddle meddle([](const std::string& path) {
            const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            const std::string section = "[Notes]\r\nk=v\r\n";
            if (fd >= 0 && write(fd, section.data(), section.size()) > 0) close(fd);
        });
        EditRow(*form, "a", nullptr, "http://new.example/");
    }
    QVERIFY(fx.Services.Calls.empty());
    QCOMPARE(fx.Fav.Read("a.url"),
             std::string("[InternetShortcut]\r\nURL=http://new.example/\r\n[Notes]\r\nk=v\r\n"));
    {
        TMeddle meddle([](const std::string& path) { unlink(path.c_str()); });
        EditRow(*form, "b", nullptr, "http://new.example/");
    }
    QCOMPARE(fx.Services.Calls, std::vector<std::string>{kURLError});
    QVERIFY(!fx.Fav.Exists("b.url"));
}

void EditDialogTest::doubleClickOpensTheDialog() {
    TEditFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    Option.DblClickType = DblClickEdit;
    auto form = ShowForm();
    TTreeItem* node = ChildNamed(form->RootNode, "a");
    form->TreeView->setCurrentItem(node);
    form->TreeView->setFocus();
    QString shownTitle;
    TFormEdit* global = nullptr;
    TTestDialogs dialogs;
    dialogs.OnForm<TFormEdit>([&](TFormEdit& dialog) {
        dialog.show();  // as exec() shows it
        shownTitle = dialog.EditTitle->text();
        global = FormEdit;
        dialog.EditTitle->setText("b");
        dialog.BTN_OK->click();
        return dialog.result();
    });
    emit form->TreeView->itemDoubleClicked(node, 0);
    QCOMPARE(shownTitle, QString("a"));
    QVERIFY(global);
    QVERIFY(!FormEdit);
    QVERIFY(fx.Fav.Exists("b.url"));
    QCOMPARE(node->text(0), QString("b"));
}

QTEST_MAIN(EditDialogTest)
#include "editdialog_test.moc"
