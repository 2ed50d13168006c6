// The window's import of browser bookmarks and the first start's offer, from a fake home
// folder, answered through the dialogs seam.
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/favorites.h"
#include "support/env.h"
#include "support/favtree.h"
#include "testdialogs.h"
#include "ui/foldercommands.h"
#include "ui/importdialog.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

// Not raw strings: moc does not read them.
const char* const kChromium =
    "{\"version\": 1, \"roots\": {\n"
    " \"bookmark_bar\": {\"type\": \"folder\", \"name\": \"ブックマーク バー\", \"children\": [\n"
    "   {\"type\": \"url\", \"name\": \"ニュース\", \"url\": \"https://news.example/\"},\n"
    "   {\"type\": \"url\", \"name\": \"FTP\", \"url\": \"ftp://ftp.example/pub/\"}]},\n"
    " \"other\": {\"type\": \"folder\", \"name\": \"その他\", \"children\": [\n"
    "   {\"type\": \"folder\", \"name\": \"開発\", \"children\": [\n"
    "     {\"type\": \"url\", \"name\": \"Docs\", \"url\": \"http://docs.example/\"}]}]}}}";

// Three links and one folder. The javascript: link can't become a shortcut, so an import makes two
// shortcuts and one folder and reports one bookmark as left out.
const char* const kHTML =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n"
    "<H1>Bookmarks</H1>\n"
    "<DL><p>\n"
    "<DT><H3>ツール</H3>\n"
    "<DL><p>\n"
    "<DT><A HREF=\"https://tool.example/\" ADD_DATE=\"1600000000\">道具</A>\n"
    "</DL><p>\n"
    "<DT><A HREF=\"javascript:alert(1)\">JS</A>\n"
    "<DT><A HREF=\"http://top.example/\">トップ</A>\n"
    "</DL><p>\n";

// A home folder of its own for the test: $HOME and the config folder point into it.
struct TFakeHome {
    // Declared first, because the two variables below are initialised from its paths. Members are
    // destroyed in reverse order, so the folder goes last.
    TempFavorites Dir;
    TEnv Home{"HOME", Dir.Root().c_str()};
    // Set as well as HOME, since a value already in the environment would otherwise take
    // precedence over ~/.config.
    TEnv Config{"XDG_CONFIG_HOME", Dir.Path(".config").c_str()};

    void ChromiumProfile() { Dir.File(".config/chromium/Default/Bookmarks", kChromium); }
    // Only gives the name. Several tests depend on the folder not being there until an import
    // makes it.
    std::string Favorites() const { return Dir.Path("Favorites"); }
};

// A box as the test saw it.
struct TBoxSeen {
    QMessageBox::Icon Icon;
    QString Caption, Text, Details;
    std::vector<QString> Buttons;  // the texts, in the box's order of standard buttons
};

TBoxSeen Seen(QMessageBox& box) {
    TBoxSeen seen{box.icon(), box.windowTitle(), box.text(), box.detailedText(), {}};
    // Buttons that have no standard code are left out.
    for (QAbstractButton* button : box.buttons())
        if (box.standardButton(button) != QMessageBox::NoButton)
            seen.Buttons.push_back(button->text());
    return seen;
}

// The names below a folder, recursively, as relative paths.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    // The directory iterator would throw for a folder that doesn't exist, so that case returns an
    // empty set first.
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

// The message boxes, file choosers and the import dialog are all answered by handlers set before
// the action or the start of the form. TFakeHome comes before the form in each test, so the search
// for browser profiles sees the fake home.
class ImportTest : public QObject {
    Q_OBJECT
private slots:
    void init() { dialogs_ = std::make_unique<TTestDialogs>(); }
    // ImportBusyShown is a global hook, and the lambda set by a test refers to its locals, so it
    // is cleared along with the dialogs.
    void cleanup() {
        dialogs_.reset();
        ImportBusyShown = nullptr;
    }
    void commandImportsAndShowsTheFolder_data();
    void commandImportsAndShowsTheFolder();
    void badSourceShowsErrorAndWritesNothing();
    void firstStartOffersOnce_data();
    void firstStartOffersOnce();
    void declinedOfferIsNotAskedAgain();
    void noOfferWithAFavoritesFolder_data();
    void noOfferWithAFavoritesFolder();

private:
    std::unique_ptr<TTestDialogs> dialogs_;
};

