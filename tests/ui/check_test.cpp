// Check commands and progress display against a loopback server.
#include <QCoreApplication>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>

#include "check/results.h"
#include "check/work.h"
#include "support/fakeservices.h"
#include "support/http_server.h"
#include "ui/guiservices.h"
#include "uitest.h"

using namespace zv;
using namespace zv::test;
using namespace std::chrono_literals;

namespace {

QString StatusColumn(const TFormMain& form, int row) {
    TListModel* model = form.ListView->Model();
    return model->data(model->index(row, 5), Qt::DisplayRole).toString();
}

int CountPlays(const FakeServices& services) {
    return static_cast<int>(
        std::count_if(services.Calls.begin(), services.Calls.end(),
                      [](const std::string& c) { return c.rfind("PlaySoundFile", 0) == 0; }));
}

// Twelve shortcuts named n00..n11: even ones answered 200, odd ones 404, every third one a
// redirect to the 200 page, each after the given latency.
void MakeChecked(TUiFixture& fx, THttpServer& server, std::chrono::milliseconds delay) {
    TResponse ok = Reply(200, "OK", {{"Server", "TestServer/1.0"}});
    ok.Delay = delay;
    TResponse missing = Reply(404, "Not Found");
    missing.Delay = delay;
    TResponse moved = Redirect(301, server.Url("/ok"));
    moved.Delay = delay;
    server.Route("/ok", ok);
    server.Route("/missing", missing);
    server.Route("/moved", moved);
    for (int i = 0; i < 12; ++i) {
        const char* path = i % 3 == 2 ? "/moved" : i % 2 == 0 ? "/ok" : "/missing";
        char name[16];
        std::snprintf(name, sizeof name, "n%02d.url", i);
        fx.Fav.Shortcut(name, server.Url(path));
    }
}

}  // namespace

class CheckTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Work.Probe = ProbeURL;
        Work.Cancel = CancelProbe;
    }
    void listWideCheck();
    void selectionCheckQueuesSelectedRowsInOrder();
    void stopDuringCheck();
    void lateMessagesChangeNothing();
    void launchAndQuitClosesTheWindow();
    void noThreadForAWorkerEndsTheCheckWithAnError();
};

void CheckTest::listWideCheck() {
    TUiFixture fx;
    THttpServer server;
    MakeChecked(fx, server, 150ms);
    FakeServices services;
    Option.ThreadMaxNum = 2;
    Option.CheckEndProcType = 1;
    Option.CheckEndSound = "/nonexistent/end.wav";
    auto form = ShowForm();
    TListModel* model = form->ListView->Model();
    QCOMPARE(model->Count(), 12);

    form->UpdateActions();
    QVERIFY(form->ActionCheckAll->isEnabled());
    form->ActionCheckAll->trigger();
    QVERIFY(Work.Busy);
    QVERIFY(form->PanelCheckBusy->isVisible());
    QCOMPARE(form->ProgressBar->maximum(), 12);
    QCOMPARE(form->ProgressBar->value(), 0);
    QCOMPARE(form->LabelCheckStatus->text(), QString::fromUtf8("チェック開始"));
    // The first two are being probed, the rest wait.
    QCOMPARE(StatusColumn(*form, 0), QString::fromUtf8("チェック中"));
    QCOMPARE(StatusColumn(*form, 1), QString::fromUtf8("チェック中"));
    QCOMPARE(StatusColumn(*form, 2), QString::fromUtf8("----"));

    // The progress text after a finished probe: "done/total 残 m分ss秒", seconds padded.
    const QRegularExpression progress(QString::fromUtf8("^(\\d+)/12 残 \\d+分[ \\d]\\d秒$"));
    // Update handlers run when the application is idle; the test loop never blocks, so it
    // runs them itself (the progress text needs an enabled stop command).
    QTRY_VERIFY_WITH_TIMEOUT(
        (form->UpdateActions(), progress.match(form->LabelCheckStatus->text()).hasMatch()), 10000);
    QVERIFY(form->ProgressBar->value() >= 1);
    QCOMPARE(CountPlays(services), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 20000);
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QVERIFY(form->LabelCheckStatus->text().isEmpty());
    for (int i = 0; i < 12; ++i) {
        TURLInfo* entry = model->Row(i)->Data();
        const bool missing = i % 3 != 2 && i % 2 == 1;
        QCOMPARE(StatusColumn(*form, i), QString::fromUtf8(missing ? "無効" : "有効"));
        std::lock_guard<std::mutex> lock(entry->ResultLock);
        QCOMPARE(entry->Stat, missing ? StatInvalid : StatValid);
    }
    QCOMPARE(CountPlays(services), 1);  // the end-of-check action, once
    QCOMPARE(services.Calls.front(), std::string("PlaySoundFile /nonexistent/end.wav"));
    QTest::qWait(100);
    QCOMPARE(CountPlays(services), 1);
}

