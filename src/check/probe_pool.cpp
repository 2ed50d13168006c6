#include "check/probe_pool.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zv {
namespace {

// Relaxed: figures for a benchmark, each bumped under the pool's lock or on its own.
std::atomic<uint64_t> noneIdle{0}, failedTest{0}, replaced{0}, evictedForKey{0}, evictedAtBound{0},
    waitedFor{0};

}  // namespace

TConnectionCounts ConnectionCounts() {
    TConnectionCounts counts;
    counts.NoneIdle = noneIdle.load(std::memory_order_relaxed);
    counts.FailedTest = failedTest.load(std::memory_order_relaxed);
    counts.Replaced = replaced.load(std::memory_order_relaxed);
    counts.EvictedForKey = evictedForKey.load(std::memory_order_relaxed);
    counts.EvictedAtBound = evictedAtBound.load(std::memory_order_relaxed);
    counts.WaitedFor = waitedFor.load(std::memory_order_relaxed);
    return counts;
}

void CountConnectionReplaced() {
    replaced.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// A plain send's or recv's result as libcurl gives it: CURLE_AGAIN where nothing could be
// moved now, failed on any other error.
CURLcode SocketResult(ssize_t n, size_t& moved, CURLcode failed) {
    if (n >= 0) {
        moved = static_cast<size_t>(n);
        return CURLE_OK;
    }
    moved = 0;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? CURLE_AGAIN : failed;
}

}  // namespace

CURLcode SendSome(const TConnection& connection, const char* data, size_t size, size_t& sent) {
    sent = 0;
    if (connection.Tls) return curl_easy_send(connection.Easy, data, size, &sent);
    return SocketResult(::send(connection.Socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT), sent,
                        CURLE_SEND_ERROR);
}

CURLcode RecvSome(const TConnection& connection, char* buffer, size_t size, size_t& received) {
    received = 0;
    if (connection.Tls) return curl_easy_recv(connection.Easy, buffer, size, &received);
    return SocketResult(::recv(connection.Socket, buffer, size, MSG_DONTWAIT), received,
                        CURLE_RECV_ERROR);
}

void CloseConnection(TConnection& connection) {
    if (connection.Easy) {
        curl_multi_remove_handle(connection.Multi, connection.Easy);
        curl_easy_cleanup(connection.Easy);
    }
    if (connection.Multi) curl_multi_cleanup(connection.Multi);
    connection = TConnection{};
}

namespace {

// Open, and nothing waiting to be read: a server that has closed the connection (or sent
// anything at all, which no request asked for) makes it unusable. One non-blocking read,
// which also lets TLS take in what is no data (a session ticket).
bool StillUsable(const TConnection& connection) {
    char byte;
    size_t n = 0;
    return RecvSome(connection, &byte, 1, n) == CURLE_AGAIN;
}

}  // namespace

void TConnectionPool::Configure(size_t probes, size_t maxPerKey, size_t maxByDescriptors) {
    const size_t n = std::max<size_t>(probes, 1);
    probes_ = n;
    maxPerKey_ = std::clamp<size_t>(maxPerKey, 1, n);
    maxByDescriptors_ = maxByDescriptors;
    // Spares come back as connections close; a few cover the churn between workers.
    std::lock_guard<TAdaptiveMutex> guard(spareLock_);
    maxSpares_ = std::min<size_t>(n, 16);
}

size_t TConnectionPool::MaxIdle() const {
    // Each key's share of the probes varies as its answers are quick or slow, and as the
    // system holds up the workers: their busiest moments, added over the keys, came to 660
    // to 1,060 at 100 probes over 100,000 URLs on a loaded machine, where three per probe
    // closed and reopened thousands. Eight per probe keep most, at about 11 KiB (a pair of
    // handles) and three descriptors each.
    return std::min({probes_ * IdlePerProbe, std::max<size_t>(keysSeenCount_, 1) * maxPerKey_,
                     maxByDescriptors_.load()});
}

TConnectionPool::TShard& TConnectionPool::ShardOf(const std::string& key) {
    return shards_[std::hash<std::string>{}(key) % ShardCount];
}

