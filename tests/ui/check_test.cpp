// Check commands and progress display against a loopback server.
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <mutex>
#include <string>

#include "check/results.h"
#include "check/work.h"
#include "settings/option.h"
#include "support/fakeprobe.h"
#include "support/fakeservices.h"
#include "support/http_server.h"
#include "testdialogs.h"
#include "ui/guiservices.h"
#include "ui/savelist.h"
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

// Twelve shortcuts for checks that never reach the network (the probe is replaced).
void MakeShortcuts(TUiFixture& fx) {
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "g%02d.url", i);
        fx.Fav.Shortcut(name, "http://127.0.0.1:9/" + std::to_string(i));
    }
}

// Declared after the window: opens the gate before the window's destructor waits for the
// workers, also when a check fails half-way.
struct TGateOpener {
    TFakeProbe& Gate;
    ~TGateOpener() { Gate.ReleaseAll(); }
};

constexpr double kSecond = 1.0 / (24 * 60 * 60);  // in days

}  // namespace

class CheckTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Work.Probe = ProbeURL;
        Work.Cancel = CancelWorker;
    }
    void listWideCheck();
    void selectionCheckQueuesSelectedRowsInOrder();
    void stopDuringCheck();
    void lateMessagesChangeNothing();
    void launchAndQuitClosesTheWindow();
    void endActionWaitsForARunningExport_data();
    void endActionWaitsForARunningExport();
    void noThreadForAWorkerEndsTheCheckWithAnError();
    void secondCommandDuringCheckChangesNothing_data();
    void secondCommandDuringCheckChangesNothing();
    void progressText();
    void stopKeepsWaitText();
    void rowChangesReachTheViewInRuns();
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
    // The summary of the check in the status bar, as zorvane-cli prints it.
    QCOMPARE(form->StatusPanel0->text(),
             QString::fromUtf8("12 件中 12 件をチェック: 有効 8, 無効 4, 無応答 0"));
    // A row's tooltip: its verdict, status, the end of its redirects, its folder.
    const QString folder = QString::fromUtf8("フォルダ: ") + QString::fromStdString(fx.Fav.Root());
    const auto tip = [&](int row, int column) {
        return model->data(model->index(row, column), Qt::ToolTipRole).toString();
    };
    QCOMPARE(tip(1, 5), QString::fromUtf8("状態: 無効\nHTTP: 404 Not Found\n") + folder);
    QCOMPARE(tip(2, 0), QString::fromUtf8("n02\n状態: 有効\nHTTP: 200 OK\n転送先: ") +
                            QString::fromStdString(server.Url("/ok")) + "\n" + folder);
    QCOMPARE(tip(0, 1), QString::fromStdString(server.Url("/ok")) +
                            QString::fromUtf8("\n状態: 有効\nHTTP: 200 OK\n") + folder);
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
    const std::string running[] = {fx.Fav.Read("n00.url"), fx.Fav.Read("n01.url"),
                                   fx.Fav.Read("n02.url")};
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
    // Running probes end at once; without an answer yet they keep their previous results,
    // in the list and in their files, as the waiting ones do.
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 3000);
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QCOMPARE(CountPlays(services), 0);
    TListModel* model = form->ListView->Model();
    for (int i = 0; i < 12; ++i) QCOMPARE(StatusColumn(*form, i), QString::fromUtf8("----"));
    QVERIFY(fx.Fav.Read("n00.url") == running[0]);
    QVERIFY(fx.Fav.Read("n01.url") == running[1]);
    QVERIFY(fx.Fav.Read("n02.url") == running[2]);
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
    TTestDialogs dialogs;
    Option.CheckEndProcType = 4;
    Option.CheckEndApp = "/nonexistent/program";
    auto form = ShowForm();
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
    SetServices(&platform);
    QCOMPARE(platform.Calls, std::vector<std::string>{"ShellOpen /nonexistent/program"});
    QCOMPARE(dialogs.Errors, std::vector<std::string>{"アプリケーション起動に失敗しました!!"});
    QVERIFY(!form->RootNode);
    QVERIFY(QFile::exists(QString::fromStdString(fx.IniPath())));
}

// A check that ends while an export runs (the export's progress dialog lets its messages
// in): the end action waits until the list is written, so power-off does not start with
// the list half written, and launch-and-quit is not refused by the running export.
void CheckTest::endActionWaitsForARunningExport_data() {
    QTest::addColumn<int>("endProc");
    QTest::newRow("power off") << int(EndProcPowerOff);
    QTest::newRow("launch and quit") << int(EndProcLaunchAndClose);
}