void CheckTest::selectionCheckQueuesSelectedRowsInOrder() {
    TUiFixture fx;
    THttpServer server;
    MakeChecked(fx, server, 50ms);
    FakeServices services;
    Option.ThreadMaxNum = 1;
    Option.CheckEndProcType = 1;
    auto form = ShowForm();
    TListModel* model = form->ListView->Model();
    form->ListView->setFocus();
    for (int row : {7, 2, 5})
        form->ListView->selectionModel()->select(
            model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form->UpdateActions();
    QVERIFY(form->ActionCheck->isEnabled());
    form->ActionCheck->trigger();
    QVERIFY(Work.Busy);
    QCOMPARE(Work.TotalNum, 3);
    QCOMPARE(Work.RunList.size(), size_t(1));
    QCOMPARE(Work.RunList[0]->Entry, model->Row(2)->Data());
    QCOMPARE(Work.WaitList.size(), size_t(2));
    QCOMPARE(Work.WaitList[0], model->Row(5)->Data());
    QCOMPARE(Work.WaitList[1], model->Row(7)->Data());
    QVERIFY(form->PanelCheckBusy->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QCOMPARE(CountPlays(services), 0);  // a selection check has no end-of-check action
    {
        std::lock_guard<std::mutex> lock(model->Row(0)->Data()->ResultLock);
        QCOMPARE(model->Row(0)->Data()->Stat, StatUnchecked);
    }

    // From the tree, the selected shortcut alone.
    form->TreeView->setFocus();
    form->TreeView->setCurrentItem(ChildNamed(form->RootNode, "n04"));
    form->UpdateActions();
    QVERIFY(form->ActionCheck->isEnabled());
    form->ActionCheck->trigger();
    QCOMPARE(Work.TotalNum, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
    TURLInfo* n04 = ChildNamed(form->RootNode, "n04")->Data();
    std::lock_guard<std::mutex> lock(n04->ResultLock);
    QCOMPARE(n04->Stat, StatValid);
}

void CheckTest::stopDuringCheck() {
    TUiFixture fx;
    THttpServer server;
    MakeChecked(fx, server, 5000ms);
    FakeServices services;
    Option.ThreadMaxNum = 3;
    Option.CheckEndProcType = 1;
    auto form = ShowForm();
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QVERIFY(Work.Busy);
    QVERIFY(server.WaitForRequests(3, 5000ms));
    form->UpdateActions();
    QVERIFY(form->ActionCheckStop->isEnabled());
    QVERIFY(!form->ActionCheckAll->isEnabled());
    QVERIFY(!form->ActionOption->isEnabled());

    form->ActionCheckStop->trigger();
    QCOMPARE(form->LabelCheckStatus->text(), QString::fromUtf8("お待ち下さい"));
    form->UpdateActions();
    QVERIFY(!form->ActionCheckStop->isEnabled());
    // Running probes end at once, the waiting ones keep their previous results.
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 3000);
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QCOMPARE(CountPlays(services), 0);
    TListModel* model = form->ListView->Model();
    for (int i = 3; i < 12; ++i) QCOMPARE(StatusColumn(*form, i), QString::fromUtf8("----"));
    for (int i = 0; i < 3; ++i) QCOMPARE(StatusColumn(*form, i), QString::fromUtf8("無応答"));
    QVERIFY(model->Count() == 12);
}

void CheckTest::lateMessagesChangeNothing() {
    TUiFixture fx;
    THttpServer server;
    MakeChecked(fx, server, 0ms);
    FakeServices services;
    Option.CheckEndProcType = 1;
    auto form = ShowForm();
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
    QCOMPARE(CountPlays(services), 1);
    // Completion messages of a check that has ended, and foreign parameter values.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(form.get(), new TCheckDoneEvent(WM_APP_CHECKDONE, 123, 123));
    QCoreApplication::postEvent(form.get(), new TCheckDoneEvent(WM_APP_CHECKDONE, 1, 123));
    QTest::qWait(50);
    QCOMPARE(CountPlays(services), 1);
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QVERIFY(form->LabelCheckStatus->text().isEmpty());
}

// End-of-check action 4 through the GUI's services: the launch fails, its error box is
// shown, and the window then closes by its normal path, writing the options file.
void CheckTest::launchAndQuitClosesTheWindow() {
    TUiFixture fx;
    THttpServer server;
    MakeChecked(fx, server, 0ms);
    FakeServices platform;
    platform.OpenResult = false;
    TGuiServices gui(&platform);
    SetServices(&gui);
    std::vector<std::string> errors;
    TGuiServices::ShowErrorHook = [&](const std::string& text) { errors.push_back(text); };
    Option.CheckEndProcType = 4;
    Option.CheckEndApp = "/nonexistent/program";
    auto form = ShowForm();
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
    TGuiServices::ShowErrorHook = nullptr;
    SetServices(&platform);
    QCOMPARE(platform.Calls, std::vector<std::string>{"ShellOpen /nonexistent/program"});
    QCOMPARE(errors, std::vector<std::string>{"アプリケーション起動に失敗しました!!"});
    QVERIFY(!form->RootNode);
    QVERIFY(QFile::exists(QString::fromStdString(fx.IniPath())));
}

void CheckTest::noThreadForAWorkerEndsTheCheckWithAnError() {
    TUiFixture fx;
    THttpServer server;
    MakeChecked(fx, server, 0ms);
    FakeServices services;
    Option.CheckEndProcType = 1;
    Option.ThreadMaxNum = 1;
    auto form = ShowForm();
    TListModel* model = form->ListView->Model();

    // Not one thread: nothing is probed, and the error names the cause.
    Work.ThreadFault = [] { return true; };
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QVERIFY(!Work.Busy);
    QCOMPARE(services.Calls,
             std::vector<std::string>{
                 "ShowError スレッドを作成できないため、12 件をチェックできませんでした!!"});
    QCOMPARE(server.RequestCount(), size_t(0));
    for (int i = 0; i < 12; ++i) QCOMPARE(StatusColumn(*form, i), QString::fromUtf8("----"));

    // One worker, then none: the check ends when it has been reaped, without the end action.
    services.Calls.clear();
    int attempts = 0;
    Work.ThreadFault = [&attempts] { return ++attempts > 1; };
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
    Work.ThreadFault = nullptr;
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QCOMPARE(services.Calls,
             std::vector<std::string>{
                 "ShowError スレッドを作成できないため、11 件をチェックできませんでした!!"});
    QCOMPARE(StatusColumn(*form, 0), QString::fromUtf8("有効"));
    for (int i = 1; i < 12; ++i) QCOMPARE(StatusColumn(*form, i), QString::fromUtf8("----"));
    QCOMPARE(model->Count(), 12);
}

QTEST_MAIN(CheckTest)
#include "check_test.moc"
