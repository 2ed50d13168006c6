// The help pages as written: every link resolves inside the help, each page is in the
// contents, every command is described, and the build's copy matches.
#include <QDirIterator>
#include <QListWidget>
#include <QRegularExpression>
#include <QtTest>
#include <map>
#include <set>

#include "help/helpviewer.h"
#include "help/htmlhelp.h"
#include "ui/mainform.h"

using namespace zv;

namespace {

const QString kSource = QString::fromUtf8(ZV_HELP_SOURCE_DIR);

// A file that can't be opened gives an empty array, which then fails the checks for required text.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Relative names of every file below a folder.
QStringList FilesBelow(const QString& dir) {
    QStringList names;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(dir).relativeFilePath(it.next());
    // QDirIterator promises no order, so the names are sorted to make two folders comparable as
    // lists.
    names.sort();
    return names;
}

// Pages in subfolders keep their folder in the name, as "sub/page.html" would, so a name can be
// appended to kSource to open the page.
QStringList Pages() {
    QStringList pages;
    for (const QString& name : FilesBelow(kSource))
        if (name.endsWith(".html")) pages << name;
    return pages;
}

// The tags of a page (text such as &lt;A Href=...&gt; in an example is not one).
QStringList Tags(const QString& html) {
    // A letter must follow the '<', which leaves out closing tags, comments and the doctype. A tag
    // may run over several lines.
    static const QRegularExpression tag("<[A-Za-z][^>]*>");
    QStringList tags;
    for (auto it = tag.globalMatch(html); it.hasNext();) tags << it.next().captured(0);
    return tags;
}

// The ids (and anchor names) a page defines.
std::set<QString> Anchors(const QString& html) {
    std::set<QString> ids;
    // An id counts in any tag, a name only in an <a> tag: <a name="top"> gives "top", while <meta
    // name="top"> gives nothing.
    static const QRegularExpression re("(?:\\bid|^<a\\s[^>]*\\bname)\\s*=\\s*\"([^\"]*)\"",
                                       QRegularExpression::CaseInsensitiveOption);
    for (const QString& tag : Tags(html))
        for (auto it = re.globalMatch(tag); it.hasNext();) ids.insert(it.next().captured(1));
    return ids;
}

}  // namespace

// Works on the files themselves; only the contents test opens the viewer. Messages carry the page
// name, since one test covers many pages.
class HelpPagesTest : public QObject {
    Q_OBJECT
private slots:
    void everyLinkResolves();
    void pagesAreJapaneseHtmlWithTitles();
    void everyPageIsInTheContents();
    void everyCommandIsDescribed();
    void buildCopyMatchesTheSource();
};

void HelpPagesTest::everyLinkResolves() {
    const QStringList pages = Pages();
    QVERIFY(pages.contains("index.html"));
    const QString root = QDir(kSource).canonicalPath();
    // Run on single tags from Tags(), so an address written as plain text in a page is not taken
    // for a link. The second group is the target.
    static const QRegularExpression link("\\b(href|src)\\s*=\\s*\"([^\"]*)\"",
                                         QRegularExpression::CaseInsensitiveOption);
    int links = 0;
    for (const QString& page : pages) {
        const QString html = QString::fromUtf8(ReadAll(kSource + u'/' + page));
        for (const QString& tag : Tags(html))
            for (auto it = link.globalMatch(tag); it.hasNext();) {
                const QString target = it.next().captured(2);
                const QString where = page + ": " + target;
                ++links;
                const QUrl url(target);
                // Offline help that names no address: no scheme, no absolute path.
                QVERIFY2(url.scheme().isEmpty() && !target.startsWith('/'), qPrintable(where));
                // A bare fragment such as "#top" has an empty path and means the page itself.
                // Other targets start from the page's own folder: "../index.html" in "sub/a.html"
                // leads to the index in the root.
                const QString file =
                    url.path().isEmpty()
                        ? kSource + u'/' + page
                        : QFileInfo(kSource + u'/' + page).dir().filePath(url.path());
                // Resolves ".." and symbolic links, and is empty when the file doesn't exist, so
                // one call serves both checks below.
                const QString canonical = QFileInfo(file).canonicalFilePath();
                QVERIFY2(!canonical.isEmpty(), qPrintable(where + " (no such file)"));
                // The '/' is part of the comparison, otherwise a neighbouring folder "help2" would
                // pass as being inside "help".
                QVERIFY2(canonical.startsWith(root + u'/'),
                         qPrintable(where + " (outside the help)"));
                if (url.hasFragment()) {
                    // The anchor is looked up in the target page, which is not always the page
                    // that holds the link.
                    const auto ids = Anchors(QString::fromUtf8(ReadAll(canonical)));
                    QVERIFY2(ids.count(url.fragment()), qPrintable(where + " (no such anchor)"));
                }
            }
    }
    // If the expressions matched nothing, all checks above would pass without testing anything.
    // Ten pages need at least eleven links.
    QVERIFY(links > pages.size());
}

