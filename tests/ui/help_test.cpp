// The help bridge (load once, one display request per command, release at close, the
// message without a viewer) and our viewer (one window, contents, history, search,
// the not-found page).
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

#include "help/helpviewer.h"
#include "help/htmlhelp.h"
#include "support/fakeservices.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

// One Display() call as it arrived. The strings are copies, so the checks can read them after the
// viewer is gone.
struct TRequest {
    QWidget* Window;
    std::string File;
    uint32_t Command;
    std::string Page;
};

// A help viewer that records the requests.
class TRecordingViewer final : public IHelpViewer {
public:
    // The list belongs to the test and must exist for as long as requests can come in. The viewer
    // itself is owned by whoever called LoadHelpModule.
    explicit TRecordingViewer(std::vector<TRequest>& log) : log_(log) {}
    void Display(QWidget* w, const std::string& file, uint32_t command,
                 const std::string& page) override {
        log_.push_back({w, file, command, page});
    }

private:
    std::vector<TRequest>& log_;
};

QString HelpSource(const char* page) {
    return QString::fromUtf8(ZV_HELP_SOURCE_DIR) + u'/' + QString::fromUtf8(page);
}

}  // namespace

// The first three tests replace LoadHelpModule and look at what the main form asks for. The viewer
// tests leave it alone and drive THelpWindow through InitHtmlHelp() and ShowHtmlHelp().
class HelpTest : public QObject {
    Q_OBJECT
private slots:
    // Frees the module so that the next test loads its own, then puts the standard loader back:
    // the tests' lambdas capture locals by reference and must not be called once the test is over.
    void cleanup() {
        FreeHtmlHelp();
        LoadHelpModule = LoadHelpViewer;
    }
    void commandPassesFileSuffixAndDefaultTopic();
    void withoutViewerEveryUseShowsTheMessage();
    void loadedOnceReleasedAtClose();
    void splitHelpFile_data();
    void splitHelpFile();
    void viewerOneWindowWithContents();
    void viewerHistoryAndSearch();
    void viewerMissingFileShowsNotFoundPage();
};

void HelpTest::commandPassesFileSuffixAndDefaultTopic() {
    TUiFixture fx;
    // Nothing needs to exist at this path, since the recording viewer only notes the name and
    // opens no file.
    Option.HelpPath = "/opt/zv/help/index.html";
    std::vector<TRequest> log;
    // Has to be set before ShowForm(), because the module is loaded while the form starts and not
    // at the first command.
    LoadHelpModule = [&] { return std::make_unique<TRecordingViewer>(log); };
    FakeServices services;
    auto form = ShowForm();
    form->RunAction(form->ActionHelpIndex, form->ActionHelpIndex);
    QCOMPARE(log.size(), size_t(1));
    QCOMPARE(log[0].Window, static_cast<QWidget*>(nullptr));
    // The window name follows the path after a '>'. SplitHelpFile() takes the two apart again.
    QCOMPARE(log[0].File, std::string("/opt/zv/help/index.html>default"));
    QCOMPARE(log[0].Command, HH_DISPLAY_TOPIC);
    QVERIFY(log[0].Page.empty());
    QVERIFY(services.Calls.empty());
}

void HelpTest::withoutViewerEveryUseShowsTheMessage() {
    TUiFixture fx;
    int loads = 0;
    // The return type is spelled out so that nullptr becomes an empty unique_ptr, which is how a
    // loader reports that there is no viewer.
    LoadHelpModule = [&]() -> std::unique_ptr<IHelpViewer> {
        ++loads;
        return nullptr;
    };
    FakeServices services;
    auto form = ShowForm();
    form->UpdateActions();
    // The command stays enabled without a viewer, here and after use, so the user gets the message
    // and not a grey entry.
    QVERIFY(form->ActionHelpIndex->isEnabled());
    form->RunAction(form->ActionHelpIndex, form->ActionHelpIndex);
    form->RunAction(form->ActionHelpIndex, form->ActionHelpIndex);
    const std::string message = "ShowError お使いの環境ではＨＴＭＬヘルプを表示できません。";
    // One message for each use: the failed load is remembered, but the user is told every time.
    QCOMPARE(services.Calls, (std::vector<std::string>{message, message}));
    QCOMPARE(loads, 1);  // not looked for again during the run
    QVERIFY(form->ActionHelpIndex->isEnabled());
}

