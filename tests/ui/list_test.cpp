// Folder tree and URL list: lazy scanning, what is listed, recursive mode, sorting.
#include <QCheckBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <utility>

#include "model/favorites.h"
#include "ui/images.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

// Root: two folders, five HTTP shortcuts with stored results, two that are never listed.
void MakeTree(TempFavorites& fav) {
    fav.Folder("empty");
    fav.Shortcut("sub/s1.url", "http://s1.example/");
    fav.Shortcut("sub/s2.url", "ftp://s2.example/");
    fav.Shortcut("sub/deep/d1.url", "http://d1.example/");
    fav.Shortcut("apple.url", "http://b.example/",
                 TempFavorites::ResultSection(200, "200 OK", 100, "Apache", "", 100, 1, 1, ""));
    fav.Shortcut("Banana.url", "http://a.example/");
    fav.Shortcut(
        "cherry.url", "https://c.example/",
        TempFavorites::ResultSection(404, "404 Not Found", 5000, "nginx", "", 0, 2, -1, ""));
    fav.Shortcut("date.url", "http://d.example/",
                 TempFavorites::ResultSection(0, "", 100, "", "", 100, 1, -2, ""));
    fav.Shortcut("elder.url", "http://E.example/",
                 TempFavorites::ResultSection(200, "200 OK", 7, "apache", "", 5, 1, 0, ""));
    fav.Shortcut("nohttp.url", "mailto:someone@example.com");
    fav.File("nourl.url", "[InternetShortcut]\r\n");
}

void ClickHeader(TFormMain& form, int column) {
    QHeaderView* header = form.ListView->header();
    QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
              header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

int MarkedHeaders(const TFormMain& form) {
    int marked = 0;
    TListModel* model = form.ListView->Model();
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal, Qt::DecorationRole).isValid()) ++marked;
    return marked;
}

}  // namespace

class ListTest : public QObject {
    Q_OBJECT
private slots:
    void lazyScanningAndPlaceholder();
    void listHoldsHttpShortcutsOfTheFolder();
    void storedResultsAreNotReadWhenSwitchedOff();
    void selectingAShortcutListsItsFolder();
    void statusBarSaysWhyThereIsNoAnswerOrNoListing();
    void vanishedRootListsEmpty();
    void recursiveModeAndSortColumnKept();
    void linksBackUpTheTreeNeverLoop();
    void recursiveScanApartListsTheSameRows();
    void folderChangeDuringTheScanShowsNoStaleRows();
    void fillAfterTheScanTakesTurnsAndEndsSorted();
    void folderChangeBetweenSlicesDropsTheFill();
    void sortChosenDuringTheFillIsApplied();
    void sortByEveryColumn_data();
    void sortByEveryColumn();
    void imagesFollowTheEntry();
};

void ListTest::lazyScanningAndPlaceholder() {
    TUiFixture fx;
    MakeTree(fx.Fav);
    auto form = ShowForm();
    TTreeItem* root = form->RootNode;
    QVERIFY(root);
    QCOMPARE(form->TreeView->topLevelItemCount(), 1);
    QCOMPARE(root->text(0), QString::fromUtf8("ＩＥお気に入り"));
    QVERIFY(root->isExpanded());
    QStringList names;
    for (int i = 0; i < root->childCount(); ++i) names << root->child(i)->text(0);
    QCOMPARE(names, QStringList({"empty", "sub", "apple", "Banana", "cherry", "date", "elder",
                                 "nohttp", "nourl"}));

    // An unscanned folder carries one placeholder without an entry.
    TTreeItem* sub = ChildNamed(root, "sub");
    QVERIFY(!sub->isExpanded());
    QCOMPARE(sub->childCount(), 1);
    QCOMPARE(sub->child(0)->text(0), QString("Dummy"));
    QVERIFY(!ItemData(sub->child(0)));
    QCOMPARE(sub->Data()->ChildNum, -1);

    sub->setExpanded(true);
    QCOMPARE(sub->childCount(), 3);
    QCOMPARE(sub->child(0)->text(0), QString("deep"));
    QCOMPARE(ChildNamed(sub, "deep")->childCount(), 1);  // still unscanned

    TTreeItem* empty = ChildNamed(root, "empty");
    empty->setExpanded(true);
    QCOMPARE(empty->childCount(), 0);
    QCOMPARE(empty->Data()->ChildNum, 0);
}

