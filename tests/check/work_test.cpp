#include "check/work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "check/probe.h"
#include "check/results.h"
#include "settings/option.h"
#include "support/fakeprobe.h"
#include "support/fakeservices.h"
#include "support/fakeview.h"
#include "support/favtree.h"
#include "support/http_server.h"
#include "support/optionscope.h"

namespace zv {
namespace {

using zv::test::TOptionScope;

using namespace std::chrono_literals;
constexpr auto Patience = 10s;  // only reached when something is broken

// The main thread's message queue.
class MessageQueue {
public:
    void Post(int msg, int wparam, int lparam) {
        std::lock_guard lock(m_);
        if (msg == WM_APP_CHECKDONE && wparam == CheckDoneParam && lparam == CheckDoneParam)
            ++pending_;
        else
            ++foreign_;
        arrived_.notify_all();
    }
    // Waits until at least n completion messages are pending.
    bool WaitPending(int n) {
        std::unique_lock lock(m_);
        return arrived_.wait_for(lock, Patience, [&] { return pending_ >= n; });
    }
    // Takes one message, waiting for it.
    bool Take() {
        std::unique_lock lock(m_);
        if (!arrived_.wait_for(lock, Patience, [&] { return pending_ > 0; })) return false;
        --pending_;
        return true;
    }
    int Pending() {
        std::lock_guard lock(m_);
        return pending_;
    }
    int Foreign() {
        std::lock_guard lock(m_);
        return foreign_;
    }

private:
    std::mutex m_;
    std::condition_variable arrived_;
    int pending_ = 0, foreign_ = 0;
};

class WorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        Option.ThreadMaxNum = 10;
        Option.AllowUseGET = true;
        Option.CheckEndProcType = 1;
        Option.CheckEndSound = "done.wav";
        Work.Notify = [this](int msg, int w, int l) { queue_.Post(msg, w, l); };
        Work.ClearQueue();
    }

    void TearDown() override {
        // Leave no check behind for the next test, whatever failed.
        probe_.ReleaseAll();
        Work.Stop();
        while (Work.Busy) {
            if (!queue_.Take()) break;
            Work.HandleCompletion();
        }
        Work.ClearQueue();
        Work.Notify = nullptr;
        Work.ThreadFault = nullptr;
        Work.EndedFault = nullptr;
        Work.ThreadEndFault = nullptr;
    }

    // The check of the options as they are now.
    static bool Start(int32_t mode) { return Work.Start(CheckConfigOf(Option, mode)); }

    // Entries with a listed row each, titled "e0", "e1", ...
    void MakeEntries(int n) {
        for (int i = 0; i < n; ++i) {
            auto entry = std::make_unique<TURLInfo>();
            entry->IsURL = 1;
            entry->Title = "e" + std::to_string(i);
            entry->URL = "http://example.invalid/" + entry->Title;
            auto row = std::make_unique<test::FakeRow>(entry.get());
            entry->Item = row.get();
            entries_.push_back(std::move(entry));
            rows_.push_back(std::move(row));
        }
    }
    void QueueAll() {
        Work.ClearQueue();
        for (auto& e : entries_) Work.AddItem(e.get());
    }
    std::string Verdict(int i) { return rows_[i]->SubItem(VerdictColumn - 1); }
    // Results of an earlier check, stored and shown.
    void GiveEarlierResults() {
        for (size_t i = 0; i < entries_.size(); ++i) {
            entries_[i]->Stat = StatInvalid;
            entries_[i]->HTTPStat = 404;
            entries_[i]->HTTPStatText = "Not Found";
            entries_[i]->Server = "old";
            entries_[i]->CheckDate = 45000.5;
            rows_[i]->Update();
        }
    }
    void ExpectEarlierResults(int i) {
        EXPECT_EQ(entries_[i]->Stat, StatInvalid) << i;
        EXPECT_EQ(entries_[i]->HTTPStat, 404) << i;
        EXPECT_EQ(entries_[i]->HTTPStatText, "Not Found") << i;
        EXPECT_EQ(entries_[i]->Server, "old") << i;
        EXPECT_EQ(entries_[i]->CheckDate, 45000.5) << i;
        EXPECT_EQ(Verdict(i), "無効") << i;
    }
    // Thread creations fail on the attempts (counted from 1) for which fails(n) is true.
    template <typename F>
    void FailThreads(F fails) {
        Work.ThreadFault = [fails, n = 0]() mutable { return fails(++n); };
    }

    // One completion handler run: true when the check ended (Finish has run).
    bool HandleOne() {
        EXPECT_TRUE(queue_.Take()) << "no completion message arrived";
        return Work.HandleCompletion();
    }
    // Until no probe runs (the running ones all handed back), whatever the messages.
    static bool WaitAllEnded() {
        const auto until = std::chrono::steady_clock::now() + Patience;
        while (Work.LastDeadline() != 0)
            if (std::chrono::steady_clock::now() > until)
                return false;
            else
                std::this_thread::yield();
        return true;
    }
    void RunToEnd() {
        while (Work.Busy) {
            ASSERT_TRUE(queue_.Take()) << "the check did not end";
            Work.HandleCompletion();
        }
    }

