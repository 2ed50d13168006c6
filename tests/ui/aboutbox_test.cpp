// About box: its texts and fonts, that only the window frame closes it, the two link
// buttons (disabled without a link, silent on failure), and the about command.
#include "ui/aboutbox.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "support/fakeservices.h"
#include "testdialogs.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

// Sets the links of the next boxes, and puts the build's back afterwards.
class TLinks {
public:
    // The links are static, so this object must exist before the box that is to read them.
    TLinks(std::string mail, std::string homepage) {
        TFormAbout::Links = {std::move(mail), std::move(homepage)};
    }
    // Runs also when a failed check returns early from the test. It restores the build's links and
    // not the previous ones, so an inner scope would not bring back the links of an outer one.
    ~TLinks() { TFormAbout::Links = BuildAboutLinks(); }
};

}  // namespace

// Qt Test runs the private slots in the order of their declaration, and calls linkButtons once for
// each row that linkButtons_data adds. The class is defined in a source file, so the moc output
// has to be included at the end.
class AboutBoxTest : public QObject {
    Q_OBJECT
private slots:
    void textsAndFonts();
    void onlyTheFrameCloses();
    void linkButtons_data();
    void linkButtons();
    void buildHasNoLinksByDefault();
    void aboutCommand();
};

void AboutBoxTest::textsAndFonts() {
    TFormAbout box(nullptr);
    QCOMPARE(box.windowTitle(), Q("バージョン情報"));
    QCOMPARE(box.LabelApp->text(), QString("Zorvane"));
    QCOMPARE(box.LabelVer->text(), QString("Version 1.72 (Free)"));
    QVERIFY(!box.Label3->text().isEmpty());
    QCOMPARE(box.BTN_Mail->text(), Q("メール"));
    QCOMPARE(box.BTN_Mail->toolTip(), Q("メールを出す"));
    QCOMPARE(box.BTN_Homepage->text(), Q("ホームページ"));
    QCOMPARE(box.BTN_Homepage->toolTip(), Q("ホームページを開く"));
    // With no focus and no default role, neither button can be pressed by Enter or Space in the
    // box; onlyTheFrameCloses depends on the same rule.
    for (QPushButton* b : {box.BTN_Mail, box.BTN_Homepage}) {
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(!b->icon().isNull());
        QVERIFY(!b->isDefault() && !b->autoDefault());
    }
    QCOMPARE(box.minimumSize(), box.maximumSize());  // fixed

    const QFont app = box.LabelApp->font();
    // pixelSize() is -1 for a font sized in points, so this also proves that the size was set in
    // pixels.
    QCOMPARE(app.pixelSize(), 19);
    QVERIFY(app.bold());
    // families() holds the names asked for, installed or not, so this check works on a machine
    // without the font. value(0) gives an empty string for an empty list where an index would be
    // out of range.
    QCOMPARE(app.families().value(0), QString("Noto Serif CJK JP"));
    QCOMPARE(box.LabelApp->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    const QFont ver = box.LabelVer->font();
    QCOMPARE(ver.pixelSize(), 16);
    QVERIFY(ver.bold());
    QCOMPARE(ver.families().value(0), QString("Noto Sans CJK JP"));
    // Where the desktop has the faces, they are the ones drawn.
    if (QFontDatabase::hasFamily("Noto Serif CJK JP"))
        QCOMPARE(QFontInfo(app).family(), QString("Noto Serif CJK JP"));
    if (QFontDatabase::hasFamily("Noto Sans CJK JP"))
        QCOMPARE(QFontInfo(ver).family(), QString("Noto Sans CJK JP"));
    // The mask drops the vertical flags, which may take any value here.
    QCOMPARE(box.LabelApp->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QCOMPARE(box.LabelVer->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);

    // Every text whole at these fonts.
    box.show();
    // Lets the pending show and layout events run, since the sizes compared below are final only
    // after them.
    QApplication::processEvents();
    // The element type is written out because labels and buttons in one brace list give no common
    // type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{box.LabelApp, box.LabelVer, box.Label3,
                                                      box.BTN_Mail, box.BTN_Homepage}) {
        // sizeHint() is the room the widget wants for its text, so a smaller width would cut it.
        // The message names the widget, as the loop would otherwise hide which one failed.
        QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        QVERIFY2(w->height() >= w->sizeHint().height(), qPrintable(w->objectName()));
    }
    // The labels span the box.
    QVERIFY(box.LabelApp->width() >= box.width() - 40);
}

