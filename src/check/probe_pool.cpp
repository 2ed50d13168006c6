#include "check/probe_pool.h"

#include <algorithm>
#include <vector>

namespace zv {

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
    return curl_easy_recv(connection.Easy, &byte, 1, &n) == CURLE_AGAIN;
}

}  // namespace

TConnection TConnectionPool::Take(const std::string& key) {
    for (;;) {
        TConnection connection;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = std::find_if(idle_.rbegin(), idle_.rend(),
                                   [&](const TIdle& idle) { return idle.Key == key; });
            if (it == idle_.rend()) return {};
            connection = it->Connection;
            idle_.erase(std::next(it).base());
        }
        if (StillUsable(connection)) {
            connection.Reused = true;
            return connection;
        }
        CloseConnection(connection);
    }
}

void TConnectionPool::Put(const std::string& key, TConnection connection) {
    connection.Reused = false;
    std::vector<TConnection> surplus;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_) {
            surplus.push_back(connection);
        } else {
            idle_.push_back({key, connection});
            const size_t sameKey = static_cast<size_t>(std::count_if(
                idle_.begin(), idle_.end(), [&](const TIdle& idle) { return idle.Key == key; }));
            if (sameKey > MaxPerKey) {
                auto oldest = std::find_if(idle_.begin(), idle_.end(),
                                           [&](const TIdle& idle) { return idle.Key == key; });
                surplus.push_back(oldest->Connection);
                idle_.erase(oldest);
            }
            if (idle_.size() > MaxIdle) {
                surplus.push_back(idle_.front().Connection);
                idle_.pop_front();
            }
        }
    }
    for (TConnection& c : surplus) CloseConnection(c);  // outside the lock: TLS says goodbye
}

void TConnectionPool::Close() {
    std::list<TIdle> all;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        all.swap(idle_);
    }
    for (TIdle& idle : all) CloseConnection(idle.Connection);
}

size_t TConnectionPool::IdleCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return idle_.size();
}

}  // namespace zv