    static constexpr int VerdictColumn = test::FakeRow::VerdictColumn;

    test::TFakeProbe probe_;  // in place of the probe for the fixture's life
    MessageQueue queue_;
    test::FakeServices services_;
    std::vector<std::unique_ptr<TURLInfo>> entries_;
    std::vector<std::unique_ptr<test::FakeRow>> rows_;

private:
    TOptionScope options_;  // every test starts from and leaves the same options
};

TEST_F(WorkTest, OneThreadProbesStrictlyInListOrder) {
    Option.ThreadMaxNum = 1;
    MakeEntries(5);
    QueueAll();
    ASSERT_TRUE(Start(1));
    RunToEnd();

    EXPECT_EQ(probe_.Calls(),
              (std::vector<std::string>{"e0 HEAD", "e1 HEAD", "e2 HEAD", "e3 HEAD", "e4 HEAD"}));
    EXPECT_EQ(probe_.MaxRunning(), 1);
    EXPECT_EQ(Work.DoneNum, 0);  // Finish cleared the counters
    EXPECT_EQ(queue_.Pending(), 0);
    EXPECT_EQ(queue_.Foreign(), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Verdict(i), "有効");
}

// The last deadline is that of the worker created last: the time-out's multiple after it.
TEST_F(WorkTest, LastDeadlineFollowsTheRunningWorkers) {
    constexpr double second = 1.0 / (24 * 60 * 60);
    Option.ThreadMaxNum = 2;
    Option.CheckTimeOut = 20;
    MakeEntries(3);
    probe_.GateAll();
    QueueAll();
    EXPECT_EQ(Work.LastDeadline(), 0);
    ASSERT_TRUE(Start(1));
    ASSERT_EQ(Work.RunList.size(), 2u);
    // Start times as if the workers had been made 5 and 7 seconds into the check.
    Work.RunList[0]->StartedDays = 5 * second;
    Work.RunList[1]->StartedDays = 7 * second;
    EXPECT_NEAR(Work.LastDeadline(), (7 + ProbeDeadlineFactor * 20) * second, 1e-9);
    Work.StartTime = 45000.5;
    Work.DoneNum = 1;  // the progress text counts the deadline
    EXPECT_EQ(Work.ProgressText(45000.5 + 10 * second), "1/3 残 0分57秒");
    Work.DoneNum = 0;
    probe_.ReleaseAll();
    RunToEnd();
    EXPECT_EQ(Work.LastDeadline(), 0);
}

TEST_F(WorkTest, StartStartsEveryWorkerAndShowsCheckingBeforeAnyProbeEnds) {
    MakeEntries(3);
    for (int i = 0; i < 3; ++i) rows_[i]->Update();  // unchecked: "----"
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(1));

    EXPECT_TRUE(Work.Busy);
    EXPECT_NE(Work.Session.load(), nullptr);
    EXPECT_EQ(Work.RunList.size(), 3u);
    EXPECT_TRUE(Work.WaitList.empty());
    ASSERT_TRUE(probe_.WaitRunning(3));
    EXPECT_EQ(probe_.Ended(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Verdict(i), "チェック中");

    probe_.ReleaseAll();
    RunToEnd();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Verdict(i), "有効");
}

// Workers that end before the main thread looks send one message between them, and each
// takes the next entry itself: the Pump reaps both and shows what they started.
TEST_F(WorkTest, OneMessageForWorkersThatFinishedTogether) {
    Option.ThreadMaxNum = 2;
    MakeEntries(4);
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(1));
    ASSERT_TRUE(probe_.WaitRunning(2));

    probe_.Release(*entries_[0]);
    probe_.Release(*entries_[1]);
    ASSERT_TRUE(probe_.WaitCalls(4));  // e2 and e3 began in their place, without a Pump
    EXPECT_EQ(queue_.Pending(), 1);

    EXPECT_FALSE(HandleOne());
    EXPECT_EQ(Work.DoneNum, 2);
    EXPECT_EQ(Work.RunList.size(), 2u);
    EXPECT_TRUE(Work.WaitList.empty());
    EXPECT_EQ(Verdict(0), "有効");
    EXPECT_EQ(Verdict(1), "有効");
    EXPECT_EQ(Verdict(2), "チェック中");
    EXPECT_EQ(Verdict(3), "チェック中");
    EXPECT_EQ(queue_.Pending(), 0);

    // A late or extra message finds nothing to reap.
    EXPECT_FALSE(Work.HandleCompletion());
    EXPECT_EQ(Work.DoneNum, 2);

    probe_.ReleaseAll();
    RunToEnd();
    EXPECT_EQ(probe_.Ended(), 4);
    EXPECT_EQ(probe_.OnMainThread(), 0);
}

