// The rows of zorvane-cli check in this process, with the real scheduler and a probe that
// never reaches the network.
#include "app/cli/check_output.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "check/results.h"
#include "check/work.h"
#include "settings/option.h"
#include "support/optionscope.h"

namespace zv::cli {
namespace {

using zv::test::TOptionScope;

// Completion messages, taken one at a time as the CLI's loop does.
class TMessages {
public:
    // Messages are counted, not flagged, so two posts that arrive before the loop wakes still give
    // two successful takes.
    void Post() {
        std::lock_guard lock(m_);
        ++pending_;
        arrived_.notify_one();
    }
    // The predicate is tested before the wait, so a message posted earlier is not missed. False
    // after ten seconds without one turns a hang into a failed assertion.
    bool Take() {
        std::unique_lock lock(m_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(10), [this] { return pending_ > 0; }))
            return false;
        --pending_;
        return true;
    }

private:
    std::mutex m_;
    std::condition_variable arrived_;
    int pending_ = 0;
};

class CliOutput : public ::testing::Test {
protected:
    void SetUp() override {
        Option.ThreadMaxNum = 10;
        Option.AllowUseGET = false;
        // The stream allocates and moves the buffer itself; text_ and size_ are current only after
        // a flush or close. Rows and messages share it, so a test sees both in the order written.
        out_.out = open_memstream(&text_, &size_);
        out_.err = out_.out;
        // The callback holds this fixture, so TearDown has to clear it before the fixture goes.
        Work.Notify = [this](int, int, int) { messages_.Post(); };
    }
    void TearDown() override {
        // A failed assertion can leave RunToEnd with a check still running. It is stopped and its
        // completions are handled here, while the entries and the message counter still exist.
        Work.Stop();
        while (Work.Busy && messages_.Take()) Work.HandleCompletion();
        // AddItem was given plain pointers; entries_ keeps the ownership.
        Work.ClearQueue();
        Work.Probe = ProbeURL;
        Work.Notify = nullptr;
        Work.ThreadFault = nullptr;
        // Closing comes first because it still writes to the buffer; the buffer itself is then the
        // caller's to free.
        std::fclose(out_.out);
        std::free(text_);
    }

    void Make(int n) {
        for (int i = 0; i < n; ++i) {
            auto entry = std::make_unique<TURLInfo>();
            entry->IsURL = 1;
            entry->URL = "http://example.invalid/" + std::to_string(i);
            entry->Stat = StatInvalid;  // an earlier check's verdict
            entries_.push_back(std::move(entry));
        }
    }
    // A check that prints as zorvane-cli check does.
    void RunToEnd() {
        Work.ClearQueue();
        for (auto& e : entries_) Work.AddItem(e.get());
        TCheckConfig config = CheckConfigOf(Option, CheckModeSelection);
        // The callback has to be in the configuration before Start receives it. It is what prints
        // the row and raises the tally.
        config.EntryDone = [this](TURLInfo& entry, const TProbeTrace&) { out_.EntryDone(entry); };
        // A failed ASSERT returns from this helper only; the test body goes on after the call.
        ASSERT_TRUE(Work.Start(config));
        while (Work.Busy) {
            ASSERT_TRUE(messages_.Take()) << "the check did not end";
            Work.HandleCompletion();
        }
    }
    // Returns a copy, since later output may move the stream's buffer.
    std::string Text() {
        std::fflush(out_.out);
        return std::string(text_, size_);
    }

    TOutput out_;
    std::vector<std::unique_ptr<TURLInfo>> entries_;

private:
    TOptionScope options_;  // every test starts from and leaves the same options
    TMessages messages_;
    char* text_ = nullptr;
    size_t size_ = 0;
};

// Stands in for ProbeURL and writes its verdict under the entry's own lock.
void Valid(TURLInfo& entry, const char*, TProbeState&) {
    std::lock_guard lock(entry.ResultLock);
    entry.HTTPStat = 200;
    entry.Stat = StatValid;
}

TEST_F(CliOutput, EachEntryIsPrintedAndCountedOnceWhenItsProbeEnded) {
    // Worker threads that cannot be created give their entries back their earlier
    // results, which the scheduler shows; those are not results of this check.
    struct {
        const char* name;
        std::function<bool(int)> fails;  // by attempt, from 1
    } cases[] = {
        {"no failure", [](int) { return false; }},
        {"the second worker once", [](int n) { return n == 2 || n == 3; }},
        {"every worker but one at a time", [](int n) { return n % 3 != 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        entries_.clear();
        out_.tally = {};
        Make(5);
        Work.Probe = Valid;
        // Each case gets its own counter, and true means that the attempt fails. With n % 3 != 1,
        // attempts 1, 4 and 7 succeed while 2, 3, 5 and 6 fail.
        Work.ThreadFault = [fails = c.fails, n = 0]() mutable { return fails(++n); };
        // The stream runs on through the cases, so this offset marks where the present case's
        // output begins.
        const size_t before = Text().size();
        RunToEnd();
        EXPECT_EQ(out_.tally.Checked, 5);
        const std::string printed = Text().substr(before);
        for (int i = 0; i < 5; ++i) {
            const std::string line =
                "有効\t200\thttp://example.invalid/" + std::to_string(i) + "\n";
            // Equal first and last positions mean at most one occurrence. They are also equal when
            // the line is absent, hence the second expectation.
            EXPECT_EQ(printed.find(line), printed.rfind(line)) << printed;
            EXPECT_NE(printed.find(line), std::string::npos) << printed;
        }
        // Make gives the entries an invalid verdict and the probe sets a valid one, so this word
        // could only come from a restored earlier result.
        EXPECT_EQ(printed.find("無効"), std::string::npos) << printed;
    }
}

TEST_F(CliOutput, UnsavedFilesAreNamed) {
    EXPECT_TRUE(ReportUnsaved(out_, {}));
    EXPECT_EQ(Text(), "");
    // The line break inside the second name comes out as a question mark, which keeps one message
    // on one line.
    EXPECT_FALSE(ReportUnsaved(out_, {"/a/b.url", "/a/line\nbreak.url"}));
    EXPECT_EQ(Text(),
              "zorvane-cli check: result not saved: /a/b.url\n"
              "zorvane-cli check: result not saved: /a/line?break.url\n");
}

}  // namespace
}  // namespace zv::cli
