/*
 * Shows help pages in one window that is made at the first topic request and used again for later
 * ones. Display turns the help file and the optional page into absolute paths, and ShowTopic
 * rebuilds the contents list if the help file is a new one before it points the browser at the
 * page. List clicks, links, back and forward all change the browser's source, and its
 * sourceChanged signal then updates the title, the status text and the marked list entry. The list
 * therefore has to be filled before the source is set.
 */
#include "help/helpviewer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QToolBar>

namespace zv {
namespace {

// The item data role that holds a contents entry's target as a QUrl: BuildContents sets it, the
// click handlers and SourceChanged read it.
constexpr int kUrlRole = Qt::UserRole + 1;

QString WindowTitleFor(const QString& page) {
    QString title = QString::fromUtf8("Zorvane ヘルプ");
    return page.isEmpty() ? title : title + QStringLiteral(" - ") + page;
}

// Drops fragment and query, so that a.html#x and a.html compare as the same page.
QUrl PageOf(const QUrl& url) {
    return url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
}

class THelpViewer final : public IHelpViewer {
public:
    // The window has no parent to delete it. The QPointer turns null if the window is already
    // gone, and deleting null does nothing.
    ~THelpViewer() override { delete window_.data(); }

    void Display(QWidget*, const std::string& file, uint32_t command,
                 const std::string& page) override {
        if (command != HH_DISPLAY_TOPIC) return;
        std::string path, type;
        SplitHelpFile(file, path, type);  // one window type: "default" and any other alike
        // Made absolute because ShowTopic compares it with the last one as a string to see whether
        // the help file changed.
        const QString home = QFileInfo(QString::fromUtf8(path.c_str())).absoluteFilePath();
        QString topic = home;
        // A page is looked up beside the help file: /h/index.html with page a.html gives
        // /h/a.html. An empty page leaves the help file itself as the topic.
        if (!page.empty())
            topic = QFileInfo(home).dir().absoluteFilePath(QString::fromStdString(page));
        // Closing only hides the window, since WA_DeleteOnClose is not set, so a later request
        // finds it again with its history.
        if (!window_) window_ = new THelpWindow;
        window_->ShowTopic(topic, home);
        // show() alone would leave a minimized window minimized.
        if (window_->isMinimized()) window_->showNormal();
        window_->show();
        window_->raise();
        window_->activateWindow();
    }

    THelpWindow* Window() const { return window_.data(); }

private:
    QPointer<THelpWindow> window_;
};

}  // namespace

// The path is escaped so that "&" or "<" in a file name appears as text and is not read as markup.
QString HelpNotFoundPage(const QString& path) {
    return QString::fromUtf8(
               "<html><head><title>ページが見つかりません</title></head><body>"
               "<h1>ページが見つかりません</h1>"
               "<p>ヘルプのページ <b>%1</b> が見つかりません。</p>"
               "<p>ヘルプは実行ファイルと同じフォルダの <b>help</b> "
               "フォルダ、またはインストール先の "
               "<b>share/zorvane/help</b> "
               "フォルダに置かれます。ヘルプのファイルが揃っているか確認して下"
               "さい。</p></body></html>")
        .arg(path.toHtmlEscaped());
}

void SplitHelpFile(const std::string& file, std::string& path, std::string& window) {
    const size_t mark = file.rfind('>');
    // "/h/z.html>main" splits into "/h/z.html" and "main". In "/a>b/z.html" a "/" follows the
    // mark, so the whole string is the path and the window name is empty.
    if (mark == std::string::npos || file.find('/', mark) != std::string::npos) {
        path = file;
        window.clear();
        return;
    }
    path = file.substr(0, mark);
    window = file.substr(mark + 1);
}

QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
    // Only HTML pages on disk are replaced; images, style sheets and other URLs take the normal
    // way. isFile() is false for a folder too, so a link to a folder also gets the not-found page.
    if (type == QTextDocument::HtmlResource && name.isLocalFile() &&
        !QFileInfo(name.toLocalFile()).isFile())
        return HelpNotFoundPage(name.toLocalFile());
    return QTextBrowser::loadResource(type, name);
}