void HelpPagesTest::pagesAreJapaneseHtmlWithTitles() {
    // Needs at least one character between the tags, so an empty title counts as none.
    static const QRegularExpression title("<title>([^<]+)</title>");
    std::set<QString> titles;
    for (const QString& page : Pages()) {
        const QString html = QString::fromUtf8(ReadAll(kSource + u'/' + page));
        QVERIFY2(html.contains("<html lang=\"ja\">"), qPrintable(page));
        QVERIFY2(html.contains("<meta charset=\"utf-8\">"), qPrintable(page));
        const auto m = title.match(html);
        QVERIFY2(m.hasMatch(), qPrintable(page));
        // insert() returns false in second when the title is already in the set, which means that
        // an earlier page has it.
        QVERIFY2(titles.insert(m.captured(1)).second, qPrintable(page + " repeats a title"));
    }
}

void HelpPagesTest::everyPageIsInTheContents() {
    QVERIFY(InitHtmlHelp());
    QVERIFY(
        ShowHtmlHelp(nullptr, (kSource + "/index.html>default").toStdString(), HH_DISPLAY_TOPIC));
    THelpWindow* window = CurrentHelpWindow();
    QVERIFY(window);
    std::set<QString> listed;
    for (int i = 0; i < window->Contents->count(); ++i) {
        // This role holds the address of the entry's page. It is turned back into a name relative
        // to kSource, the form Pages() gives.
        const QUrl url = window->Contents->item(i)->data(Qt::UserRole + 1).toUrl();
        listed.insert(QDir(kSource).relativeFilePath(url.toLocalFile()));
        QVERIFY(!window->Contents->item(i)->text().trimmed().isEmpty());
    }
    for (const QString& page : Pages()) QVERIFY2(listed.count(page), qPrintable(page));
    // This class has no cleanup(), so the module is freed here.
    FreeHtmlHelp();
}

void HelpPagesTest::everyCommandIsDescribed() {
    const QString commands = QString::fromUtf8(ReadAll(kSource + "/commands.html"));
    QVERIFY(!commands.isEmpty());
    // Takes off an access key at the end of a caption: "Abc(&A)" becomes "Abc". A key elsewhere in
    // the caption stays and would have to be in the page as well.
    static const QRegularExpression accel("\\(&.\\)$");
    // Goes through the form's own action table, so a new action fails here until its caption
    // appears in commands.html.
    for (const TActionDef& def : TFormMain::ActionTable()) {
        QString caption = QString::fromUtf8(def.Caption).remove(accel);
        QVERIFY2(commands.contains(caption), qPrintable(caption));
    }
}

void HelpPagesTest::buildCopyMatchesTheSource() {
    const QString built = QString::fromUtf8(ZV_HELP_BUILD_DIR);
    // Comparing the lists first finds files lacking from the copy as well as leftovers that the
    // source no longer has. After that the names of one side are enough for comparing contents.
    QCOMPARE(FilesBelow(built), FilesBelow(kSource));
    for (const QString& name : FilesBelow(kSource))
        QVERIFY2(ReadAll(built + u'/' + name) == ReadAll(kSource + u'/' + name), qPrintable(name));
}

QTEST_MAIN(HelpPagesTest)
#include "helppages_test.moc"