void ListTest::listHoldsHttpShortcutsOfTheFolder() {
    TUiFixture fx;
    MakeTree(fx.Fav);
    auto form = ShowForm();
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,Banana,cherry,date,elder"));
    QCOMPARE(form->StaticTextListNum->text(), QString("5"));
    QCOMPARE(form->StaticTextDir->text().toStdString(), fx.Fav.Root());
    QCOMPARE(form->ListNode, form->RootNode);
    // Each row and its entry point at each other; the URL column holds the URL.
    TListModel* model = form->ListView->Model();
    for (int i = 0; i < model->Count(); ++i) {
        TListRow* row = model->Row(i);
        QCOMPARE(row->Data()->Item, static_cast<IRow*>(row));
        QCOMPARE(row->Text(1), row->Data()->URL);
    }
    QCOMPARE(model->data(model->index(2, 5), Qt::DisplayRole).toString(),
             QString::fromUtf8("無効"));

    // Select all: every row, and the list takes the focus.
    form->UpdateActions();
    form->ActionSelectAll->trigger();
    QCOMPARE(form->ListView->SelCount(), 5);
    QVERIFY(form->ListView->hasFocus());

    // A folder with only a non-HTTP shortcut below its own level.
    TTreeItem* sub = ChildNamed(form->RootNode, "sub");
    form->TreeView->setCurrentItem(sub);
    QCOMPARE(Join(ListTitles(*form)), std::string("s1"));
    QCOMPARE(form->StaticTextListNum->text(), QString("1"));
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "empty"));
    QCOMPARE(model->Count(), 0);
    QCOMPARE(form->StaticTextListNum->text(), QString("0"));
    // Entries that left the list no longer point at a row.
    QVERIFY(!ChildNamed(sub, "s1")->Data()->Item);
}

// OffAutoSaveResult: the window's scans leave the stored results in the files.
void ListTest::storedResultsAreNotReadWhenSwitchedOff() {
    TUiFixture fx;
    MakeTree(fx.Fav);
    Option.OffAutoSaveResult = true;
    auto form = ShowForm();
    TListModel* model = form->ListView->Model();
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,Banana,cherry,date,elder"));
    for (int i = 0; i < model->Count(); ++i) {
        QCOMPARE(model->Row(i)->Data()->Stat, int32_t{StatUnchecked});
        QCOMPARE(model->Row(i)->Data()->Server, std::string());
    }
    Option.OffAutoSaveResult = false;  // the next scan reads them again
    form->CloseRoot();
    form->OpenRoot();
    QCOMPARE(ChildNamed(form->RootNode, "cherry")->Data()->Stat, int32_t{StatInvalid});
}

void ListTest::selectingAShortcutListsItsFolder() {
    TUiFixture fx;
    MakeTree(fx.Fav);
    auto form = ShowForm();
    TTreeItem* sub = ChildNamed(form->RootNode, "sub");
    sub->setExpanded(true);
    form->TreeView->setCurrentItem(ChildNamed(sub, "s2"));
    QCOMPARE(form->ListNode, sub);
    QCOMPARE(Join(ListTitles(*form)), std::string("s1"));
    QCOMPARE(form->StatusPanel0->text(), QString("ftp://s2.example/"));

    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "cherry"));
    QCOMPARE(form->ListNode, form->RootNode);
    QCOMPARE(form->StatusPanel0->text(), QString("https://c.example/"));
    QCOMPARE(form->StatusPanel1->text(), QString("404 Not Found"));

    // A folder empties both panels.
    form->TreeView->setCurrentItem(sub);
    QVERIFY(form->StatusPanel0->text().isEmpty());
    QVERIFY(form->StatusPanel1->text().isEmpty());

    // Selecting a row shows its URL and status text.
    form->TreeView->setCurrentItem(form->RootNode);
    form->ListView->setCurrentIndex(form->ListView->Model()->index(0, 0));
    QCOMPARE(form->StatusPanel0->text(), QString("http://b.example/"));
    QCOMPARE(form->StatusPanel1->text(), QString("200 OK"));
}

