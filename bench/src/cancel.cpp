// How fast Stop ends a check whose 100 probes all wait on a server that never answers.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "check/work.h"
#include "loopback_server.h"
#include "settings/option.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Probes = 100;
constexpr int Waiting = 100;  // queued behind them, dropped by Stop
constexpr int Rounds = 10;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main() {
    zvbench::TLoopbackServer server(4, std::chrono::milliseconds(0));
    // With as many threads as probes, the first 100 entries can all be in flight at once while the
    // other 100 stay queued.
    zv::Option.ThreadMaxNum = Probes;
    zv::Option.CheckTimeOut = 30;
    zv::Option.OffAutoSaveResult = true;

    std::vector<std::unique_ptr<zv::TURLInfo>> entries;
    // The queue is given raw pointers to these entries, so the vector has to outlive every round;
    // the same 200 entries are queued again each time.
    for (int i = 0; i < Probes + Waiting; ++i) {
        auto e = std::make_unique<zv::TURLInfo>();
        e->IsURL = 1;
        e->URL = server.Origin(static_cast<size_t>(i)) + "/hang/" + std::to_string(i);
        e->IsHTTP = true;
        e->Attr = 1;  // never written
        entries.push_back(std::move(e));
    }

    // Without EFD_NONBLOCK a read blocks while the counter is zero; otherwise it returns the sum
    // of the writes and resets it, so one read can stand for several messages.
    const int wake = eventfd(0, EFD_CLOEXEC);
    zv::Work.Notify = [wake](int, int, int) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
    };

    std::vector<double> stopCall, reaped;
    for (int round = 0; round < Rounds; ++round) {
        zv::Work.ClearQueue();
        for (auto& e : entries) zv::Work.AddItem(e.get());
        // The server's counter runs on across rounds, so each round counts from a baseline taken
        // before Start can send anything.
        const long before = server.Count().requests.load();
        if (!zv::Work.Start(zv::CheckConfigOf(zv::Option, zv::CheckModeSelection))) {
            std::fprintf(stderr, "the check did not start\n");
            return 1;
        }
        // Every probe has sent its request and now waits for an answer that never comes. A
        // Pump makes a few threads at a time and sends itself a message for the rest, so the
        // messages are handled meanwhile, as the front ends do.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Requests arrive without a message to wake on, so poll waits at most 1 ms before the
        // count is looked at again; a bare read could block past the deadline.
        while (server.Count().requests.load() - before < Probes && Clock::now() < deadline) {
            pollfd ready{wake, POLLIN, 0};
            uint64_t messages = 0;
            if (poll(&ready, 1, 1) == 1 &&
                read(wake, &messages, sizeof messages) == sizeof messages)
                for (uint64_t i = 0; i < messages; ++i) zv::Work.Pump();
        }
        if (server.Count().requests.load() - before < Probes) {
            std::fprintf(stderr, "only %ld requests arrived\n",
                         server.Count().requests.load() - before);
            return 1;
        }

        const auto t0 = Clock::now();
        zv::Work.Stop();
        const auto t1 = Clock::now();
        bool over = false;
        while (!over) {
            uint64_t messages = 0;
            if (read(wake, &messages, sizeof messages) != sizeof messages) continue;
            // One Pump per message until one returns true: if the read gave 5 and the third Pump
            // ends the check, the last 2 are dropped.
            for (uint64_t i = 0; i < messages && !over; ++i) over = zv::Work.Pump();
        }
        const auto t2 = Clock::now();
        zv::Work.Finish();
        stopCall.push_back(Ms(t1 - t0));
        reaped.push_back(Ms(t2 - t0));
    }
    // Cleared before wake is closed, as the lambda holds the descriptor's number and a later write
    // could reach whatever reuses it.
    zv::Work.Notify = nullptr;

    // Sorted, front is the minimum and back the maximum; of 10 rounds index 5 is taken, the upper
    // of the two middle values.
    std::sort(stopCall.begin(), stopCall.end());
    std::sort(reaped.begin(), reaped.end());
    std::printf("%d probes waiting on a silent server (+%d queued), %d rounds\n", Probes, Waiting,
                Rounds);
    std::printf("Stop() call:            min %.1f ms, median %.1f ms, max %.1f ms\n",
                stopCall.front(), stopCall[stopCall.size() / 2], stopCall.back());
    std::printf("every worker reaped in: min %.1f ms, median %.1f ms, max %.1f ms (target 200)\n",
                reaped.front(), reaped[reaped.size() / 2], reaped.back());
    close(wake);
    // The slowest round decides the exit code: 200.0 ms passes, 200.1 fails.
    return reaped.back() <= 200.0 ? 0 : 1;
}
