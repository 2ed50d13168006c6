/*
 * Picks the earliest waiting entry whose host has room without rescanning the queue. Build groups
 * the entries by host, and ready_ then holds at most one candidate per host, which Take consumes
 * and Ended may restore. Take must directly follow Next, since it starts the first candidate
 * whatever the index says.
 */
#include "check/hostcap.h"

#include "model/urlnorm.h"

namespace zv {

void THostCap::Reset() {
    built_ = false;
    base_ = 0;
    hosts_.clear();
    hostOf_.clear();
    ready_.clear();
}

// At the first Pump of a check: the queue is complete by then (AddItem comes before Start).
void THostCap::Build(const std::deque<TURLInfo*>& waiting) {
    Reset();
    built_ = true;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (!waiting[i]) continue;
        // References to unordered_map values survive rehashing, so hostOf_ and ready_ can point at
        // them until Reset.
        THost& host = hosts_[HostNameOf(waiting[i]->URL)];
        host.Waiting.push_back(i);
        hostOf_[waiting[i]] = &host;
    }
    for (auto& [name, host] : hosts_) Offer(host);
}

void THostCap::Offer(THost& host) {
    if (!host.Waiting.empty() && host.Running < max_) ready_.insert({host.Waiting.front(), &host});
}

size_t THostCap::Next(std::deque<TURLInfo*>& waiting, int32_t max) {
    max_ = max;
    if (!built_) Build(waiting);
    if (ready_.empty()) return None;
    // Sequence numbers stay fixed as the front is popped: with base_ 3, entry 5 is at index 2.
    return static_cast<size_t>(ready_.begin()->first - base_);
}

void THostCap::Take(std::deque<TURLInfo*>& waiting, size_t index) {
    const auto first = ready_.begin();
    THost& host = *first->second;
    ready_.erase(first);
    host.Waiting.pop_front();
    ++host.Running;
    Offer(host);
    waiting[index] = nullptr;
    while (!waiting.empty() && !waiting.front()) {
        waiting.pop_front();
        ++base_;
    }
}

void THostCap::Ended(const TURLInfo* entry) {
    const auto it = hostOf_.find(entry);
    if (it == hostOf_.end()) return;
    THost& host = *it->second;
    const bool hadRoom = host.Running < max_;
    --host.Running;
    // A host below its cap is already in ready_ if it has entries waiting.
    if (!hadRoom) Offer(host);
}

}  // namespace zv