void CheckTest::endActionWaitsForARunningExport() {
    QFETCH(int, endProc);
    TUiFixture fx;
    MakeShortcuts(fx);
    // Enough for the export to report progress (every 256 steps) before it is done.
    for (int i = 0; i < 300; ++i)
        fx.Fav.Shortcut("bulk/" + std::to_string(i) + ".url", "http://b.example/");
    FakeServices platform;
    TGuiServices gui(&platform);  // closes the window as the program does
    SetServices(&gui);
    Option.CheckEndProcType = endProc;
    Option.CheckEndApp = "/nonexistent/program";
    TFakeProbe gate;
    gate.GateAll();
    auto form = ShowForm();
    TGateOpener opener{gate};
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QVERIFY(Work.Busy);

    QTemporaryDir out;
    QString path = out.filePath("list.csv");
    TDataModule_Save::ProgressDelayMs = 0;
    TTestDialogs dialogs;
    dialogs.File = [&](QFileDialog&) { return path; };
    // At the export's first progress step, the check is let go and ends there.
    bool ended = false, exporting = false;
    std::vector<std::string> callsDuringExport;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = form->findChild<QProgressDialog*>();
        if (!dialog || !dialog->isVisible()) return;
        timer.stop();
        gate.ReleaseAll();
        ended = QTest::qWaitFor([] { return !Work.Busy; }, 10000);
        QApplication::processEvents();  // the window's queued close, had one been asked for
        exporting = DataModule_Save != nullptr;
        callsDuringExport = platform.Calls;
    });
    timer.start();
    form->RunAction(form->ActionSaveAllListCSV, form->ActionSaveAllListCSV);
    TDataModule_Save::ProgressDelayMs = 500;

    QVERIFY(ended);
    QVERIFY(exporting);
    QCOMPARE(callsDuringExport, std::vector<std::string>());
    const std::string list = ReadFile(path.toStdString());
    QCOMPARE(std::count(list.begin(), list.end(), '\n'), 312);
    if (endProc == EndProcPowerOff) {
        QCOMPARE(platform.Calls, std::vector<std::string>{"ShutdownPowerOff"});
        QVERIFY(form->isVisible());
    } else {
        QCOMPARE(platform.Calls, std::vector<std::string>{"ShellOpen /nonexistent/program"});
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
    }
    SetServices(&platform);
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

    // One worker and no more: it takes every entry in turn, and the check is complete.
    services.Calls.clear();
    Option.ThreadMaxNum = 3;
    int attempts = 0;
    Work.ThreadFault = [&attempts] { return ++attempts > 1; };
    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 10000);
    Work.ThreadFault = nullptr;
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QCOMPARE(CountPlays(services), 1);
    for (int i = 0; i < 12; ++i) QVERIFY(StatusColumn(*form, i) != QString::fromUtf8("----"));
    QVERIFY(server.RequestCount() >= 12);
    QCOMPARE(model->Count(), 12);
}

// A second check command chosen before the application was idle again (two clicks in one
// pass of the event loop) finds its action disabled by its own update handler: it neither
// waits for the running probes nor restarts the check.
void CheckTest::secondCommandDuringCheckChangesNothing_data() {
    QTest::addColumn<bool>("listWideFirst");
    QTest::addColumn<int>("second");  // 0 list-wide command, 1 selection command, 2 double click
    QTest::newRow("list-wide, list-wide") << true << 0;
    QTest::newRow("list-wide, selection") << true << 1;
    QTest::newRow("selection, double click") << false << 2;
}

