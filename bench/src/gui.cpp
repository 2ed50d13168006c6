// Main window figures, offscreen: a favorites root with 100,000 HTTP shortcuts in 1,000
// folders listed in recursive mode; time to fill the list, to sort it by each column, and
// the longest time the event loop is blocked while 20,000 entries are checked against a
// loopback server with 20 ms latency.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "check/work.h"
#include "settings/option.h"
#include "support/favtree.h"
#include "support/http_server.h"
#include "ui/mainform.h"

using namespace zv;
using namespace std::chrono_literals;

namespace {

// An event posted by another thread every millisecond, timed from posting to delivery: the
// longest wait is how long input queued behind the check's completion messages would wait.
class TPing final : public QObject {
public:
    static QEvent::Type PingType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    struct TEvent final : QEvent {
        explicit TEvent(std::chrono::steady_clock::time_point at) : QEvent(PingType()), At(at) {}
        std::chrono::steady_clock::time_point At;
    };
    bool event(QEvent* e) override {
        if (e->type() != PingType()) return QObject::event(e);
        auto waited = std::chrono::steady_clock::now() - static_cast<TEvent*>(e)->At;
        Worst = std::max(Worst, std::chrono::duration_cast<std::chrono::microseconds>(waited));
        return true;
    }
    void Start() {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                QCoreApplication::postEvent(this, new TEvent(std::chrono::steady_clock::now()));
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        QCoreApplication::sendPostedEvents(this);
    }
    std::chrono::microseconds Worst{0};

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Times every event delivery, to tell which kind of event holds the loop longest.
class TTimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0 || !Timing) {
            bool result = QApplication::notify(receiver, event);
            --depth_;
            return result;
        }
        const auto type = event->type();
        // Taken before delivery: a deferred delete frees the receiver.
        const char* className = receiver->metaObject()->className();
        const auto start = std::chrono::steady_clock::now();
        bool result = QApplication::notify(receiver, event);
        const auto took = std::chrono::steady_clock::now() - start;
        --depth_;
        auto& worst = type == TCheckDoneEvent::EventType() ? WorstCheckDone : WorstOther;
        if (took > worst) {
            worst = std::chrono::duration_cast<std::chrono::microseconds>(took);
            if (&worst == &WorstOther) {
                WorstOtherType = type;
                WorstOtherReceiver = className;
            }
            if (&worst == &WorstCheckDone) WorstCheckDoneAt = Work.DoneNum;
        }
        return result;
    }
    bool Timing = false;
    std::chrono::microseconds WorstCheckDone{0}, WorstOther{0};
    int WorstOtherType = 0;
    int WorstCheckDoneAt = 0;  // entries done after that message
    const char* WorstOtherReceiver = "";

private:
    int depth_ = 0;
};