void ImportTest::commandImportsAndShowsTheFolder_data() {
    QTest::addColumn<bool>("profile");
    QTest::newRow("Chromium profile into the root") << true;
    QTest::newRow("bookmark HTML file into a subfolder") << false;
}

// The handlers only record what they see and give answers; the comparisons follow after
// RunAction() has returned, when the import is finished.
void ImportTest::commandImportsAndShowsTheFolder() {
    QFETCH(bool, profile);
    TFakeHome home;
    home.ChromiumProfile();
    const std::string file = home.Dir.File("exported.html", kHTML);
    TUiFixture fx;
    // A shortcut that was there before: the import must leave it alone, and the root's list still
    // shows it.
    fx.Fav.Shortcut("old.url", "http://old.example/");
    fx.Fav.Folder("取り込み");
    auto form = ShowForm();

    struct {
        QStringList Items, Tips;
        QString Into;
        bool FileReadOnly = false, FileHidden = false;
    } dialog;
    dialogs_->File = [&](QFileDialog& chooser) {
        // Both choosers arrive at this one handler, so they are told apart by their titles.
        if (chooser.windowTitle() == Q(ImportFileTitle)) {
            dialog.FileReadOnly = chooser.testOption(QFileDialog::ReadOnly);
            // Browsers keep their profiles in hidden folders such as .config, so the chooser has
            // to show hidden entries.
            dialog.FileHidden = chooser.filter() & QDir::Hidden;
            return QString::fromStdString(file);
        }
        if (chooser.windowTitle() == Q(BrowseFolderTitle))
            return QString::fromStdString(fx.Fav.Path("取り込み"));
        // Stops the run at once, since any answer to a chooser nobody expects would hide the
        // mistake.
        qFatal("unexpected file dialog");
    };
    dialogs_->OnForm<TFormImport>([&](TFormImport& f) {
        for (int i = 0; i < f.ListSources->count(); ++i) {
            dialog.Items << f.ListSources->item(i)->text();
            dialog.Tips << f.ListSources->item(i)->toolTip();
        }
        dialog.Into = f.EditInto->text();
        // The profile row picks nothing: the profile found is selected from the start and the root
        // is the target offered.
        if (!profile) {
            f.BTN_FILE->click();
            f.BTN_INTO->click();
        }
        // A click on a disabled button does nothing and would leave the dialog without a result.
        // Rejecting it makes the checks below fail instead.
        if (!f.BTN_OK->isEnabled()) return int(QDialog::Rejected);
        f.BTN_OK->click();
        return f.result();
    });
    bool busyShown = false;
    ImportBusyShown = [&](QDialog& busy) {
        // Looked at during the call, because the busy dialog is gone when the action returns.
        busyShown = busy.isVisible() && busy.isModal() &&
                    busy.findChild<QLabel*>()->text() == Q(ImportBusyText);
    };
    std::vector<TBoxSeen> boxes;
    dialogs_->Box = [&](QMessageBox& box) {
        boxes.push_back(Seen(box));
        return QMessageBox::Ok;
    };
    form->RunAction(form->ActionImportBookmarks, form->ActionImportBookmarks);

    // The profile found in the fake home, its file as the tip; the root offered as target.
    QCOMPARE(dialog.Items.value(0), Q("Chromium（Default）"));
    // value(0) gives an empty string for an empty list, so finding no source fails the comparison
    // and doesn't read past the end.
    QCOMPARE(dialog.Tips.value(0),
             QString::fromStdString(home.Dir.Path(".config/chromium/Default/Bookmarks")));
    QCOMPARE(dialog.Into, QString::fromStdString(fx.Fav.Root()));
    QVERIFY(busyShown);
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].Icon, QMessageBox::Information);
    QCOMPARE(boxes[0].Caption, Q(ImportCaption));

    TTreeItem* shown = nullptr;
    if (profile) {
        // The two shortcuts are ニュース and Docs. The three folders are the two bookmark roots and
        // 開発. The ftp address is the one left out.
        QCOMPARE(boxes[0].Text,
                 Q("「Chromium（Default）」のブックマークを取り込みました.\n\n"
                   "2 件のショートカットを 3 個のフォルダに作りました.\n"
                   "取り込まなかったブックマーク: 1 件（理由は「詳細を表示...」にあります）"));
        QCOMPARE(
            boxes[0].Details,
            Q("ブックマーク バー/FTP (ftp://ftp.example/pub/): http(s) のＵＲＬではありません\n"));
        QVERIFY(fx.Fav.Read("ブックマーク バー/ニュース.url").find("URL=https://news.example/") !=
                std::string::npos);
        QVERIFY(fx.Fav.Exists("その他/開発/Docs.url"));
        QVERIFY(!fx.Fav.Exists("ブックマーク バー/FTP.url"));
        // The tree read again on the root, the new folders in it.
        shown = form->RootNode;
        QVERIFY(ChildNamed(form->RootNode, "ブックマーク バー"));
        QVERIFY(ChildNamed(form->RootNode, "その他"));
        // Both imported roots became folders, so the root's own list holds just the shortcut from
        // before.
        QCOMPARE(Join(ListTitles(*form)), std::string("old"));
    } else {
        QVERIFY(dialog.FileReadOnly);
        QVERIFY(dialog.FileHidden);
        // The two shortcuts are 道具 and トップ. The one folder is ツール; the target 取り込み existed already
        // and isn't counted.
        QCOMPARE(boxes[0].Text,
                 Q("「ファイル「exported.html」」のブックマークを取り込みました.\n\n"
                   "2 件のショートカットを 1 個のフォルダに作りました.\n"
                   "取り込まなかったブックマーク: 1 件（理由は「詳細を表示...」にあります）"));
        QVERIFY2(boxes[0].Details.contains("javascript:alert(1)"), qPrintable(boxes[0].Details));
        QVERIFY(fx.Fav.Exists("取り込み/ツール/道具.url"));
        // The target folder selected and listed.
        shown = ChildNamed(form->RootNode, "取り込み");
        QVERIFY(shown);
        QVERIFY(ChildNamed(shown, "ツール"));
        // Only トップ lies directly in the target folder; 道具 is one level down in ツール.
        QCOMPARE(Join(ListTitles(*form)), std::string("トップ"));
    }
    QCOMPARE(form->TreeView->currentItem(), static_cast<QTreeWidgetItem*>(shown));
    QCOMPARE(form->ListNode, shown);
    // An import into a subfolder selects that folder but must not make it the new root.
    QCOMPARE(Option.TopDirName, fx.Fav.Root());
}