void ListTest::statusBarSaysWhyThereIsNoAnswerOrNoListing() {
    TUiFixture fx;
    MakeTree(fx.Fav);
    auto form = ShowForm();
    // No answer and no status text: the probe's reason, which only memory holds.
    TTreeItem* date = ChildNamed(form->RootNode, "date");
    date->Data()->Reason = "SSL certificate problem: self-signed certificate";
    form->TreeView->setCurrentItem(date);
    QCOMPARE(form->StatusPanel1->text(),
             QString("SSL certificate problem: self-signed certificate"));

    // A folder that turned into a file before it was first listed cannot be listed.
    std::filesystem::remove(fx.Fav.Path("empty"));
    fx.Fav.File("empty", "");
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "empty"));
    QCOMPARE(form->ListView->Model()->Count(), 0);
    QCOMPARE(form->StatusPanel0->text(), QString::fromUtf8("フォルダを読み込めません"));
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "sub"));
    QVERIFY(form->StatusPanel0->text().isEmpty());
}

void ListTest::vanishedRootListsEmpty() {
    TUiFixture fx;
    Option.TopDirName = fx.Fav.Path("no such folder");
    auto form = ShowForm();
    QVERIFY(form->RootNode);
    QCOMPARE(form->RootNode->text(0), QString::fromUtf8("ＩＥお気に入り"));
    QCOMPARE(form->RootNode->childCount(), 0);
    QCOMPARE(form->ListView->Model()->Count(), 0);
    QCOMPARE(form->StaticTextListNum->text(), QString("0"));
    QCOMPARE(form->StaticTextDir->text().toStdString(), Option.TopDirName);
}

void ListTest::recursiveModeAndSortColumnKept() {
    TUiFixture fx;
    MakeTree(fx.Fav);
    auto form = ShowForm();
    form->UpdateActions();
    QVERIFY(form->ActionSetRecursiveDir->isEnabled());
    QVERIFY(form->CheckBoxRecursive->isEnabled());
    QVERIFY(!form->CheckBoxRecursive->isChecked());

    form->CheckBoxRecursive->click();
    QVERIFY(Option.RecursiveDir);
    QVERIFY(form->ActionSetRecursiveDir->isChecked());
    // Grouped by folder in the default order; scanned subfolders stay collapsed.
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,Banana,cherry,date,elder,s1,d1"));
    QCOMPARE(form->StaticTextListNum->text(), QString("7"));
    QVERIFY(!ChildNamed(form->RootNode, "sub")->isExpanded());

    ClickHeader(*form, 2);  // サイズ
    QCOMPARE(form->SortTag, 2);
    QCOMPARE(Join(ListTitles(*form)), std::string("cherry,apple,date,elder,Banana,s1,d1"));

    form->CheckBoxRecursive->click();
    QVERIFY(!Option.RecursiveDir);
    QCOMPARE(form->SortTag, 2);
    QCOMPARE(Join(ListTitles(*form)), std::string("cherry,apple,date,elder,Banana"));
    QCOMPARE(form->StaticTextListNum->text(), QString("5"));

    // A folder change keeps the sort column and its mark.
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "sub"));
    QCOMPARE(form->SortTag, 2);
    QCOMPARE(form->ListView->Model()->HeaderImage(2), 6);
    QCOMPARE(MarkedHeaders(*form), 1);
}

void ListTest::linksBackUpTheTreeNeverLoop() {
    TUiFixture fx;
    MakeTree(fx.Fav);
    fx.Fav.Symlink("sub/loop", "..");
    fx.Fav.Symlink("sub/deep/up", fx.Fav.Path("sub"));
    fx.Fav.Symlink("zsame", "sub");  // across the tree: each real folder is listed once
    auto form = ShowForm();
    form->CheckBoxRecursive->click();
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,Banana,cherry,date,elder,s1,d1"));

    form->TreeView->setFocus();
    form->UpdateActions();
    QVERIFY(form->ActionTreeExpand->isEnabled());
    form->ActionTreeExpand->trigger();
    TTreeItem* sub = ChildNamed(form->RootNode, "sub");
    TTreeItem* deep = ChildNamed(sub, "deep");
    QVERIFY(sub->isExpanded());
    QVERIFY(deep->isExpanded());
    // The links are nodes of their own but are neither scanned nor opened.
    for (TTreeItem* link :
         {ChildNamed(sub, "loop"), ChildNamed(deep, "up"), ChildNamed(form->RootNode, "zsame")}) {
        QVERIFY(link);
        QVERIFY(!link->isExpanded());
        QCOMPARE(link->Data()->ChildNum, -1);
    }

    form->ActionTreeCollapse->trigger();
    QVERIFY(!sub->isExpanded());
    QVERIFY(!form->RootNode->isExpanded());
}

