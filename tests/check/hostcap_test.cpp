// Which waiting entry starts next under a cap per host name.
#include "check/hostcap.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using zv::THostCap;
using zv::TURLInfo;

class HostCap : public ::testing::Test {
protected:
    TURLInfo* Add(const std::string& url) {
        entries_.push_back(std::make_unique<TURLInfo>());
        entries_.back()->URL = url;
        waiting_.push_back(entries_.back().get());
        return entries_.back().get();
    }
    // Starts entries as the scheduler would, until none may start.
    std::vector<TURLInfo*> StartAll(int32_t max) {
        std::vector<TURLInfo*> started;
        for (size_t i; !waiting_.empty() && (i = cap_.Next(waiting_, max)) != THostCap::None;) {
            started.push_back(waiting_[i]);
            cap_.Take(waiting_, i);
        }
        return started;
    }

    std::vector<std::unique_ptr<TURLInfo>> entries_;
    std::deque<TURLInfo*> waiting_;
    THostCap cap_;
};

TEST_F(HostCap, StartsInQueueOrderSkippingHostsAtTheirCap) {
    TURLInfo* a1 = Add("http://a/1");
    TURLInfo* a2 = Add("http://A:8080/2");  // the same host name, another port
    TURLInfo* a3 = Add("https://a/3");
    TURLInfo* b1 = Add("http://b/1");
    TURLInfo* a4 = Add("http://a/4");
    TURLInfo* b2 = Add("http://b/2");

    EXPECT_EQ(StartAll(2), (std::vector<TURLInfo*>{a1, a2, b1, b2}));
    ASSERT_EQ(waiting_.size(), 4u);  // a3 at the front, then b1 taken (null), a4, b2 taken
    EXPECT_EQ(waiting_.front(), a3);

    cap_.Ended(b1);  // room for b, but b waits for nothing
    EXPECT_EQ(StartAll(2), std::vector<TURLInfo*>{});
    cap_.Ended(a2);
    EXPECT_EQ(StartAll(2), std::vector<TURLInfo*>{a3});
    cap_.Ended(a1);
    EXPECT_EQ(StartAll(2), std::vector<TURLInfo*>{a4});
    EXPECT_TRUE(waiting_.empty());
}

TEST_F(HostCap, ResetForgetsTheLastCheck) {
    TURLInfo* a1 = Add("http://a/1");
    Add("http://a/2");
    EXPECT_EQ(StartAll(1), std::vector<TURLInfo*>{a1});
    cap_.Reset();
    waiting_.clear();
    TURLInfo* c = Add("http://a/3");
    EXPECT_EQ(StartAll(1), std::vector<TURLInfo*>{c});
}

}  // namespace
