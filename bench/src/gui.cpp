// Main window figures, offscreen: a favorites root with 100,000 HTTP shortcuts in 1,000
// folders listed in recursive mode; time to fill the list, to sort it by each column, and
// the longest time the event loop is blocked while 20,000 entries are checked against a
// loopback server with 20 ms latency.
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "check/probe.h"
#include "check/work.h"
#include "settings/option.h"
#include "support/favtree.h"
#include "support/http_server.h"
#include "ui/mainform.h"

using namespace zv;
using namespace std::chrono_literals;

namespace {

// --blame: where the long event deliveries of the check spend their time. A watchdog thread
// signals the main thread every 2 ms of a delivery that has run for more than 8 ms; the
// handler keeps the stack. Each delivery of 15 ms or more is kept with its wall and
// processor time (a wall far above the processor time is the machine's load or a lock),
// the entries it reaped and the worker threads it made.
namespace blame {
constexpr int MaxFrames = 40, MaxSamples = 24;
struct TSample {
    void* Frames[MaxFrames];
    int Depth = 0;
};
std::atomic<bool> enabled{false};
std::atomic<int64_t> deliveryStart{0};  // steady ns, 0 when no delivery runs
std::atomic<int> samples{0};
TSample sampleBuf[MaxSamples];
pthread_t mainThread;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
int64_t CpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
void OnSignal(int) {
    const int at = samples.load(std::memory_order_relaxed);
    if (at >= MaxSamples) return;
    sampleBuf[at].Depth = backtrace(sampleBuf[at].Frames, MaxFrames);
    samples.store(at + 1, std::memory_order_release);
}

struct TRecord {
    double WallMs, CpuMs;
    int Type, Reaped, ThreadsMade, Done;
    std::string Receiver;
    std::vector<TSample> Stacks;
};
std::vector<TRecord> records;
std::atomic<int> threadsMade{0};
std::atomic<bool> stop{false};
std::thread watchdog;

void Start() {
    mainThread = pthread_self();
    void* warm[4];
    backtrace(warm, 4);  // loads libgcc before any signal
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
    stop.store(false);
    enabled.store(true);
    watchdog = std::thread([] {
        int64_t lastSignal = 0;
        while (!stop.load()) {
            std::this_thread::sleep_for(500us);
            const int64_t start = deliveryStart.load();
            const int64_t now = NowNs();
            if (start != 0 && now - start > 8'000'000 && now - lastSignal > 2'000'000) {
                lastSignal = now;
                pthread_kill(mainThread, SIGUSR2);
            }
        }
    });
}
void Stop() {
    stop.store(true);
    if (watchdog.joinable()) watchdog.join();
    enabled.store(false);
}

// "function+offset" of an address: dladdr for shared objects, addr2line for the program.
std::string Name(void* address) {
    static std::map<void*, std::string> names;
    if (auto it = names.find(address); it != names.end()) return it->second;
    Dl_info info{};
    std::string name = "?";
    if (dladdr(address, &info) && info.dli_sname) {
        int status = 0;
        char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        name = status == 0 && plain ? plain : info.dli_sname;
        std::free(plain);
    } else if (info.dli_fname) {
        char command[512];
        std::snprintf(command, sizeof command, "addr2line -f -C -e '%s' %#lx 2>/dev/null",
                      info.dli_fname,
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) -
                                                 reinterpret_cast<uintptr_t>(info.dli_fbase) - 1));
        if (FILE* pipe = popen(command, "r")) {
            char line[1024];
            if (std::fgets(line, sizeof line, pipe)) {
                name = line;
                while (!name.empty() && name.back() == '\n') name.pop_back();
            }
            pclose(pipe);
        }
    }
    // Templates make names long; the head is enough to tell the place.
    if (name.size() > 110) name = name.substr(0, 110) + "...";
    return names[address] = name;
}