// Every recursive list of the test tree scanned on worker threads.
struct TScanApartScope {
    size_t Saved = TFormMain::ScanApartMin;
    TScanApartScope() { TFormMain::ScanApartMin = 1; }
    ~TScanApartScope() { TFormMain::ScanApartMin = Saved; }
};

// A recursive list whose folders are scanned apart is empty until the scan has ended, then
// it shows the rows the scan in place shows, each real folder once, and the tree the
// scanned folders' nodes (no placeholder left).
void ListTest::recursiveScanApartListsTheSameRows() {
    TUiFixture fx;
    MakeTree(fx.Fav);
    fx.Fav.Symlink("sub/loop", "..");
    fx.Fav.Symlink("zsame", "sub");
    TScanApartScope apart;
    auto form = ShowForm();
    form->CheckBoxRecursive->click();
    QVERIFY(form->Scanning());
    QCOMPARE(form->ListView->Model()->Count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!form->Scanning(), 5000);
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,Banana,cherry,date,elder,s1,d1"));
    QCOMPARE(form->StaticTextListNum->text(), QString("7"));
    TTreeItem* sub = ChildNamed(form->RootNode, "sub");
    sub->setExpanded(true);
    TTreeItem* deep = ChildNamed(sub, "deep");
    QVERIFY(deep);
    deep->setExpanded(true);
    QVERIFY(ChildNamed(deep, "d1"));
    QCOMPARE(deep->childCount(), 1);
}

// Another list chosen while the scan runs is the one shown: the scan's end does not bring
// back the rows of the list it was for.
void ListTest::folderChangeDuringTheScanShowsNoStaleRows() {
    TUiFixture fx;
    MakeTree(fx.Fav);
    TScanApartScope apart;
    auto form = ShowForm();
    form->CheckBoxRecursive->click();
    QVERIFY(form->Scanning());
    form->CheckBoxRecursive->click();  // back to the folder alone, at once
    QVERIFY(!form->Scanning());
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,Banana,cherry,date,elder"));
    QTest::qWait(200);
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,Banana,cherry,date,elder"));

    form->CheckBoxRecursive->click();
    QVERIFY(form->Scanning());
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "sub"));
    QTRY_VERIFY_WITH_TIMEOUT(!form->Scanning(), 5000);
    QTest::qWait(200);
    QCOMPARE(Join(ListTitles(*form)), std::string("s1,d1"));
}

// The end of a list scanned apart a folder per turn (FillSliceFolders = 1).
struct TFillSliceScope {
    size_t Saved = TFormMain::FillSliceFolders;
    TFillSliceScope() { TFormMain::FillSliceFolders = 1; }
    ~TFillSliceScope() { TFormMain::FillSliceFolders = Saved; }
};

// The test tree with one more level of folders, so that a fill has several to take over.
void MakeDeeperTree(TempFavorites& fav) {
    MakeTree(fav);
    fav.Shortcut("more/m1.url", "http://m1.example/");
    fav.Shortcut("more/inner/m2.url", "http://M2.example/");
}

// The fill is between two of its slices: some scanned folders of the root are taken over,
// others not yet, and no row is shown.
bool BetweenSlices(const TFormMain& form) {
    if (!form.Filling() || form.ListView->Model()->Count() != 0) return false;
    bool taken = false, waiting = false;
    for (int i = 0; i < form.RootNode->childCount(); ++i) {
        TURLInfo* entry = form.RootNode->Child(i)->Data();
        if (!entry || entry->IsURL != 0 || entry->Title == "empty") continue;
        (entry->ChildNum >= 0 ? taken : waiting) = true;
    }
    return taken && waiting;
}