THelpWindow::THelpWindow() {
    setObjectName("HelpWindow");
    setWindowTitle(WindowTitleFor({}));
    setAttribute(Qt::WA_QuitOnClose, false);  // never keeps the program running

    Browser = new THelpBrowser(this);
    Browser->setObjectName("HelpBrowser");
    Browser->setOpenExternalLinks(true);
    Contents = new QListWidget(this);
    Contents->setObjectName("HelpContents");
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(Contents);
    splitter->addWidget(Browser);
    // Extra width goes to the browser when the window grows; the list keeps the width FitContents
    // gave it.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    Contents->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QStyle* st = style();
    auto* bar = addToolBar(QString::fromUtf8("ヘルプ"));
    bar->setObjectName("HelpToolBar");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ActionBack = bar->addAction(st->standardIcon(QStyle::SP_ArrowBack), QString::fromUtf8("戻る"));
    ActionBack->setShortcut(QKeySequence::Back);
    ActionForward =
        bar->addAction(st->standardIcon(QStyle::SP_ArrowForward), QString::fromUtf8("進む"));
    ActionForward->setShortcut(QKeySequence::Forward);
    ActionHome =
        bar->addAction(st->standardIcon(QStyle::SP_DirHomeIcon), QString::fromUtf8("目次"));
    bar->addSeparator();
    auto* searchLabel = new QLabel(QString::fromUtf8("ページ内検索："), bar);
    bar->addWidget(searchLabel);
    SearchEdit = new QLineEdit(bar);
    SearchEdit->setObjectName("HelpSearch");
    SearchEdit->setClearButtonEnabled(true);
    SearchEdit->setMinimumWidth(SearchEdit->fontMetrics().horizontalAdvance(QString(16, u'あ')));
    bar->addWidget(SearchEdit);
    ActionFindNext =
        bar->addAction(st->standardIcon(QStyle::SP_ArrowDown), QString::fromUtf8("次を検索"));
    ActionFindNext->setShortcuts({QKeySequence::FindNext});
    ActionFindPrevious =
        bar->addAction(st->standardIcon(QStyle::SP_ArrowUp), QString::fromUtf8("前を検索"));
    ActionFindPrevious->setShortcuts({QKeySequence::FindPrevious});
    auto* closeWindow = new QAction(this);
    closeWindow->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence::Close});
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    // The action is in no menu or toolbar, so adding it to the window is what makes its shortcuts
    // work. The same goes for the find action below.
    addAction(closeWindow);
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    addAction(find);
    SearchStatus = new QLabel(this);
    SearchStatus->setObjectName("HelpSearchStatus");
    statusBar()->addWidget(SearchStatus, 1);

    // The history starts empty; from here on the browser's two signals switch the buttons.
    ActionBack->setEnabled(false);
    ActionForward->setEnabled(false);
    connect(Browser, &QTextBrowser::backwardAvailable, ActionBack, &QAction::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, ActionForward, &QAction::setEnabled);
    connect(ActionBack, &QAction::triggered, Browser, &QTextBrowser::backward);
    connect(ActionForward, &QAction::triggered, Browser, &QTextBrowser::forward);
    // home_ is read at the time of the click, so the button follows a later ShowTopic with another
    // help file.
    connect(ActionHome, &QAction::triggered, this,
            [this] { Browser->setSource(QUrl::fromLocalFile(home_)); });
    connect(ActionFindNext, &QAction::triggered, this, [this] { FindInPage(false); });
    connect(ActionFindPrevious, &QAction::triggered, this, [this] { FindInPage(true); });
    connect(SearchEdit, &QLineEdit::returnPressed, this, [this] { FindInPage(false); });
    connect(SearchEdit, &QLineEdit::textChanged, SearchStatus, &QLabel::clear);
    connect(find, &QAction::triggered, this, [this] {
        SearchEdit->setFocus();
        SearchEdit->selectAll();
    });
    connect(Browser, &QTextBrowser::sourceChanged, this, &THelpWindow::SourceChanged);
    // Activation covers the keyboard, the click handler below the mouse. Where one click does
    // both, the second call sets the same URL again.
    connect(Contents, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Browser->setSource(item->data(kUrlRole).toUrl()); });
    connect(Contents, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Browser->setSource(item->data(kUrlRole).toUrl()); });

    // Wide enough for the pages' tables, kept on the screen.
    QSize size(Browser->fontMetrics().horizontalAdvance(QString(72, u'あ')),
               Browser->fontMetrics().height() * 44);
    // With 1920 x 1080 pixels available the limit is 1728 x 972. Without a screen the size stays
    // as computed from the font.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
    splitter_ = splitter;
}

void THelpWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    FitContents();  // the splitter has its real width only now
}

void THelpWindow::FitContents() {
    // The contents list as wide as its longest entry, up to two fifths of the window.
    int widest = 0;
    for (int i = 0; i < Contents->count(); ++i)
        widest =
            std::max(widest, Contents->fontMetrics().horizontalAdvance(Contents->item(i)->text()));
    // Room for the frame on both sides, a vertical scroll bar and 12 pixels more.
    const int frame = 2 * Contents->frameWidth() +
                      Contents->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 12;
    const int total = splitter_->width();
    // In a splitter 1000 wide, entries that need 280 get 280, while entries that need 600 are held
    // at 400.
    const int list = std::min(widest + frame, total * 2 / 5);
    // The browser's share stays at least 1, even while the splitter has no width.
    splitter_->setSizes({list, std::max(1, total - list)});
}