void TConnectionPool::ForgetIfUnused(TKeys& keys, TKeys::iterator it) {
    if (it->second.Idle.empty() && it->second.Out == 0 && it->second.Waiting == 0) keys.erase(it);
}

void TConnectionPool::NoteKey(const std::string& key) {
    if (keysSeenCount_.load(std::memory_order_relaxed) >= probes_) return;
    std::lock_guard<TAdaptiveMutex> guard(seenLock_);
    if (keysSeen_.size() < probes_) keysSeen_.insert(std::hash<std::string>{}(key));
    keysSeenCount_ = keysSeen_.size();
}

TConnection TConnectionPool::Take(const std::string& key) {
    TShard& shard = ShardOf(key);
    for (;;) {
        TConnection connection;
        {
            std::unique_lock<TAdaptiveMutex> guard(shard.Lock);
            const auto it = shard.Keys.find(key);
            if (it == shard.Keys.end()) {
                noneIdle.fetch_add(1, std::memory_order_relaxed);
                return {};
            }
            TKey& k = it->second;
            const auto wait = std::chrono::milliseconds(returnWaitMs_.load());
            if (k.Idle.empty() && k.Out >= WaitFrom() && wait.count() > 0 && !closed_) {
                // Every connection of the key is in use: one whose answer has come is put
                // back within moments (a worker the system held up, mostly), and waiting
                // for it costs less than opening another, also to the server. Below twice its
                // share of the probes a key opens one instead: each wait is a sleep and a
                // wake-up, over and over for a key whose few connections are all in use at
                // its busy moments, where one more connection, kept, ends them (with a wait
                // from the first connection in use, the workers made 0.92 futex calls and
                // 1.44 sleeps a request at 5,000 URLs on 50 hosts; 0.38 and 1.22 this way).
                ++k.Waiting;
                k.Back.wait_for(guard, wait, [&] { return !k.Idle.empty() || closed_; });
                --k.Waiting;
                if (!k.Idle.empty()) waitedFor.fetch_add(1, std::memory_order_relaxed);
            }
            if (k.Idle.empty()) {
                noneIdle.fetch_add(1, std::memory_order_relaxed);
                ForgetIfUnused(shard.Keys, it);
                return {};
            }
            connection = k.Idle.back();
            k.Idle.pop_back();
            --idleCount_;
            ++k.Out;
        }
        if (StillUsable(connection)) {
            connection.Reused = true;
            return connection;
        }
        failedTest.fetch_add(1, std::memory_order_relaxed);
        Drop(key, connection);
    }
}

void TConnectionPool::Opened(const std::string& key) {
    TShard& shard = ShardOf(key);
    std::lock_guard<TAdaptiveMutex> guard(shard.Lock);
    ++shard.Keys[key].Out;
}

void TConnectionPool::Drop(const std::string& key, TConnection& connection) {
    {
        TShard& shard = ShardOf(key);
        std::lock_guard<TAdaptiveMutex> guard(shard.Lock);
        const auto it = shard.Keys.find(key);
        if (it != shard.Keys.end()) {
            if (it->second.Out > 0) --it->second.Out;
            ForgetIfUnused(shard.Keys, it);
        }
    }
    Recycle(connection);
}

void TConnectionPool::SetReturnWait(std::chrono::milliseconds wait) {
    returnWaitMs_ = wait.count();
}

void TConnectionPool::Put(const std::string& key, TConnection connection) {
    connection.Reused = false;
    std::vector<TConnection> surplus;
    bool overBound = false;
    {
        TShard& shard = ShardOf(key);
        std::lock_guard<TAdaptiveMutex> guard(shard.Lock);
        const auto it = shard.Keys.try_emplace(key).first;
        TKey& k = it->second;
        if (k.Out > 0) --k.Out;
        if (closed_) {
            surplus.push_back(connection);
            ForgetIfUnused(shard.Keys, it);
        } else {
            NoteKey(key);
            connection.IdleSince = ++puts_;
            k.Idle.push_back(connection);
            ++idleCount_;
            if (k.Waiting > 0) k.Back.notify_one();
            if (k.Idle.size() > maxPerKey_) {
                evictedForKey.fetch_add(1, std::memory_order_relaxed);
                surplus.push_back(k.Idle.front());
                k.Idle.pop_front();
                --idleCount_;
            }
            overBound = idleCount_ > MaxIdle();
        }
    }
    if (overBound) EvictOldest(surplus);
    for (TConnection& c : surplus) Recycle(c);  // outside the locks: TLS says goodbye
}