// A source that is no bookmark file: the reason in an error box, and no folder or file
// made, not even a target folder that did not exist yet.
void ImportTest::badSourceShowsErrorAndWritesNothing() {
    TFakeHome home;
    const std::string bad = home.Dir.File("notes.html", "<html><body>not bookmarks</body></html>");
    TUiFixture fx;
    fx.Fav.Shortcut("old.url", "http://old.example/");
    auto form = ShowForm();
    // Taken after the form has started, so only what the import does can make a difference.
    const std::set<std::string> before = Listing(fx.Fav.Root());
    const std::string target = fx.Fav.Path("新しいフォルダ");
    dialogs_->File = [&](QFileDialog&) { return QString::fromStdString(bad); };
    dialogs_->OnForm<TFormImport>([&](TFormImport& f) {
        f.SetInto(target);
        // isVisibleTo() asks whether the label would show along with its dialog, so it doesn't
        // depend on the dialog being on screen. Without the note about a new folder the dialog is
        // rejected, and the count of boxes fails.
        if (!f.LabelIntoNew->isVisibleTo(&f)) return int(QDialog::Rejected);
        f.BTN_FILE->click();
        f.BTN_OK->click();
        return f.result();
    });
    std::vector<TBoxSeen> boxes;
    dialogs_->Box = [&](QMessageBox& box) {
        boxes.push_back(Seen(box));
        return QMessageBox::Ok;
    };
    TTreeItem* root = form->RootNode;
    form->RunAction(form->ActionImportBookmarks, form->ActionImportBookmarks);

    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].Icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].Caption, Q(ImportCaption));
    const QStringList lines = boxes[0].Text.split('\n');
    // Three lines in a fixed order: the message, the file, the reason.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], Q(ImportReadError));
    QCOMPARE(lines[1], QString::fromStdString(bad));
    QVERIFY2(lines[2].contains("not a bookmark file"), qPrintable(lines[2]));
    QCOMPARE(Listing(fx.Fav.Root()), before);
    QVERIFY(!std::filesystem::exists(target));
    // The same pointer as before: a failed import must not rebuild the tree.
    QCOMPARE(form->RootNode, root);  // the tree as it was
}