// A worker whose entry has ended takes the next one itself, as the queue orders them and
// the per-host cap allows, before the main thread has seen its message.
TEST_F(WorkTest, WorkerTakesTheNextEntryItselfInQueueOrderWithinThePerHostCap) {
    MakeEntries(6);
    const char* hosts[] = {"a", "a", "b", "a", "c", "b"};
    for (int i = 0; i < 6; ++i)
        entries_[i]->URL = std::string("http://") + hosts[i] + ".invalid/" + entries_[i]->Title;
    probe_.GateAll();
    QueueAll();
    TCheckConfig config = CheckConfigOf(Option, CheckModeSelection);
    config.ThreadMax = 2;
    config.PerHostMax = 1;
    ASSERT_TRUE(Work.Start(config));
    ASSERT_TRUE(probe_.WaitRunning(2));
    // The two first are taken in order but start on two threads at once, in either order.
    std::vector<std::string> first = probe_.Calls();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"e0 HEAD", "e2 HEAD"}));

    // Each ends in turn; no message is handled in between.
    const struct {
        int release;
        const char* starts;  // the entry the freed worker takes
    } steps[] = {
        {0, "e1 HEAD"},  // host a has room again: e1 comes before e3, e4 and e5
        {2, "e4 HEAD"},  // b is free, but e5 waits behind e4 (c), and a runs e1
        {1, "e3 HEAD"},
        {4, "e5 HEAD"},
    };
    size_t calls = 2;
    for (const auto& step : steps) {
        probe_.Release(*entries_[step.release]);
        ASSERT_TRUE(probe_.WaitCalls(++calls)) << step.starts;
        EXPECT_EQ(probe_.Calls().back(), step.starts);
    }
    EXPECT_EQ(Work.DoneNum, 0);  // nothing reaped yet
    probe_.ReleaseAll();
    RunToEnd();
    EXPECT_EQ(probe_.MaxRunning(), 2);
    EXPECT_EQ(probe_.OnMainThread(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Verdict(i), "有効") << i;
}

// However the messages fall, every entry is reaped once: DoneNum and EntryDone count each
// entry once, and the check ends when the last has been.
TEST_F(WorkTest, CoalescedMessagesCountEveryEntryOnce) {
    MakeEntries(300);
    QueueAll();
    std::map<const TURLInfo*, int> seen;
    std::vector<int32_t> doneAtEach;
    TCheckConfig config = CheckConfigOf(Option, CheckModeSelection);
    config.ThreadMax = 8;
    config.EntryDone = [&](TURLInfo& entry, const TProbeTrace&) {
        ++seen[&entry];
        doneAtEach.push_back(Work.DoneNum);
    };
    ASSERT_TRUE(Work.Start(config));
    int messages = 0;
    while (Work.Busy) {
        ASSERT_TRUE(queue_.Take()) << "the check did not end";
        ++messages;
        Work.HandleCompletion();
    }
    EXPECT_EQ(seen.size(), 300u);
    for (const auto& [entry, n] : seen) EXPECT_EQ(n, 1) << entry->Title;
    ASSERT_EQ(doneAtEach.size(), 300u);
    for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(doneAtEach[static_cast<size_t>(i)], i);
    EXPECT_LE(messages, 300);
}

TEST_F(WorkTest, StopDropsTheWaitingAndEndsTheRunningWithoutEndAction) {
    Option.ThreadMaxNum = 2;
    MakeEntries(7);
    for (auto& e : entries_) {
        e->Stat = StatValid;
        e->HTTPStat = 200;
    }
    for (int i = 0; i < 7; ++i) rows_[i]->Update();
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(0));
    ASSERT_TRUE(probe_.WaitRunning(2));

    Work.Stop();
    EXPECT_TRUE(Work.WaitList.empty());
    EXPECT_EQ(Work.Session.load(), nullptr);
    EXPECT_EQ(Work.CheckMode, 2);
    EXPECT_TRUE(Work.Busy);  // until the last worker has been reaped
    EXPECT_EQ(Work.DoneNum, 0);

    RunToEnd();
    EXPECT_FALSE(Work.Busy);
    EXPECT_TRUE(Work.RunList.empty());
    // The running ones had no answer yet, so they keep their results as the waiting ones do.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(entries_[i]->Stat, StatValid) << i;
        EXPECT_EQ(entries_[i]->HTTPStat, 200) << i;
        EXPECT_EQ(Verdict(i), "有効") << i;
    }
    const auto calls = probe_.Calls();  // the two run at once, in either order
    EXPECT_EQ(std::set<std::string>(calls.begin(), calls.end()),
              (std::set<std::string>{"e0 HEAD", "e1 HEAD"}));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(services_.Calls.empty());
}

TEST_F(WorkTest, StoppedWorkerDoesNotRetryWithGet) {
    MakeEntries(1);
    probe_.SetPlan(*entries_[0], {405, 200, true});
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(1));
    ASSERT_TRUE(probe_.WaitRunning(1));
    Work.Stop();  // HEAD has its 405 already; a GET now could only fail
    RunToEnd();
    EXPECT_EQ(probe_.Calls(), (std::vector<std::string>{"e0 HEAD"}));
    EXPECT_EQ(entries_[0]->HTTPStat, 405);
}

