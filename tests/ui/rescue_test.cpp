// The archive commands of a dead entry against a loopback archive service: enabling,
// opening the copy, replacing the URL after the question, none, and the lookup's error.
#include <QMessageBox>
#include <QtTest>

#include "check/work.h"
#include "model/profile.h"
#include "support/fakeservices.h"
#include "support/http_server.h"
#include "testdialogs.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;

namespace {

constexpr const char* kSnapshot = "http://web.archive.org/web/20200501095959/http://dead.example/";

TResponse Json(const std::string& body) {
    TResponse response = Reply(200, "OK", {{"Content-Type", "application/json"}});
    response.Body = body;
    return response;
}

// The address is pasted into the JSON unescaped, which works only while kSnapshot holds no quote
// or backslash.
TResponse Found() {
    return Json(std::string(R"({"archived_snapshots":{"closest":{"available":true,"url":")") +
                kSnapshot + R"(","timestamp":"20200501095959"}}})");
}

// Members are built before the constructor body runs, so the server can already give its address
// there. Tests declare the fixture before the form, because the form must find the option, the
// shortcuts and the dialogs in place.
struct TRescueFixture : TUiFixture {
    TRescueFixture() {
        // Lookups go to the loopback server, so a test can set the answer and count the requests.
        Option.ArchiveService = Archive.Url("/available");
        Fav.Shortcut("dead.url", "http://dead.example/",
                     "[Zorvane]\r\nHTTPStat=404\r\nStat=-1\r\nCheckDate=2021/01/01\r\n");
        Fav.Shortcut("valid.url", "http://valid.example/", "[Zorvane]\r\nStat=1\r\n");
    }
    THttpServer Archive;
    FakeServices Services;
    // With no function set, a message box stops the test. A test that leaves Box empty therefore
    // also proves that its commands ask and report nothing through one.
    TTestDialogs Dialogs;
};

// Selects the shortcut of this title in the tree and updates the actions.
void Select(TFormMain& form, const char* title) {
    // The title is the file name without its extension: "dead" for dead.url.
    form.TreeView->setCurrentItem(ChildNamed(form.RootNode, title));
    form.TreeView->setFocus();
    // Pending selection and focus events are handled first, so that UpdateActions sees the new
    // selection.
    QApplication::processEvents();
    form.UpdateActions();
}

}  // namespace

class RescueTest : public QObject {
    Q_OBJECT
private slots:
    void enabledOnDeadEntriesOnly();
    void openShowsTheArchivedCopy();
    void replaceAsksThenKeepsRescuedFrom();
    void noneAndErrorsAreSaid();
};

void RescueTest::enabledOnDeadEntriesOnly() {
    TRescueFixture fx;
    auto form = ShowForm();
    Select(*form, "valid");
    QVERIFY(!form->ActionArchiveOpen->isEnabled());
    QVERIFY(!form->ActionArchiveReplace->isEnabled());
    Select(*form, "dead");
    QVERIFY(form->ActionArchiveOpen->isEnabled());
    QVERIFY(form->ActionArchiveReplace->isEnabled());
    // During a check the URL is not changed; the copy may still be opened.
    Work.Busy = true;
    form->UpdateActions();
    // Reset before the checks: a failing QVERIFY returns at once and would leave this shared flag
    // set for the tests that follow.
    Work.Busy = false;
    QVERIFY(form->ActionArchiveOpen->isEnabled());
    QVERIFY(!form->ActionArchiveReplace->isEnabled());
    // Nothing was asked merely by selecting.
    QCOMPARE(fx.Archive.RequestCount(), size_t{0});
}