void TConnectionPool::EvictOldest(std::vector<TConnection>& surplus) {
    // The connection idle the longest: its key has had more at once than it needs now. (The
    // key with the most idle ones is not it: a host that many slow answers hold up needs its
    // many again as soon as they are back.) Found shard by shard, then taken if it is still
    // there; one that another worker took meanwhile leaves the pool a moment over its bound.
    TShard* oldestShard = nullptr;
    std::string oldestKey;
    uint64_t oldest = UINT64_MAX;
    for (TShard& shard : shards_) {
        std::lock_guard<TAdaptiveMutex> guard(shard.Lock);
        for (const auto& [key, k] : shard.Keys)
            if (!k.Idle.empty() && k.Idle.front().IdleSince < oldest) {
                oldest = k.Idle.front().IdleSince;
                oldestShard = &shard;
                oldestKey = key;
            }
    }
    if (!oldestShard) return;
    std::lock_guard<TAdaptiveMutex> guard(oldestShard->Lock);
    const auto it = oldestShard->Keys.find(oldestKey);
    if (it == oldestShard->Keys.end() || it->second.Idle.empty() ||
        it->second.Idle.front().IdleSince != oldest)
        return;
    evictedAtBound.fetch_add(1, std::memory_order_relaxed);
    surplus.push_back(it->second.Idle.front());
    it->second.Idle.pop_front();
    --idleCount_;
    ForgetIfUnused(oldestShard->Keys, it);
}

TConnection TConnectionPool::Spare() {
    {
        std::lock_guard<TAdaptiveMutex> guard(spareLock_);
        if (!spares_.empty()) {
            TConnection spare = spares_.back();
            spares_.pop_back();
            return spare;
        }
    }
    TConnection c;
    c.Multi = curl_multi_init();
    c.Easy = c.Multi ? curl_easy_init() : nullptr;
    if (!c.Easy) CloseConnection(c);
    return c;
}

void TConnectionPool::Recycle(TConnection& connection) {
    if (!connection) return;
    // Taking the easy handle out of its multi closes a CONNECT_ONLY connection at once.
    curl_multi_remove_handle(connection.Multi, connection.Easy);
    curl_easy_reset(connection.Easy);
    TConnection spare{connection.Multi, connection.Easy};
    connection = TConnection{};
    {
        std::lock_guard<TAdaptiveMutex> guard(spareLock_);
        if (!closed_ && spares_.size() < maxSpares_) {
            spares_.push_back(spare);
            return;
        }
    }
    CloseConnection(spare);
}

void TConnectionPool::Close() {
    std::vector<TConnection> all;
    std::vector<TConnection> spares;
    closed_ = true;
    for (TShard& shard : shards_) {
        std::lock_guard<TAdaptiveMutex> guard(shard.Lock);
        for (auto& [key, k] : shard.Keys) {
            all.insert(all.end(), k.Idle.begin(), k.Idle.end());
            idleCount_ -= k.Idle.size();
            k.Idle.clear();
            k.Back.notify_all();  // a waiting Take finds the pool closed
        }
    }
    {
        std::lock_guard<TAdaptiveMutex> guard(spareLock_);
        spares.swap(spares_);
    }
    for (TConnection& c : all) CloseConnection(c);
    for (TConnection& spare : spares) CloseConnection(spare);
}

size_t TConnectionPool::WaitFrom() const {
    const size_t keys = std::max<size_t>(keysSeenCount_, 1);
    return std::max<size_t>((2 * probes_ + keys - 1) / keys, 2);
}

size_t TConnectionPool::IdleCount() const {
    return idleCount_;
}

size_t TConnectionPool::Waiting() const {
    size_t waiting = 0;
    for (const TShard& shard : shards_) {
        std::lock_guard<TAdaptiveMutex> guard(shard.Lock);
        for (const auto& [key, k] : shard.Keys) waiting += k.Waiting;
    }
    return waiting;
}

size_t TConnectionPool::MaxPerKey() const {
    return maxPerKey_;
}

}  // namespace zv