void CheckTest::secondCommandDuringCheckChangesNothing() {
    QFETCH(bool, listWideFirst);
    QFETCH(int, second);
    TUiFixture fx;
    THttpServer server;
    MakeChecked(fx, server, 5000ms);
    FakeServices services;
    Option.ThreadMaxNum = 2;
    Option.DblClickType = 2;  // a double click runs the selection check
    Option.CheckEndProcType = 1;
    auto form = ShowForm();
    TListModel* model = form->ListView->Model();
    form->ListView->setFocus();
    for (int row : {0, 1})
        form->ListView->selectionModel()->select(
            model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form->UpdateActions();
    QVERIFY(form->ActionCheckAll->isEnabled());
    QVERIFY(form->ActionCheck->isEnabled());

    (listWideFirst ? form->ActionCheckAll : form->ActionCheck)->trigger();
    QVERIFY(Work.Busy);
    QVERIFY(server.WaitForRequests(2, 5000ms));
    std::vector<TCheckThread*> running;
    for (auto& t : Work.RunList) running.push_back(t.get());
    const std::deque<TURLInfo*> waiting = Work.WaitList;
    const int total = Work.TotalNum;
    const double started = Work.StartTime;
    const int32_t mode = Work.CheckMode;

    // No idle time in between: the enabled states are those from before the check.
    if (second == 0) form->ActionCheckAll->trigger();
    if (second == 1) form->ActionCheck->trigger();
    int doubleClicks = 0;
    QObject::connect(form->ListView, &QAbstractItemView::doubleClicked, [&] { ++doubleClicks; });
    if (second == 2) {
        // A double click is a press and release and then the double-click event.
        const QPoint at = form->ListView->visualRect(model->index(0, 0)).center();
        QTest::mouseClick(form->ListView->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(form->ListView->viewport(), Qt::LeftButton, {}, at);
    }

    QCOMPARE(doubleClicks, second == 2 ? 1 : 0);
    QVERIFY(Work.Busy);
    QCOMPARE(Work.RunList.size(), running.size());
    for (size_t i = 0; i < running.size(); ++i) {
        QCOMPARE(Work.RunList[i].get(), running[i]);
        // Still waiting for the server: the command did not wait for (join) the workers.
        QVERIFY(!running[i]->Done.load());
    }
    QVERIFY(Work.WaitList == waiting);
    QCOMPARE(Work.TotalNum, total);
    QCOMPARE(Work.DoneNum, 0);
    QCOMPARE(Work.StartTime, started);
    QCOMPARE(Work.CheckMode, mode);
    QCOMPARE(server.RequestCount(), size_t(2));
    QCOMPARE(form->LabelCheckStatus->text(), QString::fromUtf8("チェック開始"));

    form->UpdateActions();
    form->ActionCheckStop->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 5000);
    QVERIFY(services.Calls.empty());
}

// The progress text for a known number of finished probes and a known elapsed time.
void CheckTest::progressText() {
    TUiFixture fx;
    MakeShortcuts(fx);
    FakeServices services;
    Option.ThreadMaxNum = 12;
    Option.CheckEndProcType = 1;
    Option.CheckTimeOut = 30;
    TFakeProbe gate;  // each probe waits for a permit, then answers 200
    gate.GateAll();
    Work.Cancel = [](TCheckThread&) {};
    auto form = ShowForm();
    TGateOpener opener{gate};
    double now = 0;
    form->Clock = [&now] { return now; };

    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QVERIFY(Work.Busy);
    QCOMPARE(Work.TotalNum, 12);
    Work.StartTime = 45000.25;  // days; only the difference to the clock counts
    now = Work.StartTime + 45 * kSecond;
    form->UpdateActions();  // the progress text needs an enabled stop command
    for (int done = 1; done <= 3; ++done) {
        gate.Release();
        QTRY_COMPARE_WITH_TIMEOUT(Work.DoneNum, done, 5000);
    }
    // 3 of 12 after 45 seconds: 15 seconds each, 9 × 15 = 135 seconds left. The progress
    // is shown at most every ProgressInterval, the last state of a burst included.
    QTRY_COMPARE_WITH_TIMEOUT(form->LabelCheckStatus->text(), QString::fromUtf8("3/12 残 2分15秒"),
                              2000);
    QCOMPARE(form->ProgressBar->value(), 3);
    QCOMPARE(form->ProgressBar->maximum(), 12);

    // The nine running workers started with the check: their deadline counts from there,
    // however long the machine took to start their threads.
    for (const auto& t : Work.RunList) t->StartedDays = 0;

    // Further completion messages with 3 of 12 done; 9 left take 3 × the elapsed time.
    const struct {
        double Remaining;  // seconds
        const char* Label;
    } cases[] = {
        {134.51, "3/12 残 2分15秒"},  // rounded to the nearest second
        {135.49, "3/12 残 2分15秒"},
        {134.49, "3/12 残 2分14秒"},
        {135.51, "3/12 残 2分16秒"},
        {125, "3/12 残 2分 5秒"},  // seconds padded to two places
        {3 * 1234, "3/12 残 61分42秒"},
        // The nine running probes may take until their deadline (3 × 30 s after their
        // start): never "0分 0秒" while they run.
        {3 * 0.1, "3/12 残 1分30秒"},
    };
    for (const auto& c : cases) {
        now = Work.StartTime + c.Remaining / 3 * kSecond;
        TCheckDoneEvent message(WM_APP_CHECKDONE, CheckDoneParam, CheckDoneParam);
        QCoreApplication::sendEvent(form.get(), &message);
        QTRY_COMPARE_WITH_TIMEOUT(form->LabelCheckStatus->text(), QString::fromUtf8(c.Label), 2000);
        QCOMPARE(Work.DoneNum, 3);
    }

    gate.ReleaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 5000);
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QCOMPARE(CountPlays(services), 1);
}