// With the real probe: a stop before the status line keeps what the entry had before the
// check, in memory and in its file. For a GET retry that is the HEAD's answer, which its
// own save has already stored.
TEST_F(WorkTest, StopBeforeTheAnswerKeepsTheEarlierResultInMemoryAndInTheFile) {
    Option.ThreadMaxNum = 2;
    Option.CheckTimeOut = 30;
    Option.OffAutoSaveResult = false;
    Work.Probe = ProbeURL;
    Work.Cancel = CancelWorker;
    test::THttpServer server;
    test::TResponse silent;
    silent.NeverAnswer = true;
    server.Route("/slow", silent);
    server.Route("HEAD", "/nohead", test::Reply(405, "Method Not Allowed"));
    server.Route("GET", "/nohead", silent);
    test::TempFavorites fav;
    const std::string valid = test::TempFavorites::ResultSection(200, "OK", -1, "old", "", 0, 0,
                                                                 StatValid, "2024/01/02 3:04:05");
    MakeEntries(2);
    const std::string names[] = {"slow", "nohead"};
    for (int i = 0; i < 2; ++i) {
        TURLInfo& e = *entries_[i];
        e.URL = server.Url("/" + names[i]);
        e.SetPath(fav.Shortcut(names[i] + ".url", e.URL, valid));
        e.Attr = 0;  // writable
        LoadResult(e);
        ASSERT_EQ(e.Stat, StatValid);
    }
    const std::string slowBefore = fav.Read("slow.url");
    QueueAll();
    ASSERT_TRUE(Start(1));
    ASSERT_TRUE(server.WaitForRequests(3, Patience));  // both HEADs and the GET retry
    Work.Stop();
    RunToEnd();

    const TCheckResult slow = entries_[0]->LockedResult();
    EXPECT_EQ(slow.Stat, StatValid);
    EXPECT_EQ(slow.HTTPStat, 200);
    EXPECT_EQ(slow.Server, "old");
    EXPECT_GT(slow.CheckDate, 0);
    EXPECT_EQ(Verdict(0), "有効");
    EXPECT_EQ(fav.Read("slow.url"), slowBefore);

    const TCheckResult nohead = entries_[1]->LockedResult();
    EXPECT_EQ(nohead.Stat, StatInvalid);
    EXPECT_EQ(nohead.HTTPStat, 405);
    EXPECT_EQ(Verdict(1), "無効");
    const std::string stored = fav.Read("nohead.url");
    EXPECT_NE(stored.find("HTTPStat=405\r\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\nStat=-1\r\n"), std::string::npos) << stored;
}

// The GET retry is part of the entry's probe: it ends by the deadline that the HEAD began
// (three time-outs, 3 s). Each answer comes 600 ms after its request, well within the
// time-out: the HEAD's 405, then the GET's way through four redirects to a 200, which
// would come 3.6 s after the HEAD went out.
TEST_F(WorkTest, GetRetryEndsByTheDeadlineThatTheHeadBegan) {
    Option.CheckTimeOut = 1;
    Option.OffAutoSaveResult = true;
    Work.Probe = ProbeURL;
    Work.Cancel = CancelWorker;
    test::THttpServer server;
    auto later = [](test::TResponse r) {
        r.Delay = 600ms;
        return r;
    };
    server.Route("HEAD", "/a", later(test::Reply(405, "Method Not Allowed")));
    server.Route("GET", "/a", later(test::Redirect(301, "/g1")));
    for (int i = 1; i < 4; ++i)
        server.Route("/g" + std::to_string(i),
                     later(test::Redirect(301, "/g" + std::to_string(i + 1))));
    server.Route("/g4", later(test::Reply(200, "OK")));
    MakeEntries(1);
    entries_[0]->URL = server.Url("/a");
    QueueAll();
    ASSERT_TRUE(Start(1));
    RunToEnd();

    EXPECT_EQ(entries_[0]->Stat, StatNoResponse);
    EXPECT_EQ(entries_[0]->HTTPStat, 0);
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Method, "HEAD");
    EXPECT_EQ(requests[1].Method, "GET");
    // Request k goes out 600 ms after request k - 1 at the earliest: five by the deadline.
    EXPECT_LE(requests.size(), 5u);
}

TEST_F(WorkTest, EndActionRunsOnceForAListWideCheckEvenWithLateMessages) {
    Option.ThreadMaxNum = 3;
    MakeEntries(3);
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(0));
    probe_.ReleaseAll();
    ASSERT_TRUE(WaitAllEnded());  // every worker has finished before any message is handled
    EXPECT_EQ(queue_.Pending(), 1);

    EXPECT_TRUE(HandleOne());  // reaps all three and ends the check
    EXPECT_EQ(services_.Calls, std::vector<std::string>{"PlaySoundFile done.wav"});
    // Late messages (a worker's that the main thread got to after its entry was reaped).
    EXPECT_FALSE(Work.HandleCompletion());
    EXPECT_FALSE(Work.HandleCompletion());
    EXPECT_FALSE(Work.Busy);
    EXPECT_EQ(services_.Calls.size(), 1u);
    // A stray second Finish of the ended check does nothing either.
    Work.Finish();
    EXPECT_EQ(services_.Calls.size(), 1u);
}

