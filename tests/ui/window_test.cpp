// The look of the main window on a Linux desktop: which view has the focus, texts that fit
// the font, long names in the tree, row heights, Tab order, pictures and the window icon,
// a failed start and the double-click binding.
#include <QCheckBox>
#include <QFile>
#include <QHelpEvent>
#include <QMap>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <climits>
#include <stdexcept>

#include "check/work.h"
#include "ui/images.h"
#include "ui/viewlook.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

void WriteIni(const TUiFixture& fx, const std::string& text) {
    QFile file(QString::fromStdString(fx.IniPath()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// The most frequent colour inside a rectangle of a picture: the background of a row, which
// covers more of it than its text or picture.
QColor MainColour(const QImage& image, const QRect& rect) {
    QMap<QRgb, int> counts;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

// Styles shade a selection a little (Fusion darkens the focused one by a few steps).
bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <=
           24;
}

QImage Grab(QAbstractItemView* view) {
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The application font at a point size for the life of a test, then the old one again.
class TFontSize {
public:
    explicit TFontSize(double points) : old_(QApplication::font()) {
        QFont font = old_;
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    ~TFontSize() { QApplication::setFont(old_); }

private:
    QFont old_;
};

// The application palette for the life of a test.
class TPalette {
public:
    explicit TPalette(const QPalette& palette) : old_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~TPalette() { QApplication::setPalette(old_); }

private:
    QPalette old_;
};

// A probe that answers at once, so a check started from the window ends by itself.
class TInstantProbe {
public:
    TInstantProbe() {
        Work.Probe = [](TURLInfo& entry, const char*, TProbeState&) {
            std::lock_guard<std::mutex> lock(entry.ResultLock);
            entry.Stat = StatValid;
            entry.HTTPStat = 200;
        };
    }
    ~TInstantProbe() {
        QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
        Work.Probe = ProbeURL;
    }
};

const char* const kLongName = "とても長い名前のフォルダ、パネルの幅にはとても収まりません";

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QToolTip::hideText(); }
    void selectionColoursFollowTheFocus_data();
    void selectionColoursFollowTheFocus();
    void fixedPartsFitTheFont_data();
    void fixedPartsFitTheFont();
    void longNamesScrollAndShowATooltip();
    void rowHeightsStayWhenSorted_data();
    void rowHeightsStayWhenSorted();
    void tabSkipsToolButtons();
    void selectedPicturesAreTheNormalOnes_data();
    void selectedPicturesAreTheNormalOnes();
    void windowCarriesTheProgramIcon();
    void failedConstructionLeavesNoWindowBehind();
    void bindDblClick_data();
    void bindDblClick();
    void doubleClickRunsTheBoundAction();
};

void WindowTest::selectionColoursFollowTheFocus_data() {
    QTest::addColumn<bool>("treeFocused");
    QTest::addColumn<bool>("ownInactive");  // the palette has inactive colours of its own
    QTest::newRow("tree focused") << true << true;
    QTest::newRow("list focused") << false << true;
    QTest::newRow("tree focused, palette without inactive highlight") << true << false;
    QTest::newRow("list focused, palette without inactive highlight") << false << false;
}

void WindowTest::selectionColoursFollowTheFocus() {
    QFETCH(bool, treeFocused);
    QFETCH(bool, ownInactive);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x20, 0x40, 0xC0));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     ownInactive ? QColor(0xB0, 0xB8, 0xC0) : QColor(0x20, 0x40, 0xC0));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Active, QPalette::Base, QColor(0xFF, 0xFF, 0xF0));
    TPalette use(palette);

    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    auto form = ShowForm();
    form->ListView->selectionModel()->select(
        form->ListView->Model()->index(0, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    (treeFocused ? static_cast<QWidget*>(form->TreeView) : form->ListView)->setFocus();
    QApplication::processEvents();
    QCOMPARE(form->TreeView->hasFocus(), treeFocused);

    const QColor active(0x20, 0x40, 0xC0);
    // Without inactive colours of its own: 2/5 highlight, 3/5 base.
    const QColor inactive = ownInactive ? QColor(0xB0, 0xB8, 0xC0) : QColor(0xA5, 0xB2, 0xDC);
    QCOMPARE(InactiveHighlight(palette).color(), inactive);

    const QRect node = form->TreeView->visualItemRect(form->RootNode);
    const QColor treeColour = MainColour(Grab(form->TreeView), node);
    QVERIFY2(Near(treeColour, treeFocused ? active : inactive), qPrintable(treeColour.name()));
    // Most of the first row is selection: its texts are short.
    const QRect cell = form->ListView->visualRect(form->ListView->Model()->index(0, 0));
    const QRect row(0, cell.top(), form->ListView->viewport()->width(), cell.height());
    const QColor listColour = MainColour(Grab(form->ListView), row);
    QVERIFY2(Near(listColour, treeFocused ? inactive : active), qPrintable(listColour.name()));
}

void WindowTest::fixedPartsFitTheFont_data() {
    QTest::addColumn<double>("points");
    for (double points : {9.0, 10.0, 11.0, 12.0}) QTest::addRow("%g pt", points) << points;
}

void WindowTest::fixedPartsFitTheFont() {
    QFETCH(double, points);
    TFontSize size(points);
    TUiFixture fx;
    WriteIni(fx, "[Option]\r\nLColumn1=111\r\nLColumn3=77\r\n");
    auto form = ShowForm();

    // The widest count and progress caption, as a check of 100,000 rows shows them.
    form->StaticTextListNum->setText(QString::fromUtf8(ListNumWidest));
    form->LabelCheckStatus->setText(QString::fromUtf8(CheckStatusWidest));
    form->PanelCheckBusy->show();
    QApplication::processEvents();
    auto fits = [](QWidget* widget) {
        const QSize need = widget->sizeHint();
        return widget->width() >= need.width() && widget->height() >= need.height();
    };
    for (QWidget* widget : std::initializer_list<QWidget*>{
             form->StaticTextListNum, form->LabelCheckStatus, form->CheckBoxRecursive,
             form->LabelListNum, form->LabelGuide, form->StaticTextDir})
        QVERIFY2(fits(widget), qPrintable(QStringLiteral("%1: %2x%3, needs %4x%5")
                                              .arg(widget->objectName())
                                              .arg(widget->width())
                                              .arg(widget->height())
                                              .arg(widget->sizeHint().width())
                                              .arg(widget->sizeHint().height())));
    // The check box and "件数" do not overlap, and the right part stays inside its panel.
    QVERIFY(form->CheckBoxRecursive->geometry().right() < form->LabelListNum->geometry().left());
    QVERIFY(form->StaticTextListNum->geometry().right() < form->PanelGuideSub->width());
    QVERIFY(form->LabelGuide->geometry().right() < form->StaticTextDir->geometry().left());

    // Stored column widths are pixels of the column as they were, whatever the font; the
    // others take their sample texts measured in this font, narrowed to fit the list down
    // to eight "x" of this font.
    QCOMPARE(form->ColumnWidth(0), 111);
    QCOMPARE(form->ColumnWidth(2), 77);
    QVERIFY(form->ColumnWidth(1) >=
            form->ListView->fontMetrics().horizontalAdvance(QString(8, u'x')));
    QVERIFY(form->ColumnWidth(1) <= form->TextWidth(std::string(22, 'x')));
    form->PanelCheckBusy->hide();
    QVERIFY(form->close());
    QFile file(QString::fromStdString(fx.IniPath()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ini = file.readAll();
    QVERIFY(ini.contains("LColumn1=111\r\n"));
    QVERIFY(ini.contains("LColumn3=77\r\n"));
}

void WindowTest::longNamesScrollAndShowATooltip() {
    TUiFixture fx;
    WriteIni(fx, "[Option]\r\nTreeWidth=140\r\nWWidth=700\r\nWHeight=500\r\n");
    fx.Fav.Folder(kLongName);
    fx.Fav.Folder("a");
    auto form = ShowForm();
    TTreeView* tree = form->TreeView;
    TTreeItem* longNode = ChildNamed(form->RootNode, kLongName);
    TTreeItem* shortNode = ChildNamed(form->RootNode, "a");
    QVERIFY(longNode && shortNode);
    QApplication::processEvents();

    QScrollBar* bar = tree->horizontalScrollBar();
    QVERIFY2(bar->maximum() > 0, "the tree scrolls sideways");
    const QPoint atLong = tree->visualItemRect(longNode).center();
    const QPoint atShort = tree->visualItemRect(shortNode).center();
    QCOMPARE(tree->CutName(atLong), QString::fromUtf8(kLongName));
    QCOMPARE(tree->CutName(atShort), QString());

    // The tooltip event shows the whole name only where it is cut.
    auto tip = [tree](const QPoint& at) {
        QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tip(atShort), QString());
    QCOMPARE(tip(atLong), QString::fromUtf8(kLongName));
    tip(atShort);
    QTRY_VERIFY(!QToolTip::isVisible());

    // Scrolled to the far right, the short name's start is hidden: it is cut as well.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QPoint shortNow = tree->visualItemRect(shortNode).center();
    QCOMPARE(tree->CutName(QPoint(std::max(0, shortNow.x()), shortNow.y())), QString("a"));
}

void WindowTest::rowHeightsStayWhenSorted_data() {
    QTest::addColumn<double>("points");
    for (double points : {9.0, 12.0}) QTest::addRow("%g pt", points) << points;
}

void WindowTest::rowHeightsStayWhenSorted() {
    QFETCH(double, points);
    TFontSize size(points);
    TUiFixture fx;
    // By title the Latin row comes first, by URL the Japanese one.
    fx.Fav.Shortcut("abc.url", "http://z.example/");
    fx.Fav.Shortcut("日本語のタイトル.url", "http://a.example/");
    auto form = ShowForm();
    TListView* list = form->ListView;
    QCOMPARE(list->Model()->Count(), 2);

    auto heights = [list] {
        return std::make_pair(list->visualRect(list->Model()->index(0, 0)).height(),
                              list->visualRect(list->Model()->index(1, 0)).height());
    };
    form->SortList(0);
    QApplication::processEvents();
    QCOMPARE(ListTitles(*form).front(), std::string("abc"));
    const auto latinFirst = heights();
    form->SortList(1);
    QApplication::processEvents();
    QCOMPARE(ListTitles(*form).front(), std::string("日本語のタイトル"));
    const auto japaneseFirst = heights();
    QCOMPARE(latinFirst.first, latinFirst.second);
    QCOMPARE(japaneseFirst, latinFirst);

    // Each row is as high as its own text needs at least, measured row by row.
    QTreeView plain;
    plain.setFont(list->font());
    plain.setIconSize(list->iconSize());
    plain.setModel(list->Model());
    for (int row = 0; row < 2; ++row)
        QVERIFY2(plain.sizeHintForRow(row) <= latinFirst.first,
                 qPrintable(QStringLiteral("row %1 needs %2, has %3")
                                .arg(row)
                                .arg(plain.sizeHintForRow(row))
                                .arg(latinFirst.first)));

    // The tree's nodes take the same height, whatever node comes first.
    TTreeView* tree = form->TreeView;
    const int rootHeight = tree->visualItemRect(form->RootNode).height();
    for (int i = 0; i < form->RootNode->childCount(); ++i)
        QCOMPARE(tree->visualItemRect(form->RootNode->child(i)).height(), rootHeight);
    QCOMPARE(rootHeight, latinFirst.first);
}

void WindowTest::tabSkipsToolButtons() {
    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    auto form = ShowForm();
    for (QToolButton* button : form->ToolBar->findChildren<QToolButton*>())
        QVERIFY2(button->focusPolicy() == Qt::NoFocus,
                 qPrintable(button->defaultAction() ? button->defaultAction()->objectName()
                                                    : button->objectName()));
    QVERIFY(form->TreeView->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(form->ListView->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY2(form->TreeView->hasFocus(),
             qPrintable(QApplication::focusWidget()->objectName() + " has the focus"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QVERIFY(form->ListView->hasFocus());
}

void WindowTest::selectedPicturesAreTheNormalOnes_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < ViewImageCount; ++i) QTest::addRow("view %d", i) << i;
}

void WindowTest::selectedPicturesAreTheNormalOnes() {
    QFETCH(int, index);
    const QIcon& icon = ViewImage(index);
    const QImage normal = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage selected = icon.pixmap(QSize(16, 16), QIcon::Selected).toImage();
    QVERIFY(!normal.isNull());
    QCOMPARE(selected.convertToFormat(QImage::Format_ARGB32),
             normal.convertToFormat(QImage::Format_ARGB32));
}

void WindowTest::windowCarriesTheProgramIcon() {
    TUiFixture fx;
    TFormMain form;
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.windowIcon().pixmap(QSize(48, 48)).toImage(),
             ProgramIcon().pixmap(QSize(48, 48)).toImage());
    // Drawn at the sizes of task bars and window lists.
    for (int px : {16, 32, 48, 128}) {
        const QImage image = ProgramIcon().pixmap(QSize(px, px)).toImage();
        QCOMPARE(image.size(), QSize(px, px));
        int drawn = 0;
        for (int y = 0; y < px; ++y)
            for (int x = 0; x < px; ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
        QVERIFY(drawn > px * px / 3);
    }
}

void WindowTest::failedConstructionLeavesNoWindowBehind() {
    TUiFixture fx;
    TFormMain::CreateHook = [](TFormMain&) { throw std::runtime_error("start failed"); };
    bool thrown = false;
    try {
        TFormMain form;
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    TFormMain::CreateHook = nullptr;
    QVERIFY(thrown);
    // The error box takes FormMain as its parent; workers post through Work.Notify.
    QVERIFY(FormMain == nullptr);
    QVERIFY(!Work.Notify);

    // A later window works as usual.
    auto form = ShowForm();
    QCOMPARE(FormMain, form.get());
    QVERIFY(Work.Notify);
}

void WindowTest::bindDblClick_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("atStart");     // bound by FormCreate
    QTest::addColumn<QString>("afterCheck");  // after binding type 2 first, then this type
    QTest::newRow("0 sync") << 0 << "ActionSync"
                            << "ActionSync";
    QTest::newRow("1 browser") << 1 << "ActionWWW"
                               << "ActionWWW";
    QTest::newRow("2 check") << 2 << "ActionCheck"
                             << "ActionCheck";
    QTest::newRow("3 edit") << 3 << "ActionEdit"
                            << "ActionEdit";
    QTest::newRow("4") << 4 << ""
                       << "ActionCheck";
    QTest::newRow("7") << 7 << ""
                       << "ActionCheck";
    QTest::newRow("-1") << -1 << ""
                        << "ActionCheck";
    QTest::newRow("INT_MIN") << INT_MIN << ""
                             << "ActionCheck";
    QTest::newRow("INT_MAX") << INT_MAX << ""
                             << "ActionCheck";
}

void WindowTest::bindDblClick() {
    QFETCH(int, type);
    QFETCH(QString, atStart);
    QFETCH(QString, afterCheck);
    auto name = [](QAction* action) { return action ? action->objectName() : QString(); };
    {
        TUiFixture fx;
        Option.DblClickType = type;
        TFormMain form;
        QCOMPARE(name(form.DblClickAction()), atStart);
    }
    TUiFixture fx;
    Option.DblClickType = 2;
    TFormMain form;
    Option.DblClickType = type;  // as the options dialog leaves it
    form.BindDblClick();
    QCOMPARE(name(form.DblClickAction()), afterCheck);
}

void WindowTest::doubleClickRunsTheBoundAction() {
    TUiFixture fx;
    fx.Fav.Shortcut("a.url", "http://a.example/");
    fx.Fav.Shortcut("b.url", "http://b.example/");
    for (int type : {7, 2}) {
        QFile::remove(QString::fromStdString(fx.IniPath()));  // the first window saved its type
        Option.DblClickType = type;
        TInstantProbe probe;
        auto form = ShowForm();
        TListView* list = form->ListView;
        const QPoint at = list->visualRect(list->Model()->index(1, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(list->hasFocus());
        TURLInfo* entry = list->Model()->Row(1)->Data();
        if (type == 2) {
            QTRY_VERIFY(!Work.Busy);
            QCOMPARE(entry->Stat, StatValid);  // the double click checked the row
        } else {
            QVERIFY(!Work.Busy);
            QCOMPARE(entry->Stat, StatUnchecked);
        }
        QCOMPARE(list->Model()->Row(0)->Data()->Stat, StatUnchecked);
        QVERIFY(form->close());
    }
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
