#pragma once
// Connections that a probe may use again: each is a libcurl multi handle with the one
// CONNECT_ONLY easy handle whose connection it keeps (libcurl finds that connection in its
// own multi handle only, so the two travel together: a multi handle per worker would tie
// each connection to the worker that opened it). The session holds the idle ones, and the
// handles of closed connections for the next connection to be opened, so that handles and
// the multi's wake-up sockets are made about once per worker, not once per connection.

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/adaptivemutex.h"

namespace zv {

struct TConnection {
    CURLM* Multi = nullptr;
    CURL* Easy = nullptr;  // connected once Open has run, or null
    curl_socket_t Socket = CURL_SOCKET_BAD;
    bool Reused = false;     // taken from the idle pool
    bool Tls = false;        // https: its bytes go through libcurl's TLS
    uint64_t IdleSince = 0;  // when it was kept, in the pool's count of connections kept

    explicit operator bool() const { return Multi != nullptr; }
};

// Why connections were opened or closed, over every check of this process so far: what
// bench/check tells of the connections it counts at its server.
struct TConnectionCounts {
    uint64_t NoneIdle = 0;        // a request found no idle connection for its key
    uint64_t FailedTest = 0;      // an idle one was closed or talkative when taken
    uint64_t Replaced = 0;        // a kept one failed before the first byte of its answer
    uint64_t EvictedForKey = 0;   // put back while its key had as many idle as it may keep
    uint64_t EvictedAtBound = 0;  // the one idle the longest, when the pool was full
    uint64_t WaitedFor = 0;       // a request that found none idle got one put back meanwhile
};
TConnectionCounts ConnectionCounts();
void CountConnectionReplaced();

// Writes or reads what it can now, as curl_easy_send and curl_easy_recv do (CURLE_AGAIN
// when nothing can be, CURLE_OK with 0 read when the server has closed): a plain connection
// on its socket directly, since libcurl's layers there only cost time; a TLS one through
// libcurl.
CURLcode SendSome(const TConnection& connection, const char* data, size_t size, size_t& sent);
CURLcode RecvSome(const TConnection& connection, char* buffer, size_t size, size_t& received);

// Closes the connection and frees both handles; nothing happens to an empty one.
void CloseConnection(TConnection& connection);

// Idle connections by key (scheme, host, port and proxy), and spare handles. Any thread;
// closed with the session.
class TConnectionPool {
public:
    TConnectionPool() = default;
    ~TConnectionPool() { Close(); }
    TConnectionPool(const TConnectionPool&) = delete;
    TConnectionPool& operator=(const TConnectionPool&) = delete;

    // How many it keeps, from the check: up to maxPerKey idle for one key (the probes at
    // once, or the per-host cap), and in all up to IdlePerProbe per probe, no more than
    // maxPerKey for each key it has kept one for, nor than maxByDescriptors (what the limit
    // of open files leaves); beyond that the one idle the longest goes.
    void Configure(size_t probes, size_t maxPerKey, size_t maxByDescriptors = SIZE_MAX);
    static constexpr size_t IdlePerProbe = 8;

    // An idle connection for the key that is still open and has nothing unread (the server
    // has neither closed it nor sent anything since), most recently used first; empty when
    // there is none. Connections that fail the test are closed. When every connection of
    // the key is in use and they are WaitFrom() or more, waits up to the return wait (3 ms)
    // for one to be put back.
    TConnection Take(const std::string& key);
    // A new connection of the key is in use (Open has made it): counted as Take counts one.
    void Opened(const std::string& key);
    // Keeps the connection for the key, or closes it once the pool is closed; it is no longer
    // in use.
    void Put(const std::string& key, TConnection connection);
    // Closes a connection of the key that was in use (taken or opened) as Recycle does.
    void Drop(const std::string& key, TConnection& connection);
    // How long Take waits for a connection of a busy key (tests hold answers back longer).
    void SetReturnWait(std::chrono::milliseconds wait);
    // Handles for a new connection (multi and easy, the easy one not yet added): spare
    // ones when there are, else new; empty when libcurl has none.
    TConnection Spare();
    // Closes the connection, keeping its handles as spares (reset) while there is room.
    void Recycle(TConnection& connection);
    // Closes every idle connection and frees the spares; later ones are closed at once.
    void Close();

    // Connections of a key in use from which a Take waits for one of them: twice the key's
    // share of the probes (over the keys kept for so far), at least 2.
    size_t WaitFrom() const;
    size_t IdleCount() const;
    size_t Waiting() const;  // Takes waiting for a connection to come back
    size_t MaxPerKey() const;
    size_t MaxIdle() const;

private:
    // A key's connections: the idle ones, oldest first, and how many are in use.
    struct TKey {
        std::deque<TConnection> Idle;
        size_t Out = 0;
        size_t Waiting = 0;  // Takes waiting for one to come back
        std::condition_variable_any Back;
    };
    // The keys in shards, each with a lock of its own: a hundred workers taking and putting
    // back connections for every request met in one lock and in the kernel.
    struct TShard {
        mutable TAdaptiveMutex Lock;
        std::unordered_map<std::string, TKey> Keys;
    };
    static constexpr size_t ShardCount = 16;
    using TKeys = std::unordered_map<std::string, TKey>;

    TShard& ShardOf(const std::string& key);
    // Notes a key kept for (up to probes_ of them, see MaxIdle).
    void NoteKey(const std::string& key);
    // The connection idle the longest, out of the pool into surplus.
    void EvictOldest(std::vector<TConnection>& surplus);
    // Drops a key that has no connection left, idle or in use, and nobody waiting.
    static void ForgetIfUnused(TKeys& keys, TKeys::iterator it);

    std::array<TShard, ShardCount> shards_;
    std::atomic<size_t> idleCount_{0};
    std::atomic<uint64_t> puts_{0};
    // Keys kept for so far (their hashes), counted up to probes_: a bound that does not
    // shrink while a host's connections are all in use, which would close and reopen them.
    TAdaptiveMutex seenLock_;
    std::unordered_set<size_t> keysSeen_;
    std::atomic<size_t> keysSeenCount_{0};
    mutable TAdaptiveMutex spareLock_;
    std::vector<TConnection> spares_;
    size_t maxSpares_ = 10;  // under spareLock_
    std::atomic<size_t> probes_{10}, maxPerKey_{10}, maxByDescriptors_{SIZE_MAX};
    std::atomic<int64_t> returnWaitMs_{3};
    std::atomic<bool> closed_{false};
};

}  // namespace zv