TEST_F(WorkTest, LateMessagesOfAnEndedCheckDoNotEndTheNextOne) {
    Option.ThreadMaxNum = 3;
    MakeEntries(3);
    QueueAll();
    ASSERT_TRUE(Start(0));
    RunToEnd();
    ASSERT_EQ(services_.Calls.size(), 1u);
    // Two messages of the first check are still queued when the next one starts.
    queue_.Post(WM_APP_CHECKDONE, CheckDoneParam, CheckDoneParam);
    queue_.Post(WM_APP_CHECKDONE, CheckDoneParam, CheckDoneParam);

    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(0));
    ASSERT_TRUE(probe_.WaitRunning(3));
    EXPECT_FALSE(HandleOne());
    EXPECT_FALSE(HandleOne());
    EXPECT_TRUE(Work.Busy);
    EXPECT_EQ(Work.RunList.size(), 3u);
    EXPECT_EQ(Work.DoneNum, 0);
    EXPECT_EQ(services_.Calls.size(), 1u);

    probe_.ReleaseAll();
    RunToEnd();
    EXPECT_EQ(Work.DoneNum, 0);  // Finish cleared it
    EXPECT_EQ(services_.Calls,
              (std::vector<std::string>{"PlaySoundFile done.wav", "PlaySoundFile done.wav"}));
}

TEST_F(WorkTest, SelectionCheckRunsNoEndAction) {
    MakeEntries(2);
    QueueAll();
    ASSERT_TRUE(Start(1));
    RunToEnd();
    EXPECT_TRUE(services_.Calls.empty());
}

TEST_F(WorkTest, StartWhileBusyReturnsTrueAndChangesNothing) {
    Option.ThreadMaxNum = 1;
    MakeEntries(2);
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(0));
    ASSERT_TRUE(probe_.WaitRunning(1));
    const double startTime = Work.StartTime;
    TSession* session = Work.Session;

    EXPECT_TRUE(Start(1));
    EXPECT_EQ(Work.CheckMode, 0);
    EXPECT_EQ(Work.StartTime, startTime);
    EXPECT_EQ(Work.Session.load(), session);
    EXPECT_EQ(Work.RunList.size(), 1u);
    EXPECT_EQ(Work.WaitList.size(), 1u);
    EXPECT_EQ(Work.TotalNum, 2);

    probe_.ReleaseAll();
    RunToEnd();
    EXPECT_EQ(probe_.Calls(), (std::vector<std::string>{"e0 HEAD", "e1 HEAD"}));
}

TEST_F(WorkTest, StartWithEmptyQueueReturnsFalse) {
    Work.ClearQueue();
    EXPECT_FALSE(Start(0));
    EXPECT_FALSE(Work.Busy);
    EXPECT_EQ(Work.Session.load(), nullptr);
    EXPECT_FALSE(Work.Pump());  // no check: a stray message does nothing
    EXPECT_TRUE(services_.Calls.empty());
}

TEST_F(WorkTest, WorkerThatCannotBeCreatedWaitsForTheNextCompletion) {
    Option.ThreadMaxNum = 3;
    MakeEntries(5);
    GiveEarlierResults();
    FailThreads([](int n) { return n == 2; });  // the second worker, for e1
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(0));

    // Start returned at once (the gated probes block until released) and probed nothing
    // itself; e1 waits at the head of the queue with its old results.
    ASSERT_TRUE(probe_.WaitRunning(1));
    EXPECT_EQ(probe_.OnMainThread(), 0);
    ASSERT_EQ(Work.RunList.size(), 1u);
    ASSERT_EQ(Work.WaitList.size(), 4u);
    EXPECT_EQ(Work.WaitList.front(), entries_[1].get());
    ExpectEarlierResults(1);
    EXPECT_EQ(Verdict(0), "チェック中");

    probe_.Release(*entries_[0]);
    EXPECT_FALSE(HandleOne());  // reaps e0, e1 on its worker, e2 and e3 on new ones
    EXPECT_EQ(Work.RunList.size(), 3u);
    EXPECT_EQ(Work.WaitList.front(), entries_[4].get());
    EXPECT_EQ(Verdict(1), "チェック中");

    probe_.ReleaseAll();
    RunToEnd();
    EXPECT_EQ(probe_.Ended(), 5);
    EXPECT_EQ(probe_.OnMainThread(), 0);
    EXPECT_EQ(Work.UncheckedNum, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Verdict(i), "有効");
    EXPECT_EQ(services_.Calls.size(), 1u);
}