void HelpTest::loadedOnceReleasedAtClose() {
    TUiFixture fx;
    std::vector<TRequest> log;
    int loads = 0;
    LoadHelpModule = [&] {
        ++loads;
        return std::make_unique<TRecordingViewer>(log);
    };
    auto form = ShowForm();
    // Already loaded before any command ran; the two commands below must not raise the count.
    QCOMPARE(loads, 1);
    QVERIFY(HelpModule);
    form->RunAction(form->ActionHelpIndex, form->ActionHelpIndex);
    form->RunAction(form->ActionHelpIndex, form->ActionHelpIndex);
    QCOMPARE(loads, 1);
    QCOMPARE(log.size(), size_t(2));
    QVERIFY(form->close());
    // The form object still exists here, so the release comes from closing the window and not from
    // its destructor.
    QVERIFY(!HelpModule);
}

void HelpTest::splitHelpFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("window");
    QTest::newRow("suffix") << "/a/help/index.html>default"
                            << "/a/help/index.html"
                            << "default";
    QTest::newRow("none") << "/a/help/index.html"
                          << "/a/help/index.html"
                          << "";
    // The only '>' stands before the last '/', so it is part of a folder name: the whole string is
    // the path and the window name is empty.
    QTest::newRow("folder with >") << "/a>b/index.html"
                                   << "/a>b/index.html"
                                   << "";
    // Of the two '>' only the second comes after the last '/', so the split is there:
    // "/a>b/index.html" and "main".
    QTest::newRow("folder with > and suffix") << "/a>b/index.html>main"
                                              << "/a>b/index.html"
                                              << "main";
}

void HelpTest::splitHelpFile() {
    QFETCH(QString, file);
    QFETCH(QString, path);
    QFETCH(QString, window);
    // SplitHelpFile() returns both parts through its last two parameters, the path first and the
    // window name second.
    std::string p, w;
    SplitHelpFile(file.toStdString(), p, w);
    QCOMPARE(QString::fromStdString(p), path);
    QCOMPARE(QString::fromStdString(w), window);
}

// The same THelpWindow pointer is compared after a second request and after closing, so the window
// must be kept and reused, and closing may only hide it.
void HelpTest::viewerOneWindowWithContents() {
    QVERIFY(InitHtmlHelp());
    const std::string index = HelpSource("index.html").toStdString();
    QVERIFY(ShowHtmlHelp(nullptr, index + ">default", HH_DISPLAY_TOPIC));
    THelpWindow* window = CurrentHelpWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->Browser->source(), QUrl::fromLocalFile(HelpSource("index.html")));
    QVERIFY(window->windowTitle().startsWith(QString::fromUtf8("Zorvane ヘルプ")));
    // The contents: the default topic first, then its listed pages.
    QVERIFY(window->Contents->count() >= 5);
    QCOMPARE(window->Contents->currentRow(), 0);
    bool cli = false;
    for (int i = 0; i < window->Contents->count(); ++i)
        cli = cli || window->Contents->item(i)->text().contains("zorvane-cli");
    QVERIFY(cli);

    // A contents entry shows its page; a second request reuses the window.
    window->Contents->setCurrentRow(2);
    // Selecting a row from code sends no activation, so the signal a double click or Enter would
    // send is emitted by hand.
    emit window->Contents->itemActivated(window->Contents->item(2));
    QVERIFY(window->Browser->source() != QUrl::fromLocalFile(HelpSource("index.html")));
    QVERIFY(ShowHtmlHelp(nullptr, index + ">default", HH_DISPLAY_TOPIC, "options.html"));
    QCOMPARE(CurrentHelpWindow(), window);
    QCOMPARE(window->Browser->source(), QUrl::fromLocalFile(HelpSource("options.html")));
    // The page was asked for by name, not through the contents, so the contents must follow the
    // page shown.
    QCOMPARE(window->Contents->currentItem()->text(), QString::fromUtf8("オプション"));
    window->close();
    QVERIFY(ShowHtmlHelp(nullptr, index + ">default", HH_DISPLAY_TOPIC));
    QCOMPARE(CurrentHelpWindow(), window);
    QVERIFY(window->isVisible());

    // Commands the viewer does not know show nothing.
    QVERIFY(ShowHtmlHelp(nullptr, index, 0x0F));
    // The call still returns true for the unknown command, and the page stays the index from the
    // request before it.
    QCOMPARE(window->Browser->source(), QUrl::fromLocalFile(HelpSource("index.html")));
}