double Seconds(QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication app(argc, argv);
    const int folders = 1000, perFolder = 100, checked = 20000;
    int threads = 100;  // --threads N: workers at once (the program's default is 10)
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--threads") == 0)
            threads = std::clamp(std::atoi(argv[i + 1]), 1, 100);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    test::THttpServer server;
    test::TResponse ok = test::Reply(200, "OK", {{"Server", "bench/1.0"}});
    ok.Delay = 20ms;
    server.SetDefault(ok);

    std::printf("building %d shortcuts in %d folders...\n", folders * perFolder, folders);
    std::fflush(stdout);
    test::TempFavorites fav;
    char name[64], path[32];
    for (int f = 0; f < folders; ++f)
        for (int s = 0; s < perFolder; ++s) {
            std::snprintf(name, sizeof name, "f%04d/Shortcut %03d.url", f, s);
            std::snprintf(path, sizeof path, "/%d/%d", f, s);
            fav.Shortcut(name, server.Url(path));
        }

    QTemporaryDir dir;
    Option = TOption();
    Option.IniPath = dir.filePath("zorvane.ini").toStdString();
    Option.TopDirName = fav.Root();
    Option.ThreadMaxNum = threads;

    TFormMain form;
    form.show();
    QApplication::processEvents();

    // The first fill scans the 1,000 folders (on worker threads) while the event loop runs:
    // timed until the list is shown, with the longest gap of a 1 ms timer meanwhile.
    QElapsedTimer timer, fillGap;
    qint64 worstFillGap = 0;
    QTimer fillTick;
    fillTick.setInterval(1);
    fillTick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fillTick, &QTimer::timeout, [&] {
        worstFillGap = std::max(worstFillGap, fillGap.nsecsElapsed());
        fillGap.restart();
    });
    fillTick.start();
    fillGap.start();
    timer.start();
    form.CheckBoxRecursive->click();  // scans all folders and fills the list
    QApplication::processEvents();
    while (form.Scanning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double firstFill = Seconds(timer);
    worstFillGap = std::max(worstFillGap, fillGap.nsecsElapsed());
    fillTick.stop();
    const int rows = form.ListView->Model()->Count();

    timer.restart();
    form.ShowFolder(form.ListNode, true);  // folders already scanned
    QApplication::processEvents();
    const double refill = Seconds(timer);

    std::printf("rows listed:                 %d\n", rows);
    std::printf("fill, scanning 1000 folders: %.3f s   (target < 1 s)\n", firstFill);
    std::printf("  longest event-loop block meanwhile: %.1f ms\n",
                static_cast<double>(worstFillGap) / 1e6);
    std::printf("fill, folders scanned:       %.3f s   (target < 1 s)\n", refill);

    double worstSort = 0;
    TListModel* model = form.ListView->Model();
    for (int column = 0; column < model->columnCount(); ++column) {
        timer.restart();
        form.ListViewColumnClick(column);
        QApplication::processEvents();
        const double t = Seconds(timer);
        worstSort = std::max(worstSort, t);
        std::printf("sort by column %d (tag %2d):   %.3f s\n", column, model->ColumnTag(column), t);
    }
    std::printf("slowest sort:                %.3f s   (target <= 0.5 s)\n", worstSort);

    // Check the first 20,000 rows and watch a 1 ms timer for the longest gap.
    form.ListView->setFocus();
    form.ListView->selectionModel()->select(
        QItemSelection(model->index(0, 0), model->index(checked - 1, model->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form.UpdateActions();

    QElapsedTimer gap, total;
    qint64 worstGap = 0, ticks = 0;
    bool started = false;
    double startCommand = 0;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, gap.nsecsElapsed());
        gap.restart();
        ++ticks;
        if (started && !Work.Busy) QCoreApplication::exit(0);  // quit() would close the window
    });
    QTimer::singleShot(0, &form, [&] {
        total.start();
        form.ActionCheck->trigger();
        startCommand = Seconds(total);
        started = true;
        if (!Work.Busy) {
            std::printf("the check did not start\n");
            QCoreApplication::exit(0);  // quit() would close the window
        }
    });
    TPing ping;
    tick.start();
    gap.start();
    ping.Start();
    app.Timing = true;
    app.exec();
    app.Timing = false;
    worstGap = std::max(worstGap, gap.nsecsElapsed());
    ping.Stop();
    const double checkTime = Seconds(total);

    int valid = 0;
    for (int i = 0; i < checked; ++i) {
        TURLInfo* entry = model->Row(i)->Data();
        std::lock_guard<std::mutex> lock(entry->ResultLock);
        if (entry->Stat == StatValid) ++valid;
    }
    std::printf("check of %d entries (%d threads, 20 ms latency): %.2f s, %d valid\n", checked,
                threads, checkTime, valid);
    std::printf("the check command itself (queueing, first workers): %.1f ms\n",
                startCommand * 1e3);
    std::printf(
        "longest completion message handler: %.1f ms (%d done after it); longest other event: "
        "%.1f ms (type %d to %s)\n",
        static_cast<double>(app.WorstCheckDone.count()) / 1e3, app.WorstCheckDoneAt,
        static_cast<double>(app.WorstOther.count()) / 1e3, app.WorstOtherType,
        app.WorstOtherReceiver);
    std::printf("longest wait of a posted event during the check: %.1f ms\n",
                static_cast<double>(ping.Worst.count()) / 1e3);
    std::printf(
        "longest event-loop block during the check: %.1f ms over %lld ticks   (target <= 30 ms)\n",
        static_cast<double>(worstGap) / 1e6, static_cast<long long>(ticks));

    form.CloseRoot();
    return 0;
}