void RescueTest::openShowsTheArchivedCopy() {
    TRescueFixture fx;
    fx.Archive.Route("/available", Found());
    auto form = ShowForm();
    Select(*form, "dead");
    form->ActionArchiveOpen->trigger();
    // The whole list is compared, so a second call of whatever kind would fail as well.
    QCOMPARE(fx.Services.Calls, std::vector<std::string>{std::string("OpenURL ") + kSnapshot});
    QCOMPARE(fx.Archive.RequestCount(), size_t{1});
    // The dead URL travels as a single query value, so its colon and slashes are percent-encoded:
    // "://" becomes %3A%2F%2F.
    QCOMPARE(QString::fromStdString(fx.Archive.Requests()[0].Target),
             QString("/available?url=http%3A%2F%2Fdead.example%2F"));
    // Opening the copy must not write its address into the shortcut.
    QCOMPARE(ReadFile(fx.Fav.Path("dead.url")).find(kSnapshot), std::string::npos);
}

void RescueTest::replaceAsksThenKeepsRescuedFrom() {
    TRescueFixture fx;
    fx.Archive.Route("/available", Found());
    auto form = ShowForm();
    Select(*form, "dead");
    const std::string before = ReadFile(fx.Fav.Path("dead.url"));
    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    // The answer is captured by reference, so assigning it later changes the reply without
    // installing a new function.
    fx.Dialogs.Box = [&](QMessageBox& box) {
        asked << box.text();
        return answer;
    };
    // The lookup and the question are both over when trigger returns; the checks below rely on
    // that and wait for nothing.
    form->ActionArchiveReplace->trigger();
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].contains("http://dead.example/"));
    QVERIFY(asked[0].contains(kSnapshot));
    QCOMPARE(ReadFile(fx.Fav.Path("dead.url")), before);  // No changes nothing

    answer = QMessageBox::Yes;
    form->ActionArchiveReplace->trigger();
    // The file is read back from disk here, and the entry in memory is checked separately below,
    // since both must carry the new URL.
    const TProfileText file(ReadFile(fx.Fav.Path("dead.url")));
    QCOMPARE(file.Read("InternetShortcut", "URL"), std::optional<std::string>(kSnapshot));
    QCOMPARE(file.Read("Zorvane", "RescuedFrom"),
             std::optional<std::string>("http://dead.example/"));
    TURLInfo* entry = ItemData(form->TreeView->Selected());
    QCOMPARE(entry->URL, std::string(kSnapshot));
    QVERIFY(fx.Services.Calls.empty());
}

void RescueTest::noneAndErrorsAreSaid() {
    TRescueFixture fx;
    // A well-formed answer with an empty object means that there is no copy, which is told apart
    // from a failed lookup.
    fx.Archive.Route("/available", Json(R"({"archived_snapshots":{}})"));
    auto form = ShowForm();
    Select(*form, "dead");
    QStringList texts;
    QList<QMessageBox::Icon> icons;
    fx.Dialogs.Box = [&](QMessageBox& box) {
        texts << box.text();
        icons << box.icon();
        return QMessageBox::Ok;
    };
    form->ActionArchiveOpen->trigger();
    form->ActionArchiveReplace->trigger();
    // One box from each command, with the same text.
    QCOMPARE(texts, (QStringList{"アーカイブにありません", "アーカイブにありません"}));

    texts.clear();
    icons.clear();
    // A second Route for the same path takes the place of the first. The header still says JSON,
    // so it is the body that makes the lookup fail.
    fx.Archive.Route("/available", Json("<html>down</html>"));
    form->ActionArchiveOpen->trigger();
    QCOMPARE(texts.size(), 1);
    QVERIFY(texts[0].startsWith("アーカイブに問い合わせできません!!"));
    QVERIFY(texts[0].contains("the archive's answer is not JSON"));
    // Index 0 is valid because the size was checked above and both lists grow together.
    QCOMPARE(icons[0], QMessageBox::Critical);
    QVERIFY(fx.Services.Calls.empty());
    QCOMPARE(ReadFile(fx.Fav.Path("dead.url")).find("RescuedFrom"), std::string::npos);
}

QTEST_MAIN(RescueTest)
#include "rescue_test.moc"
