/*
 * Builds and shows the modal about box: product name, version, a line on the program's purpose and
 * two buttons that open the mail and homepage links. ShowAboutDialog owns the box from creation to
 * deletion, while FormAbout points to it for as long as it lives. The links come from build macros
 * through BuildAboutLinks, and an empty one disables its button. The main window's about command,
 * at the end, is the way in and is barred while Work.Busy is set.
 */
#include "ui/aboutbox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "check/work.h"
#include "platform/services.h"
#include "ui/dialogs.h"
#include "ui/hint.h"
#include "ui/images.h"
#include "ui/mainform.h"

// The build's links (CMake cache variables); empty unless the build names them.
#ifndef ZV_AUTHOR_MAIL
#define ZV_AUTHOR_MAIL ""
#endif
#ifndef ZV_HOMEPAGE_URL
#define ZV_HOMEPAGE_URL ""
#endif

// Stands outside namespace zv because Q_INIT_RESOURCE declares a function of the global namespace
// and does not link from inside another one.
static void InitAboutResources() {
    Q_INIT_RESOURCE(aboutbox);
}

namespace zv {

// Null while no box is open; ShowAboutDialog sets it and the destructor clears it.
TFormAbout* FormAbout = nullptr;
TAboutLinks TFormAbout::Links = BuildAboutLinks();

namespace {

constexpr const char* kProductName = "Zorvane";
constexpr const char* kVersionPrefix = "Version ";
constexpr const char* kVersion = "1.72 (Free)";

QIcon MailIcon() {
    // The static local makes the registration run once, at the first call, and before the icon
    // path below is looked up. The comma expression only gives the void call a value to initialise
    // with.
    static const bool registered = (InitAboutResources(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/zorvane/images/about-mail.svg"));
}

QFont LabelFont(const char* family, QFont::StyleHint hint, int pixels) {
    QFont font;
    font.setFamilies({QString::fromLatin1(family)});
    // If the family is not installed, the hint lets Qt pick another face of the same style, serif
    // or sans.
    font.setStyleHint(hint);
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

QPushButton* LinkButton(const char* caption, const char* hint, const QIcon& glyph,
                        QWidget* parent) {
    auto* button = new QPushButton(glyph, QString::fromUtf8(caption), parent);
    // Without focus and autoDefault neither button can be reached with Tab or pressed by Enter;
    // QDialog would otherwise make its push buttons autoDefault.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    SetHint(button, hint);
    return button;
}

}  // namespace

TAboutLinks BuildAboutLinks() {
    const std::string mail = ZV_AUTHOR_MAIL;
    // The scheme is added only to a real address: a bare "mailto:" would not be empty and would
    // enable the mail button.
    return {mail.empty() ? "" : "mailto:" + mail, ZV_HOMEPAGE_URL};
}

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner), links_(Links) {
    setObjectName("FormAbout");
    setWindowTitle(QString::fromUtf8("バージョン情報"));
    setWindowFlags(DialogFrameFlags | Qt::MSWindowsFixedSizeDialogHint);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);

    // The design names Windows faces; the desktop's CJK serif and sans faces stand in.
    LabelApp = new QLabel(this);
    LabelApp->setObjectName("LabelApp");
    LabelApp->setAlignment(Qt::AlignCenter);
    LabelApp->setFont(LabelFont("Noto Serif CJK JP", QFont::Serif, 19));
    // A palette is a value, so the copy is changed and then set back on the label.
    QPalette green = LabelApp->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    LabelApp->setPalette(green);

    LabelVer = new QLabel(this);
    LabelVer->setObjectName("LabelVer");
    LabelVer->setAlignment(Qt::AlignCenter);
    LabelVer->setFont(LabelFont("Noto Sans CJK JP", QFont::SansSerif, 16));

    Label3 =
        new QLabel(QString::fromUtf8("お気に入りのリンク切れを調べて整理するツールです。"), this);
    Label3->setObjectName("Label3");
    Label3->setAlignment(Qt::AlignCenter);

    BTN_Mail = LinkButton("メール", "メールを出す", MailIcon(), this);
    BTN_Mail->setObjectName("BTN_Mail");
    BTN_Homepage = LinkButton("ホームページ", "ホームページを開く", ToolBarIcon(ImgWWW), this);
    BTN_Homepage->setObjectName("BTN_Homepage");
    // No address, no button: the program never names a link it does not have.
    BTN_Mail->setEnabled(!links_.Mail.empty());
    BTN_Homepage->setEnabled(!links_.Homepage.empty());
    // Passing this as the context ends the connection together with the box. The lambda supplies
    // the sender argument, which clicked does not carry.
    connect(BTN_Mail, &QPushButton::clicked, this, [this] { BTN_MailClick(BTN_Mail); });
    connect(BTN_Homepage, &QPushButton::clicked, this, [this] { BTN_HomepageClick(BTN_Homepage); });

    auto* buttons = new QHBoxLayout;
    // Equal stretches on both sides keep the pair of buttons centred.
    buttons->addStretch(1);
    buttons->addWidget(BTN_Mail);
    buttons->addWidget(BTN_Homepage);
    buttons->addStretch(1);

    column->addWidget(LabelApp);
    column->addWidget(LabelVer);
    column->addSpacing(4);
    column->addWidget(Label3);
    column->addSpacing(6);
    column->addLayout(buttons);

    // Must come last: it fills the labels created above and then measures the finished layout.
    FormCreate();
}

TFormAbout::~TFormAbout() {
    // The comparison keeps a box that FormAbout does not point to from clearing the pointer to
    // another one.
    if (FormAbout == this) FormAbout = nullptr;
}

void TFormAbout::FormCreate() {
    LabelApp->setText(QString::fromLatin1(kProductName));
    LabelVer->setText(QString::fromLatin1(kVersionPrefix) + QString::fromLatin1(kVersion));
    // A fixed box, as large as its texts in the desktop's fonts need.
    layout()->activate();
    // Only the width has a minimum: a hint of 220 by 180 becomes 260 by 180, and one of 300 by 180
    // stays. The box is centred afterwards, when its size is final.
    setFixedSize(sizeHint().expandedTo(QSize(260, 0)));
    CenterOnMainForm(this);
}

void TFormAbout::BTN_MailClick(QObject*) {
    // The result is dropped on purpose, so a link that does not open gives no message here.
    if (!links_.Mail.empty()) (void)Services().ShellOpen(links_.Mail);
}

void TFormAbout::BTN_HomepageClick(QObject*) {
    if (!links_.Homepage.empty()) (void)Services().ShellOpen(links_.Homepage);
}

void TFormAbout::keyPressEvent(QKeyEvent* e) {
    // Only the window frame closes the box: Esc and Enter do nothing.
    switch (e->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // QDialog's own handler would reject the box on Esc, so these keys end here and are
            // not passed on.
            e->accept();
            return;
        default:
            QDialog::keyPressEvent(e);
    }
}

void ShowAboutDialog() {
    auto* box = new TFormAbout(FormMain);
    // Set before ExecForm, so that code running while the box is open can find it.
    FormAbout = box;
    Dialogs().ExecForm(*box);
    // The main form is the box's parent and would otherwise keep it until its own end, one more
    // for each time the command is used.
    delete box;
}

// --- the about command of the main window ---

void TFormMain::ActionAboutUpdate(QAction* sender) {
    sender->setEnabled(!Work.Busy);
}

void TFormMain::ActionAboutExecute(QObject* sender) {
    // The state is checked again at execution, so a trigger that arrives while the command is
    // disabled opens nothing.
    if (ActionEnabled(sender)) ShowAboutDialog();
}

}  // namespace zv