void THelpWindow::ShowTopic(const QString& path, const QString& home) {
    // Parsing the help file again is needed only when it is a different one; a new page of the
    // same help keeps the list.
    if (home != home_) {
        home_ = home;
        BuildContents(home);
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (Browser->source() == url)
        Browser->reload();  // a file put in place since stays current
    else
        Browser->setSource(url);
    // Called directly too, so that both branches end with title and marked entry up to date
    // whatever signals came. A second run gives the same result.
    SourceChanged(Browser->source());
}

void THelpWindow::BuildContents(const QString& home) {
    // The default topic's lists of links are the contents.
    Contents->clear();
    const QUrl homeUrl = QUrl::fromLocalFile(home);
    QTextDocument doc;
    // Loaded through the browser so that a missing help file yields the not-found page; its title
    // is then the only entry, as it has no lists.
    const QVariant page = Browser->loadResource(QTextDocument::HtmlResource, homeUrl);
    // A page read from disk arrives as bytes and is taken as UTF-8; the not-found page arrives as
    // a QString.
    doc.setHtml(page.userType() == QMetaType::QByteArray ? QString::fromUtf8(page.toByteArray())
                                                         : page.toString());
    auto* first = new QListWidgetItem(doc.metaInformation(QTextDocument::DocumentTitle));
    first->setData(kUrlRole, homeUrl);
    Contents->addItem(first);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!block.textList()) continue;
        const int indent = block.textList()->format().indent();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString href = fragment.charFormat().anchorHref();
            // Relative links have no scheme and stay in; https and the like are left out. A scheme
            // of one letter passes, as a drive letter parses as one.
            if (href.isEmpty() || QUrl(href).scheme().size() > 1) continue;
            // Nested lists are shown by leading spaces: indent 1 gives none, indent 2 gives two,
            // indent 3 gives four.
            auto* item = new QListWidgetItem(QString(2 * std::max(0, indent - 1), u' ') +
                                             fragment.text().trimmed());
            item->setData(kUrlRole, homeUrl.resolved(QUrl(href)));
            Contents->addItem(item);
            break;  // one entry per list item
        }
    }
    // A hidden window gets its widths from showEvent instead.
    if (isVisible()) FitContents();
}

void THelpWindow::SourceChanged(const QUrl& url) {
    setWindowTitle(WindowTitleFor(Browser->documentTitle()));
    // A search result belongs to the page that was left.
    SearchStatus->clear();
    const QUrl page = PageOf(url);
    for (int i = 0; i < Contents->count(); ++i) {
        QListWidgetItem* item = Contents->item(i);
        const QUrl target = item->data(kUrlRole).toUrl();
        // An entry without a fragment stands for its whole page: a.html matches a.html#x as well.
        // An entry with a fragment must equal the full URL. The first match in list order wins.
        if (PageOf(target) == page && (target.fragment().isEmpty() || target == url)) {
            // This sends neither itemClicked nor itemActivated, so it does not lead back into
            // setSource.
            Contents->setCurrentItem(item);
            return;
        }
    }
    Contents->setCurrentItem(nullptr);
}

bool THelpWindow::FindInPage(bool backward) {
    const QString text = SearchEdit->text();
    if (text.isEmpty()) return false;
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The search starts at the text cursor and selects what it finds, so each further call moves
    // on to the next hit. Without FindCaseSensitively, case is ignored.
    if (Browser->find(text, flags)) {
        SearchStatus->clear();
        return true;
    }
    // Once more from the other end of the page.
    QTextCursor cursor = Browser->textCursor();
    // Forward goes on from the start of the page, backward from its end. If this search fails too,
    // the cursor stays there.
    cursor.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    Browser->setTextCursor(cursor);
    if (Browser->find(text, flags)) {
        SearchStatus->setText(QString::fromUtf8("ページの%1から検索しました")
                                  .arg(QString::fromUtf8(backward ? "末尾" : "先頭")));
        return true;
    }
    SearchStatus->setText(QString::fromUtf8("「%1」は見つかりません").arg(text));
    return false;
}

std::unique_ptr<IHelpViewer> LoadHelpViewer() {
    // The cast is null also when no application object exists. InitHtmlHelp then leaves HelpModule
    // null, and ShowHtmlHelp shows its error box.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return std::make_unique<THelpViewer>();
}

THelpWindow* CurrentHelpWindow() {
    // HelpModule may be null or another kind of IHelpViewer, such as a test's; the cast gives null
    // for both.
    auto* viewer = dynamic_cast<THelpViewer*>(HelpModule);
    return viewer ? viewer->Window() : nullptr;
}

}  // namespace zv