TEST_F(WorkTest, NoThreadToBeHadEndsTheCheckAsAStoppedOne) {
    // At Start: nothing runs, so the check ends before it began.
    MakeEntries(3);
    GiveEarlierResults();
    FailThreads([](int) { return true; });
    QueueAll();
    EXPECT_FALSE(Start(0));
    EXPECT_FALSE(Work.Busy);
    EXPECT_EQ(Work.Session.load(), nullptr);
    EXPECT_EQ(Work.UncheckedNum, 3);
    EXPECT_TRUE(probe_.Calls().empty());
    for (int i = 0; i < 3; ++i) ExpectEarlierResults(i);

    EXPECT_TRUE(services_.Calls.empty());  // no end-of-check action for an incomplete check

    // One thread is enough: it takes every entry in turn, and the check is complete.
    Option.ThreadMaxNum = 3;
    FailThreads([](int n) { return n > 1; });
    QueueAll();
    ASSERT_TRUE(Start(0));
    RunToEnd();
    EXPECT_EQ(Work.UncheckedNum, 0);
    EXPECT_EQ(probe_.Calls(), (std::vector<std::string>{"e0 HEAD", "e1 HEAD", "e2 HEAD"}));
    EXPECT_EQ(probe_.MaxRunning(), 1);
    EXPECT_EQ(probe_.OnMainThread(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Verdict(i), "有効");
    EXPECT_EQ(services_.Calls.size(), 1u);
}

// The options dialog may change Option while a check runs: the check keeps the settings
// it started with, also for the workers it creates later.
TEST_F(WorkTest, OptionsChangedDuringACheckDoNotReachIt) {
    Option.ThreadMaxNum = 1;
    Option.InitCheckClear = 1;
    MakeEntries(2);
    GiveEarlierResults();
    for (auto& e : entries_) {
        e->Size = 1234;
        probe_.SetPlan(*e, {405, 200});
    }
    QueueAll();
    ASSERT_TRUE(Start(1));
    Option.AllowUseGET = false;
    Option.InitCheckClear = 0;
    RunToEnd();
    EXPECT_EQ(probe_.Calls(), (std::vector<std::string>{"e0 HEAD", "e0 GET", "e1 HEAD", "e1 GET"}));
    for (auto& e : entries_) {
        EXPECT_EQ(e->Stat, StatValid);
        EXPECT_EQ(e->Size, -1) << "cleared as the check's settings say";
        EXPECT_EQ(e->Server, "");
    }
}

// So does the number of probes at once: the workers created later keep to the check's own.
TEST_F(WorkTest, ThreadCountChangedDuringACheckDoesNotReachIt) {
    Option.ThreadMaxNum = 1;
    MakeEntries(3);
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(1));
    ASSERT_TRUE(probe_.WaitRunning(1));
    Option.ThreadMaxNum = 10;
    probe_.Release(*entries_[0]);
    EXPECT_FALSE(HandleOne());
    EXPECT_EQ(Work.RunList.size(), 1u);
    EXPECT_EQ(Work.WaitList.size(), 1u);
    probe_.ReleaseAll();
    RunToEnd();
    EXPECT_EQ(probe_.MaxRunning(), 1);
}

// The worker threads are made as entries need them and serve the whole check: never
// more than the probes at once, however many entries there are.
TEST_F(WorkTest, AThreadServesManyEntries) {
    Option.ThreadMaxNum = 4;
    MakeEntries(200);
    int created = 0;
    Work.ThreadFault = [&created] {
        ++created;  // main thread only, as every Pump
        return false;
    };
    QueueAll();
    ASSERT_TRUE(Start(1));
    RunToEnd();
    EXPECT_EQ(probe_.Ended(), 200);
    EXPECT_LE(created, 4);
    EXPECT_LE(probe_.MaxRunning(), 4);
    EXPECT_EQ(probe_.OnMainThread(), 0);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(Verdict(i), "有効") << i;
}

// A Pump makes a few threads at a time (a hundred at once held the window's loop), and
// sends itself a message for the rest: with every probe waiting, all ThreadMax still run.
TEST_F(WorkTest, ThreadsAreMadeAFewAPumpUntilThreadMaxRun) {
    Option.ThreadMaxNum = 40;
    MakeEntries(60);
    int created = 0;
    Work.ThreadFault = [&created] {
        ++created;
        return false;
    };
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(1));
    EXPECT_LE(created, 16);
    EXPECT_EQ(queue_.Pending(), 1);  // the Pump's own, no probe has ended
    while (created < 40 && queue_.Pending() > 0) HandleOne();
    EXPECT_EQ(created, 40);
    ASSERT_TRUE(probe_.WaitRunning(40));
    EXPECT_EQ(probe_.MaxRunning(), 40);
    probe_.ReleaseAll();
    RunToEnd();
    EXPECT_EQ(probe_.Ended(), 60);
    EXPECT_EQ(created, 40);
}

// The threads of this process, as the system counts them.
size_t ProcessThreads() {
    using std::filesystem::directory_iterator;
    return static_cast<size_t>(
        std::distance(directory_iterator("/proc/self/task"), directory_iterator{}));
}

// Writer threads are made only for a check that saves: one that saves nothing runs on its
// workers alone (32 writers made and ended for nothing cost it a third of a small check's
// processor time).
TEST_F(WorkTest, WriterThreadsOnlyForACheckThatSaves) {
    Option.ThreadMaxNum = 2;
    MakeEntries(2);
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "saving" : "not saving");
        Option.OffAutoSaveResult = !save;
        probe_.GateAll();
        QueueAll();
        Work.WaitRetired();  // the threads of earlier checks have ended
        const size_t before = ProcessThreads();
        ASSERT_TRUE(Start(1));
        ASSERT_TRUE(probe_.WaitRunning(2));
        const size_t during = ProcessThreads();
        // Besides the writers: two workers, less the thread that joined an earlier pool if
        // it was still on its way out.
        if (save)
            EXPECT_GE(during + 1, before + TResultWriter::Writers);
        else
            EXPECT_LE(during, before + 2);
        probe_.ReleaseAll();
        RunToEnd();
    }
}

