// The writer threads that take a check's saves off its workers.
#include "check/resultwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "check/results.h"
#include "check/work.h"
#include "model/favorites.h"
#include "settings/option.h"
#include "support/favtree.h"

namespace zv {
namespace {

// Saves that record their name, and one that waits until released.
class TLog {
public:
    std::function<void()> Save(std::string name) {
        return [this, name = std::move(name)] {
            std::lock_guard<std::mutex> guard(lock_);
            done_.push_back(name);
        };
    }
    std::function<void()> Blocking(std::string name) {
        return [this, name = std::move(name)] {
            std::unique_lock<std::mutex> guard(lock_);
            ++started_;
            changed_.notify_all();
            changed_.wait(guard, [this] { return released_; });
            done_.push_back(name);
        };
    }
    void WaitStarted(int n) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return started_ >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Done() {
        std::lock_guard<std::mutex> guard(lock_);
        return done_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> done_;
    int started_ = 0;
    bool released_ = false;
};

TEST(ResultWriter, SavesOfOneFileInOrderTheNewestWinsWhileWaiting) {
    TResultWriter writer;
    TLog log;
    EXPECT_FALSE(writer.Offer("a.url", log.Save("early")));  // not started: the caller saves
    ASSERT_TRUE(writer.Start());
    ASSERT_TRUE(writer.Offer("a.url", log.Blocking("a1")));
    log.WaitStarted(1);
    // a1 is being written: a2 waits behind it, and a3 replaces a2, which never began.
    EXPECT_TRUE(writer.Offer("a.url", log.Save("a2")));
    EXPECT_TRUE(writer.Offer("a.url", log.Save("a3")));
    EXPECT_TRUE(writer.Offer("b.url", log.Save("b1")));
    log.Release();
    writer.Finish();  // waits for every save taken
    std::vector<std::string> done = log.Done();
    EXPECT_EQ(done.size(), 3u);
    const auto a1 = std::find(done.begin(), done.end(), "a1");
    const auto a3 = std::find(done.begin(), done.end(), "a3");
    EXPECT_TRUE(a1 < a3);
    EXPECT_EQ(std::count(done.begin(), done.end(), "b1"), 1);
    EXPECT_FALSE(writer.Offer("a.url", log.Save("late")));  // ended: the caller saves
}

TEST(ResultWriter, AFullBacklogLeavesTheSaveToTheCaller) {
    TResultWriter writer;
    TLog log;
    ASSERT_TRUE(writer.Start());
    ASSERT_TRUE(writer.Offer("f0", log.Blocking("f")));
    log.WaitStarted(1);  // f0 is being written
    for (size_t i = 1; i < TResultWriter::MaxBacklog; ++i)
        ASSERT_TRUE(writer.Offer("f" + std::to_string(i), log.Blocking("f")));
    EXPECT_FALSE(writer.Offer("new.url", log.Save("new")));
    // A file with a save in the writer's hands is never saved beside it.
    EXPECT_TRUE(writer.Offer("f0", log.Save("f0 again")));
    log.Release();
    writer.Finish();
    EXPECT_EQ(log.Done().size(), TResultWriter::MaxBacklog + 1);
    // A writer can be started again for the next check.
    ASSERT_TRUE(writer.Start());
    EXPECT_TRUE(writer.Offer("next.url", log.Save("next")));
    writer.Finish();
    EXPECT_EQ(log.Done().back(), "next");
}

// The check is over only when its last save is in the file, and the main thread never
// waits for it: the writer sends one more completion message when it is done.
TEST(ResultWriter, TheCheckEndsWhenTheLastSaveIsDone) {
    const TOption saved = Option;
    Option.ThreadMaxNum = 1;
    Option.AllowUseGET = false;
    test::TempFavorites fav;
    fav.Shortcut("a.url", "http://example.invalid/");
    TURLInfo entry;
    InitShortcut(entry, fav.Path("a.url"));

    std::mutex lock;
    std::condition_variable arrived;
    int messages = 0;
    Work.Notify = [&](int, int, int) {
        std::lock_guard<std::mutex> guard(lock);
        ++messages;
        arrived.notify_all();
    };
    auto waitFor = [&](int n) {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(10), [&] { return messages >= n; });
    };
    Work.Probe = [](TURLInfo& e, const char*, TProbeState&) {
        {
            std::lock_guard<std::mutex> guard(e.ResultLock);
            e.HTTPStat = 200;
            e.Stat = StatValid;
        }
        SaveResult(e);
    };
    auto held = Work.Lock.Hold(entry.Path());  // the writer waits for the file
    Work.ClearQueue();
    Work.AddItem(&entry);
    ASSERT_TRUE(Work.Start(CheckConfigOf(Option, CheckModeSelection)));
    ASSERT_TRUE(waitFor(1));    // the worker's
    EXPECT_FALSE(Work.Pump());  // reaped, but its save is not done
    EXPECT_EQ(Work.DoneNum, 1);
    EXPECT_EQ(fav.Read("a.url").find("Stat="), std::string::npos);
    held.unlock();
    ASSERT_TRUE(waitFor(2));  // the writer's
    EXPECT_TRUE(Work.Pump());
    Work.Finish();
    EXPECT_NE(fav.Read("a.url").find("Stat=1"), std::string::npos);

    Work.Probe = ProbeURL;
    Work.Notify = nullptr;
    Option = saved;
}

}  // namespace
}  // namespace zv