// After the scan the rows are made over several turns of the event loop, and the list then
// shows all of them in the order the sort chosen before asks for, as the fill in place
// does.
void ListTest::fillAfterTheScanTakesTurnsAndEndsSorted() {
    TUiFixture fx;
    MakeDeeperTree(fx.Fav);
    std::string inPlace;
    {
        auto form = ShowForm();
        ClickHeader(*form, 1);  // ＵＲＬ
        form->CheckBoxRecursive->click();
        QVERIFY(!form->Scanning());
        inPlace = Join(ListTitles(*form));
        form->CheckBoxRecursive->click();
    }
    QCOMPARE(std::count(inPlace.begin(), inPlace.end(), ','), 8);

    fx.Reset();
    TScanApartScope apart;
    TFillSliceScope slices;
    auto form = ShowForm();
    ClickHeader(*form, 1);
    int between = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { between += BetweenSlices(*form); });
    tick.start(0);
    form->CheckBoxRecursive->click();
    QVERIFY(form->Scanning());
    QTRY_VERIFY_WITH_TIMEOUT(!form->Scanning(), 5000);
    tick.stop();
    QVERIFY2(between >= 1, "the rows were made in one turn");
    QCOMPARE(Join(ListTitles(*form)), inPlace);
    QCOMPARE(form->StaticTextListNum->text(), QString("9"));
    QCOMPARE(MarkedHeaders(*form), 1);
    // Each row is its entry's: a result shown reaches the row.
    for (int i = 0; i < form->ListView->Model()->Count(); ++i)
        QCOMPARE(form->ListView->Model()->Row(i)->Data()->Item, form->ListView->Model()->Row(i));
}

// Another list chosen between two slices of the fill is the list shown: the rest of the old
// fill is dropped, and its sort does not bring its rows back.
void ListTest::folderChangeBetweenSlicesDropsTheFill() {
    TUiFixture fx;
    MakeDeeperTree(fx.Fav);
    TScanApartScope apart;
    TFillSliceScope slices;
    auto form = ShowForm();
    std::function<void()> change;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (change && BetweenSlices(*form)) std::exchange(change, nullptr)();
    });
    tick.start(0);

    // Back to the folder alone: listed at once.
    change = [&] { form->CheckBoxRecursive->click(); };
    form->CheckBoxRecursive->click();
    QTRY_VERIFY_WITH_TIMEOUT(!change, 5000);
    QVERIFY(!form->Scanning());
    QTest::qWait(200);
    QCOMPARE(Join(ListTitles(*form)), std::string("apple,Banana,cherry,date,elder"));
    QCOMPARE(form->StaticTextListNum->text(), QString("5"));

    // Another folder, recursively.
    change = [&] { form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "more")); };
    form->CheckBoxRecursive->click();
    QTRY_VERIFY_WITH_TIMEOUT(!change, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!form->Scanning(), 5000);
    QTest::qWait(200);
    QCOMPARE(Join(ListTitles(*form)), std::string("m1,m2"));
    QCOMPARE(form->StaticTextListNum->text(), QString("2"));
}

// A column clicked while the fill runs orders the rows when they go in.
void ListTest::sortChosenDuringTheFillIsApplied() {
    TUiFixture fx;
    MakeDeeperTree(fx.Fav);
    std::string inPlace;
    {
        auto form = ShowForm();
        ClickHeader(*form, 1);  // ＵＲＬ
        form->CheckBoxRecursive->click();
        inPlace = Join(ListTitles(*form));
        form->CheckBoxRecursive->click();
    }
    fx.Reset();
    TScanApartScope apart;
    TFillSliceScope slices;
    auto form = ShowForm();
    bool clicked = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (clicked || !BetweenSlices(*form)) return;
        clicked = true;
        ClickHeader(*form, 1);
    });
    tick.start(0);
    form->CheckBoxRecursive->click();
    QTRY_VERIFY_WITH_TIMEOUT(clicked, 5000);
    tick.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Scanning(), 5000);
    QCOMPARE(Join(ListTitles(*form)), inPlace);
    QVERIFY(form->ListView->Model()->HeaderImage(1) >= 0);
}