// The end of a check does not wait for its threads to end (joining a hundred that had to
// be woken first held the window's loop up to 77 ms): they are joined apart, before the
// next check starts, and none of them sends a message after the end.
TEST_F(WorkTest, TheEndDoesNotWaitForTheThreadsToEnd) {
    Option.ThreadMaxNum = 3;
    MakeEntries(3);
    std::mutex m;
    std::condition_variable cv;
    bool release = false, heldOut = false;
    int ending = 0;
    Work.ThreadEndFault = [&] {
        std::unique_lock lock(m);
        ++ending;
        cv.notify_all();
        // Held until the test lets go; the wait runs out only when the end waited for it.
        heldOut |= !cv.wait_for(lock, Patience, [&] { return release; });
    };
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(0));
    ASSERT_TRUE(probe_.WaitRunning(3));
    probe_.ReleaseAll();
    RunToEnd();
    EXPECT_FALSE(Work.Busy);
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, Patience, [&] { return ending == 3; })) << ending;
        EXPECT_FALSE(heldOut) << "the end waited for the threads";
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(queue_.Pending(), 0);
    EXPECT_EQ(services_.Calls.size(), 1u);  // the end action, once

    // The next check joins them first, and runs as ever.
    Work.ThreadEndFault = nullptr;
    QueueAll();
    ASSERT_TRUE(Start(0));
    RunToEnd();
    EXPECT_EQ(probe_.Ended(), 6);
    EXPECT_FALSE(heldOut);
}

// The main thread never waits for the scheduler's lock to reap: a worker that holds it
// (here, stuck as its own entry ends) does not hold up the Pump of an entry that ended
// before.
TEST_F(WorkTest, PumpReapsWhileAWorkerHoldsTheSchedulerLock) {
    Option.ThreadMaxNum = 2;
    MakeEntries(2);
    std::mutex m;
    std::condition_variable cv;
    bool held = false, letGo = false;
    Work.EndedFault = [&](TURLInfo& entry) {
        if (&entry != entries_[1].get()) return;
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return letGo; });
    };
    auto release = [&] {
        std::lock_guard lock(m);
        letGo = true;
        cv.notify_all();
    };
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(1));
    ASSERT_TRUE(probe_.WaitRunning(2));
    probe_.Release(*entries_[0]);
    ASSERT_TRUE(queue_.WaitPending(1));
    probe_.Release(*entries_[1]);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, Patience, [&] { return held; }));
    }

    auto pump = std::async(std::launch::async, [this] { return HandleOne(); });
    const bool returned = pump.wait_for(Patience) == std::future_status::ready;
    release();
    ASSERT_TRUE(returned) << "Pump waited for the worker's lock";
    EXPECT_FALSE(pump.get());
    EXPECT_EQ(Work.DoneNum, 1);
    EXPECT_EQ(Verdict(0), "有効");
    RunToEnd();
    EXPECT_EQ(Verdict(1), "有効");
}

// A job the main thread has reaped is run again by a worker for a later entry, not freed
// by the main thread (whose free would wait for the lock of the worker's arena).
TEST_F(WorkTest, ReapedJobsAreTakenAgainByTheWorkers) {
    Option.ThreadMaxNum = 1;
    MakeEntries(3);
    probe_.GateAll();
    QueueAll();
    ASSERT_TRUE(Start(1));
    ASSERT_TRUE(probe_.WaitRunning(1));
    ASSERT_EQ(Work.RunList.size(), 1u);
    const TCheckThread* first = Work.RunList[0].get();
    probe_.Release(*entries_[0]);
    ASSERT_TRUE(probe_.WaitCalls(2));  // e1 on a new job: the first is not reaped yet
    EXPECT_FALSE(HandleOne());
    probe_.Release(*entries_[1]);
    ASSERT_TRUE(probe_.WaitCalls(3));
    ASSERT_EQ(Work.RunList.size(), 1u);
    EXPECT_EQ(Work.RunList[0].get(), first);
    EXPECT_EQ(Work.RunList[0]->Entry, entries_[2].get());
    EXPECT_FALSE(Work.RunList[0]->Done.load());
    EXPECT_FALSE(Work.RunList[0]->HasVerdict);
    probe_.ReleaseAll();
    RunToEnd();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Verdict(i), "有効") << i;
}

// Counted where it matters, at the server: the real probe on the pool's threads.
TEST_F(WorkTest, NeverMoreThanThreadMaxProbesAtOnce) {
    Option.ThreadMaxNum = 3;
    Option.OffAutoSaveResult = true;
    Work.Probe = ProbeURL;
    Work.Cancel = CancelWorker;
    test::THttpServer::TOptions options;
    options.KeepAlive = true;
    test::THttpServer server(options);
    auto slow = test::Reply(200, "OK");
    slow.Delay = 20ms;
    server.SetDefault(slow);
    MakeEntries(30);
    for (auto& e : entries_) e->URL = server.Url("/" + e->Title);
    QueueAll();
    ASSERT_TRUE(Start(1));
    RunToEnd();
    EXPECT_EQ(server.RequestCount(), 30u);
    EXPECT_EQ(server.MaxInFlight(), 3u);
    EXPECT_LE(server.ConnectionCount(), 3u);  // each kept for the next entry
    for (int i = 0; i < 30; ++i) EXPECT_EQ(Verdict(i), "有効") << i;
}