void Report() {
    std::sort(records.begin(), records.end(),
              [](const TRecord& a, const TRecord& b) { return a.WallMs > b.WallMs; });
    std::printf("deliveries of 15 ms or more: %zu\n", records.size());
    // The longest completion messages and the longest of the rest, each with its stacks.
    std::vector<const TRecord*> shown;
    for (int pass = 0; pass < 2; ++pass) {
        int n = 0;
        for (const TRecord& r : records)
            if ((r.Type == TCheckDoneEvent::EventType()) == (pass == 0) && n++ < 6)
                shown.push_back(&r);
    }
    for (const TRecord* record : shown) {
        const TRecord& r = *record;
        std::printf(
            "  %.1f ms wall, %.1f ms processor: type %d to %s, reaped %d, threads made %d, "
            "done %d\n",
            r.WallMs, r.CpuMs, r.Type, r.Receiver.c_str(), r.Reaped, r.ThreadsMade, r.Done);
        // Each sample's innermost frames up to the first of the program's own.
        std::map<std::string, int> places;
        for (const TSample& s : r.Stacks) {
            std::string place;
            // Every frame up to the second of the program's own (the signal's two skipped).
            for (int f = 2, own = 0; f < s.Depth && own < 2; ++f) {
                std::string name = Name(s.Frames[f]);
                if (name.find("zv::") != std::string::npos) ++own;
                place += (place.empty() ? "" : " < ") + name;
            }
            ++places[place];
        }
        for (const auto& [place, count] : places)
            std::printf("      %2dx %s\n", count, place.c_str());
    }
    records.clear();
}
}  // namespace blame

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
        const bool blaming = blame::enabled.load();
        int64_t cpu = 0;
        int doneBefore = Work.DoneNum, madeBefore = blame::threadsMade.load();
        if (blaming) {
            blame::samples.store(0);
            cpu = blame::CpuNs();
            blame::deliveryStart.store(blame::NowNs());
        }
        bool result = QApplication::notify(receiver, event);
        const auto took = std::chrono::steady_clock::now() - start;
        if (blaming) {
            blame::deliveryStart.store(0);
            cpu = blame::CpuNs() - cpu;
            if (took >= 15ms && blame::records.size() < 1000) {
                blame::TRecord r;
                r.WallMs = std::chrono::duration<double, std::milli>(took).count();
                r.CpuMs = static_cast<double>(cpu) / 1e6;
                r.Type = type;
                r.Receiver = className;
                r.Done = Work.DoneNum;
                r.Reaped = Work.DoneNum - doneBefore;
                r.ThreadsMade = blame::threadsMade.load() - madeBefore;
                const int n = blame::samples.load(std::memory_order_acquire);
                r.Stacks.assign(blame::sampleBuf, blame::sampleBuf + n);
                blame::records.push_back(std::move(r));
            }
        }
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
    zv::PrepareDescriptorsForChecks();  // as the program's main does
    TTimedApplication app(argc, argv);
    const int folders = 1000, perFolder = 100, checked = 20000;
    int threads = 100;      // --threads N: workers at once (the program's default is 10)
    bool blaming = false;   // --blame: the longest deliveries of the check and their stacks
    bool fillOnly = false;  // --fill-only: the first fill, then exit (for a profile of it)
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::clamp(std::atoi(argv[i + 1]), 1, 100);
        if (std::strcmp(argv[i], "--blame") == 0) blaming = true;
        if (std::strcmp(argv[i], "--fill-only") == 0) fillOnly = true;
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "bench_gui [--threads N] [--blame] [--fill-only]\n"
                "  --threads N  workers at once during the check (1-100, default 100)\n"
                "  --blame      the check's event deliveries of 15 ms or more: wall and\n"
                "               processor time, entries reaped, threads made, sampled stacks\n"
                "  --fill-only  the first recursive fill only (to profile it)\n");
            return 0;
        }
    }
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
    if (blaming) {
        blame::Start();
        app.Timing = true;
    }
    timer.start();
    form.CheckBoxRecursive->click();  // scans all folders and fills the list
    QApplication::processEvents();
    while (form.Scanning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double firstFill = Seconds(timer);
    worstFillGap = std::max(worstFillGap, fillGap.nsecsElapsed());
    if (blaming) {
        app.Timing = false;
        blame::Stop();
        std::printf("the first fill's ");
        blame::Report();
    }
    fillTick.stop();
    const int rows = form.ListView->Model()->Count();
    if (fillOnly) {
        std::printf("rows listed:                 %d\n", rows);
        std::printf("fill, scanning 1000 folders: %.3f s, longest block %.1f ms\n", firstFill,
                    static_cast<double>(worstFillGap) / 1e6);
        form.CloseRoot();
        return 0;
    }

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

    // What the check command does per entry before the engine starts, alone: the selected
    // rows and the queue.
    QElapsedTimer queueTimer;
    queueTimer.start();
    {
        Work.ClearQueue();
        for (int row : form.ListView->SelectedRows()) Work.AddItem(model->Row(row)->Data());
        Work.ClearQueue();
    }
    const double queueing = Seconds(queueTimer);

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
    // Counts the worker threads made (the seam is asked before each), for --blame.
    Work.ThreadFault = [] {
        blame::threadsMade.fetch_add(1);
        return false;
    };
    if (blaming) blame::Start();
    TPing ping;
    tick.start();
    gap.start();
    ping.Start();
    app.Timing = true;
    app.exec();
    app.Timing = false;
    if (blaming) blame::Stop();
    Work.ThreadFault = nullptr;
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
    std::printf(
        "the check command itself (queueing, first workers): %.1f ms (queueing the %d alone: "
        "%.1f ms)\n",
        startCommand * 1e3, checked, queueing * 1e3);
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

    if (blaming) {
        std::printf("the check's ");
        blame::Report();
    }

    form.CloseRoot();
    return 0;
}