void AboutBoxTest::onlyTheFrameCloses() {
    TFormAbout box(nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // A plain QDialog closes on Escape, and Enter presses its default button if it has one. The
    // visibility check follows each key, so a failure belongs to the key just sent.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(&box, key);
        QVERIFY(box.isVisible());
    }
    // close() sends the same close event as the window frame does, and returns true only if the
    // box accepted it.
    QVERIFY(box.close());  // the close box, Alt+F4
    QVERIFY(!box.isVisible());
}

// An empty string stands for a link that is not set. The opens column becomes the result the fake
// services give for an open request, so the last row plays a desktop that refuses both links.
void AboutBoxTest::linkButtons_data() {
    QTest::addColumn<QString>("mail");
    QTest::addColumn<QString>("homepage");
    QTest::addColumn<bool>("opens");
    QTest::newRow("no links") << QString() << QString() << true;
    QTest::newRow("both links") << "mailto:author@example.com"
                                << "https://example.com/zorvane/" << true;
    QTest::newRow("only a homepage") << QString() << "https://example.com/" << true;
    QTest::newRow("the desktop cannot open them") << "mailto:author@example.com"
                                                  << "https://example.com/" << false;
}

void AboutBoxTest::linkButtons() {
    QFETCH(QString, mail);
    QFETCH(QString, homepage);
    QFETCH(bool, opens);
    TLinks links(mail.toStdString(), homepage.toStdString());
    FakeServices services;
    services.OpenResult = opens;
    TTestDialogs dialogs;

    TFormAbout box(nullptr);
    box.show();
    QCOMPARE(box.BTN_Mail->isEnabled(), !mail.isEmpty());
    QCOMPARE(box.BTN_Homepage->isEnabled(), !homepage.isEmpty());
    // Both buttons are clicked whatever their state: a disabled one must add no call.
    QTest::mouseClick(box.BTN_Mail, Qt::LeftButton);
    QTest::mouseClick(box.BTN_Homepage, Qt::LeftButton);
    // Built in the order of the clicks, mail first, because the whole call list is compared. With
    // only a homepage set, exactly one ShellOpen call is expected.
    std::vector<std::string> want;
    if (!mail.isEmpty()) want.push_back("ShellOpen " + mail.toStdString());
    if (!homepage.isEmpty()) want.push_back("ShellOpen " + homepage.toStdString());
    QCOMPARE(services.Calls, want);
    // A failure shows nothing and leaves the box open.
    QVERIFY(dialogs.Errors.empty());
    QVERIFY(box.isVisible());
}

void AboutBoxTest::buildHasNoLinksByDefault() {
    // The test build sets no links: the buttons stay disabled and name no address.
    const TAboutLinks links = BuildAboutLinks();
    QCOMPARE(links.Mail, std::string());
    QCOMPARE(links.Homepage, std::string());
}

// Follows the command from the main window's action to the open box and back: FormAbout must point
// to the box while it is shown and be null once the command has returned.
void AboutBoxTest::aboutCommand() {
    TUiFixture fx;
    auto form = ShowForm();
    int shown = 0;
    // A separate lambda without a result, because a failing QVERIFY or QCOMPARE does a bare
    // return, which the hook below could not contain as it returns a value. Such a return leaves
    // only this lambda, but the test still counts as failed.
    auto look = [&](TFormAbout& box) {
        ++shown;
        QVERIFY(FormAbout == &box);
        QVERIFY(box.parentWidget() == form.get());
        QCOMPARE(box.LabelVer->text(), QString("Version 1.72 (Free)"));
        // Centred over the main window's outer rectangle.
        const QRect outer = form->frameGeometry();
        // For example, an outer left edge of 100 and width of 800 with a box 300 wide give x = 100
        // + 500 / 2 = 350.
        QCOMPARE(box.x(), outer.left() + (outer.width() - box.width()) / 2);
        QCOMPARE(box.y(), outer.top() + (outer.height() - box.height()) / 2);
    };
    TTestDialogs dialogs;
    dialogs.OnForm<TFormAbout>([&](TFormAbout& box) {
        look(box);
        return box.result();
    });
    // Brings the enabled states up to date first, as trigger() does nothing on a disabled action.
    form->UpdateActions();
    form->ActionAbout->trigger();
    QCOMPARE(shown, 1);
    QVERIFY(FormAbout == nullptr);

    // A sender that is no enabled action opens nothing.
    form->ActionAboutExecute(form->TreeView);
    // The handler is called directly because trigger() on a disabled action would never reach it,
    // and the handler's own test of its sender would go unchecked.
    form->ActionAbout->setEnabled(false);
    form->ActionAboutExecute(form->ActionAbout);
    // Still the one box from the trigger above, so neither direct call opened another.
    QCOMPARE(shown, 1);
}

QTEST_MAIN(AboutBoxTest)
#include "aboutbox_test.moc"