void ListTest::sortByEveryColumn_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("order");
    QTest::newRow("title") << 0 << "apple,Banana,cherry,date,elder";
    QTest::newRow("url") << 1 << "Banana,apple,date,elder,cherry";
    // Larger first, unknown last; the equal sizes of apple and date by path.
    QTest::newRow("size") << 2 << "cherry,apple,date,elder,Banana";
    QTest::newRow("date") << 3 << "cherry,apple,date,elder,Banana";
    // Named servers (lower case before upper case), then the empty ones by path.
    QTest::newRow("server") << 4 << "elder,apple,cherry,Banana,date";
    // Checking first, then no response, invalid, valid, unchecked.
    QTest::newRow("verdict") << 5 << "elder,date,cherry,apple,Banana";
}

void ListTest::sortByEveryColumn() {
    QFETCH(int, column);
    QFETCH(QString, order);
    TUiFixture fx;
    MakeTree(fx.Fav);
    auto form = ShowForm();
    TListModel* model = form->ListView->Model();
    QCOMPARE(MarkedHeaders(*form), 0);

    for (int click = 0; click < 2; ++click) {  // no direction toggle
        ClickHeader(*form, column);
        QCOMPARE(QString::fromStdString(Join(ListTitles(*form))), order);
        QCOMPARE(form->SortTag, model->ColumnTag(column));
        QCOMPARE(model->HeaderImage(column), 6);
        QCOMPARE(MarkedHeaders(*form), 1);
    }
    // The comparison agrees with the sort, and rows never compare equal.
    for (int i = 0; i + 1 < model->Count(); ++i) {
        QVERIFY(CompareListItems(model->Row(i), model->Row(i + 1), form->SortTag) < 0);
        QVERIFY(CompareListItems(model->Row(i + 1), model->Row(i), form->SortTag) > 0);
    }
    // Rows stay linked to their entries after the sort.
    for (int i = 0; i < model->Count(); ++i) {
        QCOMPARE(model->Row(i)->Index, i);
        QCOMPARE(model->Row(i)->Data()->Item, static_cast<IRow*>(model->Row(i)));
    }
}

void ListTest::imagesFollowTheEntry() {
    TURLInfo folder;
    folder.IsURL = 0;
    QCOMPARE(EntryImageIndex(folder, true), 0);
    QCOMPARE(EntryImageIndex(folder, false), 1);
    TURLInfo other;
    QCOMPARE(EntryImageIndex(other, false), 0);
    TURLInfo link;
    link.IsURL = 1;
    QCOMPARE(EntryImageIndex(link, false), 5);
    link.IsHTTP = true;
    const std::pair<int, int> byStat[] = {{999, 3}, {1, 9}, {200, 9}, {0, 8}, {-1, 4}, {-2, 4}};
    for (auto [stat, image] : byStat) {
        link.Stat = stat;
        QCOMPARE(EntryImageIndex(link, false), image);
    }
    // A valid link that is likely a page that has gone has a mark of its own, and its
    // tooltip says why.
    link.Stat = StatValid;
    link.HTTPStat = 200;
    link.HTTPStatText = "OK";
    link.SetPath("/fav/a.url");
    const std::pair<TSuspect, const char*> reasons[] = {
        {SuspectFrontPage, "トップページへ転送されています"},
        {SuspectAnyPath, "どのパスにも同じページを返します"},
        {SuspectParked, "駐車ドメインです"},
    };
    for (auto [suspect, text] : reasons) {
        link.Suspect = suspect;
        QCOMPARE(EntryImageIndex(link, false), static_cast<int>(ImgPageSuspect));
        QCOMPARE(QString::fromStdString(EntryToolTip(link, TagSize)),
                 QString::fromUtf8("状態: 有効\n疑い: ") + QString::fromUtf8(text) +
                     QString::fromUtf8("\nHTTP: 200 OK\nフォルダ: /fav"));
    }
    link.Suspect = SuspectNone;
    QCOMPARE(QString::fromStdString(EntryToolTip(link, TagSize)),
             QString::fromUtf8("状態: 有効\nHTTP: 200 OK\nフォルダ: /fav"));
}

QTEST_MAIN(ListTest)
#include "list_test.moc"