void ImportTest::firstStartOffersOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("a profile found: the dialog") << "profile";
    QTest::newRow("none found: a bookmark file") << "file";
    QTest::newRow("a folder of one's own") << "folder";
}

// The three rows take different ways from the same question. "profile" answers Yes and gets the
// import dialog, "file" answers Yes and gets a file chooser, and "folder" answers Open and gets a
// folder chooser.
void ImportTest::firstStartOffersOnce() {
    QFETCH(QString, how);
    TFakeHome home;
    if (how == "profile") home.ChromiumProfile();
    // Made in all rows, but only the "file" row chooses it.
    const std::string file = home.Dir.File("exported.html", kHTML);
    TempFavorites own;
    own.Shortcut("mine.url", "http://mine.example/");
    TUiFixture fx;
    Option = TOption();  // the first start: the default folder, not there yet
    // The assignment above also reset the path of the ini file, so it is set again; otherwise the
    // settings would not go to the fixture's file.
    Option.IniPath = fx.IniPath();
    // Checks the starting point: the default folder must lie in the fake home, or the import would
    // write somewhere else.
    QCOMPARE(Option.TopDirName, home.Favorites());

    std::vector<TBoxSeen> boxes;
    dialogs_->Box = [&](QMessageBox& box) {
        boxes.push_back(Seen(box));
        // The first box is the offer and gets the row's answer. Any later one is a report and gets
        // OK.
        if (boxes.size() > 1) return QMessageBox::Ok;
        return how == "folder" ? QMessageBox::Open : QMessageBox::Yes;
    };
    QString into;
    bool intoNew = false;
    dialogs_->OnForm<TFormImport>([&](TFormImport& f) {
        into = f.EditInto->text();
        intoNew = f.LabelIntoNew->isVisibleTo(&f);
        f.BTN_OK->click();  // the profile found, selected at the start
        return f.result();
    });
    dialogs_->File = [&](QFileDialog& chooser) {
        if (how == "file" && chooser.windowTitle() == Q(ImportFileTitle))
            return QString::fromStdString(file);
        if (how == "folder" && chooser.windowTitle() == Q(BrowseFolderTitle))
            return QString::fromStdString(own.Root());
        qFatal("unexpected file dialog %s", qPrintable(chooser.windowTitle()));
    };
    // The offer comes up while the form starts, so all handlers have to be in place before this
    // call.
    auto form = ShowForm();

    QVERIFY(!boxes.empty());
    QCOMPARE(boxes[0].Icon, QMessageBox::Question);
    QCOMPARE(boxes[0].Caption, Q(ImportCaption));
    QVERIFY(boxes[0].Text.contains(QString::fromStdString(home.Favorites())));
    // The question names the profile it found, or says that none was found; the label of the
    // import button changes in the same way.
    QVERIFY2(boxes[0].Text.contains(how == "profile" ? Q("Chromium（Default）")
                                                     : Q("見つかりませんでした")),
             qPrintable(boxes[0].Text));
    QVERIFY(std::count(boxes[0].Buttons.begin(), boxes[0].Buttons.end(),
                       how == "profile" ? Q("取り込む...") : Q("ファイルから取り込む...")));
    QVERIFY(std::count(boxes[0].Buttons.begin(), boxes[0].Buttons.end(), Q("フォルダを選ぶ...")));
    QVERIFY(std::count(boxes[0].Buttons.begin(), boxes[0].Buttons.end(), Q("取り込まない")));
    // Kept at once, not only when the window closes.
    QVERIFY(ReadFile(fx.IniPath()).find("ImportOffered=1") != std::string::npos);

    if (how == "folder") {
        // Choosing a folder imports nothing, so no report follows the question.
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(Option.TopDirName, own.Root());
        QVERIFY(!Option.OffSaveTopDirName);  // opened again next time
        QVERIFY(!std::filesystem::exists(home.Favorites()));
        QCOMPARE(Join(ListTitles(*form)), std::string("mine"));
        return;
    }
    // ~/Favorites made and filled, and open in the tree.
    QCOMPARE(boxes.size(), size_t(2));
    QCOMPARE(boxes[1].Icon, QMessageBox::Information);
    QCOMPARE(Option.TopDirName, home.Favorites());
    QVERIFY(Option.OffSaveTopDirName);  // the default folder needs no keeping
    QCOMPARE(form->StaticTextDir->text(), QString::fromStdString(home.Favorites()));
    if (how == "profile") {
        QCOMPARE(into, QString::fromStdString(home.Favorites()));
        // The dialog marks the target as new, because ~/Favorites does not exist before the
        // import.
        QVERIFY(intoNew);
        QVERIFY(home.Dir.Exists("Favorites/ブックマーク バー/ニュース.url"));
        QVERIFY(ChildNamed(form->RootNode, "ブックマーク バー"));
    } else {
        QVERIFY(home.Dir.Exists("Favorites/ツール/道具.url"));
        QVERIFY(ChildNamed(form->RootNode, "ツール"));
        QCOMPARE(Join(ListTitles(*form)), std::string("トップ"));
    }
}