// A stop while every worker waits on a silent server: each returns at once, nothing more
// is asked, and the check ends with every entry as it was.
TEST_F(WorkTest, StopWithEveryWorkerBusyEndsAtOnce) {
    Option.ThreadMaxNum = 5;
    Option.CheckTimeOut = 30;
    Option.OffAutoSaveResult = true;
    Work.Probe = ProbeURL;
    Work.Cancel = CancelWorker;
    test::THttpServer server;
    test::TResponse silent;
    silent.NeverAnswer = true;
    server.SetDefault(silent);
    MakeEntries(20);
    GiveEarlierResults();
    for (auto& e : entries_) e->URL = server.Url("/" + e->Title);
    QueueAll();
    ASSERT_TRUE(Start(1));
    // A Pump makes a few threads and sends itself a message for the rest.
    while (queue_.Pending() > 0) HandleOne();
    ASSERT_TRUE(server.WaitForRequests(5, Patience));
    const auto stopped = std::chrono::steady_clock::now();
    Work.Stop();
    RunToEnd();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);  // far below the 30 s
    EXPECT_EQ(server.RequestCount(), 5u);
    for (int i = 0; i < 20; ++i) ExpectEarlierResults(i);
}

TEST(CheckProgressText, DoneOfTotalAndTheTimeLeft) {
    constexpr double second = 1.0 / (24 * 60 * 60);           // in days
    EXPECT_EQ(CheckProgressText(0, 40, 5 * second), "0/40");  // nothing to go by yet
    EXPECT_EQ(CheckProgressText(12, 40, 3.9 * second), "12/40 残 0分 9秒");
    EXPECT_EQ(CheckProgressText(3, 12, 45 * second), "3/12 残 2分15秒");
    EXPECT_EQ(CheckProgressText(3, 12, 1234 * second), "3/12 残 61分42秒");
    EXPECT_EQ(CheckProgressText(40, 40, 100 * second), "40/40 残 0分 0秒");
}

// While probes run, the time left lasts at least until the last of their deadlines.
TEST(CheckProgressText, RunningProbesCountToTheirDeadline) {
    constexpr double second = 1.0 / (24 * 60 * 60);
    const struct {
        int32_t done, total;
        double elapsed, deadline;  // seconds since the check's start; deadline 0: none runs
        const char* text;
    } cases[] = {
        {40, 40, 100, 0, "40/40 残 0分 0秒"},    // every probe has ended
        {47, 49, 60, 150, "47/49 残 1分30秒"},   // the last two wait out their time-outs
        {47, 49, 60, 60.2, "47/49 残 0分 3秒"},  // the mean of 1.28 s each says more
        {49, 50, 10, 10.4, "49/50 残 0分 1秒"},  // whole seconds up, never 0
        {49, 50, 10, 9, "49/50 残 0分 1秒"},     // past its deadline, still running
        {3, 12, 45, 30, "3/12 残 2分15秒"},      // the mean says more
        {0, 12, 45, 90, "0/12"},                 // nothing ended, nothing to go by yet
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckProgressText(c.done, c.total, c.elapsed * second, c.deadline * second),
                  c.text)
            << c.done << " " << c.elapsed << " " << c.deadline;
}

TEST(CheckSummaryText, CountsEachVerdict) {
    TCheckTally tally;
    for (int32_t stat : {StatValid, StatInvalid, StatValid, StatNoResponse, StatValid})
        tally.Add(stat);
    EXPECT_EQ(CheckSummaryText(tally, 7), "checked 5 of 7: 有効 3, 無効 1, 無応答 1");
    EXPECT_EQ(CheckSummaryText({}, 0), "checked 0 of 0: 有効 0, 無効 0, 無応答 0");
    EXPECT_EQ(CheckSummaryText(tally, 7, TSummaryWords::Japanese),
              "7 件中 5 件をチェック: 有効 3, 無効 1, 無応答 1");
}

struct RetryCase {
    int head;
    bool allowGet;
    std::vector<std::string> calls;
    int32_t stat;
};

class WorkRetryTest : public WorkTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(WorkRetryTest, RetriesWithGetOnlyWhenHeadWasInvalidAndAllowed) {
    const RetryCase& c = GetParam();
    Option.AllowUseGET = c.allowGet;
    MakeEntries(1);
    probe_.SetPlan(*entries_[0], {c.head, 200});
    QueueAll();
    ASSERT_TRUE(Start(1));
    RunToEnd();
    EXPECT_EQ(probe_.Calls(), c.calls);
    EXPECT_EQ(entries_[0]->Stat, c.stat);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, WorkRetryTest,
                         ::testing::Values(RetryCase{405, true, {"e0 HEAD", "e0 GET"}, StatValid},
                                           RetryCase{405, false, {"e0 HEAD"}, StatInvalid},
                                           RetryCase{404, true, {"e0 HEAD", "e0 GET"}, StatValid},
                                           RetryCase{200, true, {"e0 HEAD"}, StatValid},
                                           RetryCase{0, true, {"e0 HEAD"}, StatNoResponse}),
                         [](const auto& tc) {
                             return "Head" + std::to_string(tc.param.head) +
                                    (tc.param.allowGet ? "" : "NoGet");
                         });

}  // namespace
}  // namespace zv