// After a stop the panel reads "お待ち下さい" until the last running probe has ended; then
// it disappears and the end-of-check action does not run.
void CheckTest::stopKeepsWaitText() {
    TUiFixture fx;
    MakeShortcuts(fx);
    FakeServices services;
    Option.ThreadMaxNum = 3;
    Option.CheckEndProcType = 1;
    TFakeProbe gate;  // each probe waits for a permit, then answers 200
    gate.GateAll();
    Work.Cancel = [](TCheckThread&) {};  // the test ends the probes itself
    auto form = ShowForm();
    TGateOpener opener{gate};

    form->UpdateActions();
    form->ActionCheckAll->trigger();
    QVERIFY(Work.Busy);
    form->UpdateActions();
    gate.Release();
    QTRY_COMPARE_WITH_TIMEOUT(Work.DoneNum, 1, 5000);
    QVERIFY(form->LabelCheckStatus->text().startsWith(QString::fromUtf8("1/12 残 ")));
    QCOMPARE(Work.RunList.size(), size_t(3));

    form->ActionCheckStop->trigger();
    QCOMPARE(form->LabelCheckStatus->text(), QString::fromUtf8("お待ち下さい"));
    form->UpdateActions();
    QVERIFY(!form->ActionCheckStop->isEnabled());
    for (int done = 2; done <= 3; ++done) {
        gate.Release();
        QTRY_COMPARE_WITH_TIMEOUT(Work.DoneNum, done, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(form->ProgressBar->value(), done, 2000);
        QCOMPARE(form->LabelCheckStatus->text(), QString::fromUtf8("お待ち下さい"));
        QVERIFY(form->PanelCheckBusy->isVisible());
    }

    gate.Release();  // the last running probe
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 5000);
    QVERIFY(!form->PanelCheckBusy->isVisible());
    QVERIFY(form->LabelCheckStatus->text().isEmpty());
    QVERIFY(services.Calls.empty());  // no end-of-check action after a stop
    for (int i = 4; i < 12; ++i) QCOMPARE(StatusColumn(*form, i), QString::fromUtf8("----"));
}

// The rows a check changes reach the view as runs, after the command and not row by row:
// the four selected rows that start together make one signal over exactly them, and after
// the check every one of them shows its verdict while the other rows heard of nothing.
void CheckTest::rowChangesReachTheViewInRuns() {
    TUiFixture fx;
    MakeShortcuts(fx);
    FakeServices services;
    Option.ThreadMaxNum = 12;
    TFakeProbe gate;  // each probe waits for a permit, then answers 200
    gate.GateAll();
    Work.Cancel = [](TCheckThread&) {};
    auto form = ShowForm();
    TGateOpener opener{gate};
    TListModel* model = form->ListView->Model();
    form->ListView->setFocus();
    form->ListView->selectionModel()->select(
        QItemSelection(model->index(3, 0), model->index(6, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    form->UpdateActions();
    form->ActionCheck->trigger();
    QCOMPARE(Work.RunList.size(), size_t(4));
    QCOMPARE(changed.count(), 0);  // told once the command has returned
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 2000);
    QCOMPARE(changed[0][0].toModelIndex(), model->index(3, 0));
    QCOMPARE(changed[0][1].toModelIndex(), model->index(6, model->columnCount() - 1));
    for (int row = 3; row <= 6; ++row)
        QCOMPARE(StatusColumn(*form, row), QString::fromUtf8("チェック中"));

    gate.ReleaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(!Work.Busy, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 2, 2000);
    QTest::qWait(2 * RowFlushInterval);
    for (const QList<QVariant>& signal : changed) {
        QVERIFY(signal[0].toModelIndex().row() >= 3);
        QVERIFY(signal[1].toModelIndex().row() <= 6);
    }
    for (int row = 0; row < model->Count(); ++row)
        QCOMPARE(StatusColumn(*form, row),
                 QString::fromUtf8(row >= 3 && row <= 6 ? "有効" : "----"));
}

QTEST_MAIN(CheckTest)
#include "check_test.moc"
