#pragma once
// The cap on probes at once per host name (zorvane-cli check --per-host): which waiting
// entry starts next. Main thread only, as the scheduler.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "model/urlinfo.h"

namespace zv {

class THostCap {
public:
    static constexpr size_t None = static_cast<size_t>(-1);

    // Forgets the check (ClearQueue, Stop).
    void Reset();
    // The index in waiting of the first entry, in queue order, whose host runs fewer than
    // max probes; None when every waiting entry's host is at its cap. Entries that Take
    // has taken out are null in waiting until they reach its front.
    size_t Next(std::deque<TURLInfo*>& waiting, int32_t max);
    // The entry at index (from Next) has started: it leaves waiting.
    void Take(std::deque<TURLInfo*>& waiting, size_t index);
    // A probe started by Take has ended.
    void Ended(const TURLInfo* entry);

private:
    struct THost {
        std::deque<uint64_t> Waiting;  // sequence numbers, in queue order
        int32_t Running = 0;
    };
    void Build(const std::deque<TURLInfo*>& waiting);
    void Offer(THost& host);  // into ready_ when it has room and waiting entries

    bool built_ = false;
    int32_t max_ = 0;
    uint64_t base_ = 0;  // sequence number of waiting's front
    std::unordered_map<std::string, THost> hosts_;
    std::unordered_map<const TURLInfo*, THost*> hostOf_;
    // Hosts with room, by the sequence number of their first waiting entry.
    std::set<std::pair<uint64_t, THost*>> ready_;
};

}  // namespace zv