void HelpTest::viewerHistoryAndSearch() {
    QVERIFY(InitHtmlHelp());
    const std::string index = HelpSource("index.html").toStdString();
    ShowHtmlHelp(nullptr, index + ">default", HH_DISPLAY_TOPIC);
    THelpWindow* window = CurrentHelpWindow();
    // A single page has been shown so far, so there is nothing to go back to, even though another
    // test may have browsed several pages before.
    QVERIFY(!window->ActionBack->isEnabled());
    // Opens the page in the browser directly, as a followed link would, which adds a step to the
    // history.
    window->Browser->setSource(QUrl::fromLocalFile(HelpSource("check.html")));
    QVERIFY(window->ActionBack->isEnabled());
    window->ActionBack->trigger();
    QCOMPARE(window->Browser->source(), QUrl::fromLocalFile(HelpSource("index.html")));
    QVERIFY(window->ActionForward->isEnabled());
    window->ActionForward->trigger();
    QCOMPARE(window->Browser->source(), QUrl::fromLocalFile(HelpSource("check.html")));

    // "HEAD" appears more than once on the check page: next, then wrap to the first.
    window->SearchEdit->setText("HEAD");
    QVERIFY(window->FindInPage(false));
    // Kept as the mark for the wrap: the search starts at the top of the page, so this is the
    // page's first hit.
    const int first = window->Browser->textCursor().selectionStart();
    QCOMPARE(window->Browser->textCursor().selectedText(), QString("HEAD"));
    QVERIFY(window->FindInPage(false));
    // A strictly larger position shows that the search goes on from the selection and does not
    // find the same hit again.
    QVERIFY(window->Browser->textCursor().selectionStart() > first);
    // Runs until the search is back at the first hit. With hits at 10, 50 and 90 it starts at 50,
    // goes to 90, then to 10 and stops. If the search didn't wrap, FindInPage() would return false
    // and end the test.
    while (window->Browser->textCursor().selectionStart() > first)
        QVERIFY(window->FindInPage(false));
    QCOMPARE(window->Browser->textCursor().selectionStart(), first);
    QVERIFY(!window->SearchStatus->text().isEmpty());  // said that it wrapped

    window->SearchEdit->setText(QString::fromUtf8("存在しない語句ＸＹＺ"));
    QVERIFY(!window->FindInPage(false));
    QVERIFY(window->SearchStatus->text().contains(QString::fromUtf8("見つかりません")));
}

void HelpTest::viewerMissingFileShowsNotFoundPage() {
    QTemporaryDir dir;
    QVERIFY(InitHtmlHelp());
    // Neither the folder nor the file exists yet, as QTemporaryDir starts out empty.
    const QString missing = dir.filePath("help/index.html");
    QVERIFY(ShowHtmlHelp(nullptr, missing.toStdString() + ">default", HH_DISPLAY_TOPIC));
    THelpWindow* window = CurrentHelpWindow();
    QVERIFY(window);
    QCOMPARE(window->Browser->documentTitle(), QString::fromUtf8("ページが見つかりません"));
    QVERIFY(window->Browser->toPlainText().contains(missing));
    // With no default page to take links from, one entry is left in the contents.
    QCOMPARE(window->Contents->count(), 1);

    // Put in place later: the next request shows it.
    QVERIFY(QDir().mkpath(dir.filePath("help")));
    QFile file(missing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><head><title>T</title></head><body><p>here</p></body></html>");
    // Closed before the next request, so that the buffered text is on disk when the viewer reads
    // it.
    file.close();
    QVERIFY(ShowHtmlHelp(nullptr, missing.toStdString() + ">default", HH_DISPLAY_TOPIC));
    // The address is the same as before, so the viewer has to read the file again and not keep the
    // not-found page for it.
    QCOMPARE(window->Browser->toPlainText().trimmed(), QString("here"));
}

QTEST_MAIN(HelpTest)
#include "help_test.moc"