void ImportTest::declinedOfferIsNotAskedAgain() {
    TFakeHome home;
    home.ChromiumProfile();
    TUiFixture fx;
    Option = TOption();
    Option.IniPath = fx.IniPath();
    int asked = 0;
    dialogs_->Box = [&](QMessageBox&) {
        ++asked;
        // Close stands for the button that declines the offer.
        return QMessageBox::Close;
    };
    auto form = ShowForm();
    QCOMPARE(asked, 1);
    QVERIFY(!std::filesystem::exists(home.Favorites()));
    QCOMPARE(form->RootNode->childCount(), 0);  // the empty tree, as before
    form.reset();  // gone without a close: the offer was kept when it was made

    // Acts as a second start: all options go back to their defaults except the ini path, so only
    // the file can tell that the offer was made.
    Option = TOption();
    Option.IniPath = fx.IniPath();
    form = ShowForm();
    // Gives an offer queued by the start a chance to appear before the boxes are counted.
    QApplication::processEvents();
    QCOMPARE(asked, 1);
    QVERIFY(Option.ImportOffered);
    QVERIFY(form->RootNode);
}

void ImportTest::noOfferWithAFavoritesFolder_data() {
    QTest::addColumn<bool>("stored");
    QTest::newRow("~/Favorites exists") << false;
    QTest::newRow("a folder kept in the options") << true;
}

// No box is expected: one would stop the test.
void ImportTest::noOfferWithAFavoritesFolder() {
    QFETCH(bool, stored);
    TFakeHome home;
    home.ChromiumProfile();
    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    if (stored) {
        // The flag is 0 so that the stored folder counts; with 1 it would be treated as the
        // default folder, which needs no keeping.
        WriteFile(fx.IniPath(),
                  "[Option]\r\nOffSaveTopDirName=0\r\nTopDirName=" + fx.Fav.Root() + "\r\n");
    } else {
        // Holds b.url while the fixture's folder holds a.url, so the title in the list shows which
        // of the two was opened.
        home.Dir.Shortcut("Favorites/b.url", "http://b.example/");
    }
    Option = TOption();
    Option.IniPath = fx.IniPath();
    auto form = ShowForm();
    QApplication::processEvents();
    QCOMPARE(Join(ListTitles(*form)), std::string(stored ? "a" : "b"));
    // The flag records an offer that was made, so a start that had no reason to ask leaves it
    // unset.
    QVERIFY(!Option.ImportOffered);
}

QTEST_MAIN(ImportTest)
#include "import_test.moc"
